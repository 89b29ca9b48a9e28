#!/usr/bin/python3
"""Making a patch through the patcher's create dialog against mendora-cli.exe
create, both under Wine, on the two 700 MB images bench/mendora/create_bench.py
makes (made here too when missing); then how soon Stop takes effect. Prints the
figures of mendora3_gui_create_bench.exe (medians; target: the window within
1.2 x the CLI plus 0.3 s).

Usage: bench/mendora3_gui/create_gui_bench.py [--bin build/windows/bin] [--dir /tmp] [--runs 5]
Build first: cmake --preset windows && cmake --build --preset windows
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "mendora"))
import create_bench  # noqa: E402


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "windows", "bin"))
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=5)
    opts = ap.parse_args()
    original, modified = create_bench.make_files(opts.dir)
    exe = os.path.join(opts.bin, "mendora3_gui_create_bench.exe")
    cli = os.path.join(opts.bin, "mendora-cli.exe")
    for f in (exe, cli):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing; build the windows preset first")
    cmd = ["wine", exe, "--runs", str(opts.runs), windows_path(cli), windows_path(original), windows_path(modified),
           windows_path(os.path.join(opts.dir, "create-gui-bench.veq"))]
    if not os.environ.get("DISPLAY"):
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"] + cmd
    sys.exit(subprocess.call(cmd))


if __name__ == "__main__":
    main()
