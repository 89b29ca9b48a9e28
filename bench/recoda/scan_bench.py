#!/usr/bin/env python3
"""The scan benchmark: generates a 700 MB raw image in /tmp, warms the page cache,
times `cat IMAGE > /dev/null` and recoda-cli's scans on it and prints their
ratios, then the in-process stage figures and the codec's MB/s per stage.
Prints figures only; never fails on a slow result.

Usage: bench/recoda/scan_bench.py [--bin build/native/bin] [--megabytes 700] [--keep]
"""

import argparse
import os
import resource
import subprocess
import sys
import time


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def best_time(cmd, repeats):
    """Best wall time of `repeats` runs, the processor time (user and system,
    all threads) of that run, and the worst wall time (the spread on a busy machine)."""
    best, cpu, worst = float("inf"), 0.0, 0.0
    for _ in range(repeats):
        cpu_start = cpu_of_children()
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        wall = time.perf_counter() - start
        worst = max(worst, wall)
        if wall < best:
            best, cpu = wall, cpu_of_children() - cpu_start
    return best, cpu, worst


def peak_kib(cmd):
    """Peak resident memory of one run of `cmd`, in KiB, as GNU time reports it
    (a child started from this interpreter would inherit its high-water mark);
    None when /usr/bin/time is not installed."""
    if not os.path.exists("/usr/bin/time"):
        return None
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True, check=True)
    return int(p.stderr.strip().splitlines()[-1])


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(root, "build", "native", "bin"))
    parser.add_argument("--megabytes", type=float, default=700)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--keep", action="store_true", help="keep the image in /tmp afterwards")
    args = parser.parse_args()

    tool = lambda name: os.path.join(args.bin, name)
    for name in ("recoda-cli", "recoda_make_bench_image", "recoda_scan_stages", "recoda_codec_bench"):
        if not os.path.exists(tool(name)):
            sys.exit("missing %s: build the native preset first" % tool(name))

    image = "/tmp/recoda-bench-%d.bin" % int(args.megabytes)
    subprocess.run([tool("recoda_make_bench_image"), image, str(args.megabytes)], check=True)
    try:
        for _ in range(2):  # warm the page cache
            subprocess.run(["cat", image], stdout=subprocess.DEVNULL, check=True)

        print("\nwhole-program times on %s (best of %d, pages cached, %d processors)"
              % (image, args.repeats, os.cpu_count()))
        mb = os.path.getsize(image) / 1e6
        rows = [
            ("recoda-cli scan", [tool("recoda-cli"), "scan", image], 1.2),
            ("recoda-cli scan --secure --form2", [tool("recoda-cli"), "scan", "--secure", "--form2", image], 1.5),
        ]
        # cat is timed again beside each scan, so both see the same machine load.
        for label, cmd, target in rows:
            cat, cat_cpu, cat_worst = best_time(["cat", image], args.repeats)
            print("  %-38s %7.3f s  %6.0f MB/s  processor time %.3f s  (worst %.3f s)"
                  % ("cat IMAGE > /dev/null", cat, mb / cat, cat_cpu, cat_worst))
            t, cpu, worst = best_time(cmd, args.repeats)
            print("  %-38s %7.3f s  %6.0f MB/s  processor time %.3f s  (worst %.3f s)  x%.2f of cat (target at most x%.1f)"
                  % (label, t, mb / t, cpu, worst, t / cat, target))
        for label, cmd in [("cat", ["cat", image]),
                           ("recoda-cli scan --secure --form2", [tool("recoda-cli"), "scan", "--secure", "--form2", image])]:
            kib = peak_kib(cmd)
            if kib is not None:
                print("  peak resident memory of %-30s %6.1f MiB" % (label, kib / 1024))
        sys.stdout.flush()

        print()
        subprocess.run([tool("recoda_scan_stages"), image], check=True)
        print()
        subprocess.run([tool("recoda_codec_bench")], check=True)
    finally:
        if not args.keep:
            os.remove(image)


if __name__ == "__main__":
    main()
