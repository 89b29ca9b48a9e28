#!/usr/bin/env python3
"""The cue sheet scan benchmark: generates a 700 MB raw image in /tmp (Mode 1
sectors, then Mode 2 Form 1 and Form 2), writes cue sheets that name it, warms
the page cache and times recoda-cli's scans of the sheet against scans of the
file named directly, fast and --secure --form2. Medians of warm runs; prints
figures only and never fails on a slow result.

The sheets: "two tracks" is a MODE1/2352 track over the Mode 1 half and a
MODE2/2352 track over the rest, so every sector is checked, as in the direct
scan; "one MODE1/2352 track" is a single track over the whole file, whose
Mode 2 sectors are read but not checked.

Usage: bench/recoda/cue_bench.py [--bin build/native/bin] [--megabytes 700] [--runs 9] [--keep]
"""

import os
import resource
import statistics
import subprocess
import sys
import time

import bench_args

SECTOR = 2352


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def median_time(cmd, runs):
    """Median wall time and median processor time (user and system, all threads)
    of `runs` runs, and the spread of the wall times (fastest, slowest)."""
    walls, cpus = [], []
    for _ in range(runs):
        cpu_start = cpu_of_children()
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        walls.append(time.perf_counter() - start)
        cpus.append(cpu_of_children() - cpu_start)
    return statistics.median(walls), statistics.median(cpus), min(walls), max(walls)


def msf(frame):
    return "%02d:%02d:%02d" % (frame // 4500, frame // 75 % 60, frame % 75)


def write_sheets(image):
    """The two sheets beside the image; returns their paths."""
    sectors = os.path.getsize(image) // SECTOR
    name = os.path.basename(image)
    two = image[:-4] + "-two-tracks.cue"
    with open(two, "w") as f:
        # The generator makes sectors 0 to sectors/2 - 1 Mode 1, the rest Mode 2.
        f.write('FILE "%s" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
                '  TRACK 02 MODE2/2352\n    INDEX 01 %s\n' % (name, msf(sectors // 2)))
    one = image[:-4] + "-one-track.cue"
    with open(one, "w") as f:
        f.write('FILE "%s" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' % name)
    return two, one


def main():
    args, tool = bench_args.parse("keep the image and sheets in /tmp afterwards")

    image = "/tmp/recoda-cue-bench-%d.bin" % int(args.megabytes)
    subprocess.run([tool("recoda_make_bench_image"), image, str(args.megabytes)], check=True)
    two, one = write_sheets(image)
    try:
        cli = tool("recoda-cli")
        for _ in range(2):  # warm the page cache
            subprocess.run(["cat", image], stdout=subprocess.DEVNULL, check=True)
        # Both scans of a disc list the same sectors as the direct scan, or the comparison means nothing.
        direct = subprocess.run([cli, "scan", "--secure", "--form2", image], capture_output=True, text=True).stdout
        sheet = subprocess.run([cli, "scan", "--secure", "--form2", two], capture_output=True, text=True).stdout
        if direct != sheet:
            sys.exit("the two-track sheet lists other sectors than the image itself")

        mb = os.path.getsize(image) / 1e6
        print("\nmedians of %d warm runs on %s (%.0f MB, %d processors)" % (args.runs, image, mb, os.cpu_count()))
        cat, cat_cpu, lo, hi = median_time(["cat", image], args.runs)
        print("  %-60s %7.3f s  %6.0f MB/s  processor %.3f s  (%.3f-%.3f s)" % ("cat IMAGE", cat, mb / cat, cat_cpu, lo, hi))
        for flags in ([], ["--secure", "--form2"]):
            label = " ".join(["scan"] + flags)
            base = None
            for what, target in (("IMAGE", image), ("sheet, two tracks", two), ("sheet, one MODE1/2352 track", one)):
                t, cpu, lo, hi = median_time([cli, "scan"] + flags + [target], args.runs)
                base = base or t
                print("  %-60s %7.3f s  %6.0f MB/s  processor %.3f s  (%.3f-%.3f s)  x%.2f of the direct scan"
                      % ("recoda-cli %s %s" % (label, what), t, mb / t, cpu, lo, hi, t / base))
    finally:
        if not args.keep:
            for path in (image, two, one):
                os.remove(path)


if __name__ == "__main__":
    main()
