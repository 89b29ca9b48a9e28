"""What the window benchmarks that run under Wine share: their options (--bin,
--dir, --runs), the two programs they need, Windows names for Linux paths, and
running the benchmark program on a display (Xvfb when there is none)."""

import argparse
import os
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def parse(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "windows", "bin"))
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=5)
    return ap.parse_args(argv)


def programs(opts, exe_name):
    """The benchmark program and mendora-cli.exe in --bin; exits when one is missing."""
    exe = os.path.join(opts.bin, exe_name)
    cli = os.path.join(opts.bin, "mendora-cli.exe")
    for f in (exe, cli):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing; build the windows preset first")
    return exe, cli


def run(opts, exe, cli, *paths):
    """Runs the benchmark program on --runs, mendora-cli.exe and `paths` under
    Wine; returns its exit code."""
    cmd = ["wine", exe, "--runs", str(opts.runs), windows_path(cli)] + [windows_path(p) for p in paths]
    if not os.environ.get("DISPLAY"):
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"] + cmd
    return subprocess.call(cmd)


def main(exe_name, cases):
    """Parses the options, makes the files through cases(opts), a list of
    (label, paths), then runs `exe_name` on the paths of each, its label printed
    first when there is one; exits nonzero when a run failed."""
    opts = parse()
    runs = cases(opts)
    exe, cli = programs(opts, exe_name)
    failed = 0
    for label, paths in runs:
        if label:
            print(label, flush=True)
        failed |= run(opts, exe, cli, *paths)
    sys.exit(failed)
