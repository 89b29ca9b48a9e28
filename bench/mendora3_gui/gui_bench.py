#!/usr/bin/python3
"""Apply through the patcher window against mendora-cli.exe, both under Wine.

Uses the two 64 MiB VEQ 1.0 patches of 255-byte records over a 700 MB image that
bench/mendora/apply_bench.py makes (made here too when missing): records at
random offsets, and contiguous runs of 200 records as a patch made from real
changes has. Prints the figures of mendora3_gui_bench.exe for each.

Usage: bench/mendora3_gui/gui_bench.py [--bin build/windows/bin] [--dir /tmp] [--runs 5]
Build first: cmake --preset windows && cmake --build --preset windows
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "mendora"))
import apply_bench  # noqa: E402


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "windows", "bin"))
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=5)
    opts = ap.parse_args()
    image, patch, _ = apply_bench.make_files(opts.dir)
    run_patch, _ = apply_bench.make_run_patch(opts.dir)
    exe = os.path.join(opts.bin, "mendora3_gui_bench.exe")
    cli = os.path.join(opts.bin, "mendora-cli.exe")
    for f in (exe, cli):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing; build the windows preset first")
    failed = 0
    for label, veq in (("scattered records", patch), ("runs of 200 records", run_patch)):
        print(label, flush=True)
        cmd = ["wine", exe, "--runs", str(opts.runs), windows_path(cli), windows_path(image), windows_path(veq)]
        if not os.environ.get("DISPLAY"):
            cmd = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"] + cmd
        failed |= subprocess.call(cmd)
    sys.exit(failed)


if __name__ == "__main__":
    main()
