#!/usr/bin/python3
"""The patcher's checksums dialog against mendora-cli.exe hash on the same warm
700 MB disc, both under Wine, and how soon Stop ends a reading. Prints the figures
of checksums_gui_bench.exe; never fails a test run. Uses the disc hash_bench.py
makes (made here too when missing).

Usage: bench/disc/gui_hash_bench.py [--bin build/windows/bin] [--dir /tmp] [--runs 5]
Build first: cmake --preset windows && cmake --build --preset windows
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hash_bench  # noqa: E402


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "windows", "bin"))
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=5)
    opts = ap.parse_args()
    disc = hash_bench.make_disc(opts.dir)
    exe = os.path.join(opts.bin, "checksums_gui_bench.exe")
    cli = os.path.join(opts.bin, "mendora-cli.exe")
    for f in (exe, cli):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing; build the windows preset first")
    cmd = ["wine", exe, "--runs", str(opts.runs), windows_path(cli), windows_path(disc)]
    if not os.environ.get("DISPLAY"):
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"] + cmd
    sys.exit(subprocess.call(cmd))


if __name__ == "__main__":
    main()
