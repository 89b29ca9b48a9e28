"""What the disc benchmarks of mendora-cli share: their options (--cli,
--launcher, --dir, --runs) and the medians of alternating warm runs."""

import argparse
import os
import statistics
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def parse(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "native", "bin", "mendora-cli"))
    ap.add_argument("--launcher", default="")
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=5)
    return ap.parse_args(argv)


def timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def medians(runs, rounds):
    """Runs each of `runs` (name: callable) once to warm the files and the
    programs, then all of them in turn `rounds` times; the median seconds of each."""
    for run in runs.values():
        run()
    times = {name: [] for name in runs}
    for _ in range(rounds):
        for name, run in runs.items():
            times[name].append(timed(run))
    return {name: statistics.median(t) for name, t in times.items()}


def report(heading, medians, against, label, width, target):
    """Prints `heading`, then each median and its ratio to the median of the run
    named `against` (called `label`), names `width` wide, then the target."""
    base = medians[against]
    print(heading)
    for name, m in medians.items():
        print(f"  {name:{width}} {m:6.3f} s  {m / base:5.2f} x {label}")
    print(f"  target: {target}")
