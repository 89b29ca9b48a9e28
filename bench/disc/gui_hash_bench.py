#!/usr/bin/python3
"""The patcher's checksums dialog against mendora-cli.exe hash on the same warm
700 MB disc, both under Wine, and how soon Stop ends a reading. Prints the figures
of checksums_gui_bench.exe; never fails a test run. Uses the disc hash_bench.py
makes (made here too when missing).

Usage: bench/disc/gui_hash_bench.py [--bin build/windows/bin] [--dir /tmp] [--runs 5]
Build first: cmake --preset windows && cmake --build --preset windows
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
import hash_bench  # noqa: E402
import wine_window_bench  # noqa: E402


def cases(opts):
    return [(None, (hash_bench.make_disc(opts.dir),))]


if __name__ == "__main__":
    wine_window_bench.main("checksums_gui_bench.exe", cases)
