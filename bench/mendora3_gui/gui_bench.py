#!/usr/bin/python3
"""Apply through the patcher window against mendora-cli.exe, both under Wine.

Uses the two 64 MiB VEQ 1.0 patches of 255-byte records over a 700 MB image that
bench/mendora/apply_bench.py makes (made here too when missing): records at
random offsets, and contiguous runs of 200 records as a patch made from real
changes has. Prints the figures of mendora3_gui_bench.exe for each.

Usage: bench/mendora3_gui/gui_bench.py [--bin build/windows/bin] [--dir /tmp] [--runs 5]
Build first: cmake --preset windows && cmake --build --preset windows
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "mendora"))
sys.path.insert(0, os.path.join(HERE, ".."))
import apply_bench  # noqa: E402
import wine_window_bench  # noqa: E402


def cases(opts):
    image, patch, _ = apply_bench.make_files(opts.dir)
    run_patch, _ = apply_bench.make_run_patch(opts.dir)
    return [("scattered records", (image, patch)), ("runs of 200 records", (image, run_patch))]


if __name__ == "__main__":
    wine_window_bench.main("mendora3_gui_bench.exe", cases)
