#!/usr/bin/env python3
"""recoda-cli on an image of 2448-byte sectors against the same sectors at 2352
bytes: generates a raw image in /tmp (Mode 1, then Mode 2 Form 1 and Form 2
sectors), writes its copy with 96 subchannel bytes after each sector, warms the
page cache and times `scan` and `scan --secure --form2` of both, the runs
alternating between the two files so that a busy machine disturbs both alike.
Medians of warm runs; prints figures only and never fails on a slow result.

Usage: bench/recoda/subchannel_cli_bench.py [--bin build/native/bin] [--megabytes 700] [--runs 9] [--keep]
"""

import os
import statistics
import subprocess
import sys
import time

import bench_args

SECTOR, SUB = 2352, 96


def with_subchannel(plain, sub):
    """Copies `plain` to `sub` with 96 bytes (never a sync pattern) after each sector."""
    tail = bytes((i * 7 + 1) % 255 + 1 for i in range(SUB))
    with open(plain, "rb") as src, open(sub, "wb") as dst:
        while True:
            chunk = src.read(SECTOR * 4096)
            if not chunk:
                break
            dst.write(b"".join(chunk[i:i + SECTOR] + tail for i in range(0, len(chunk) - SECTOR + 1, SECTOR)))


def run(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    args, tool = bench_args.parse("keep the images in /tmp afterwards")
    plain = "/tmp/recoda-sub-bench-%d.bin" % int(args.megabytes)
    sub = plain[:-4] + "-2448.img"
    subprocess.run([tool("recoda_make_bench_image"), plain, str(args.megabytes)], check=True)
    with_subchannel(plain, sub)
    try:
        cli = tool("recoda-cli")
        for path in (plain, sub):
            for _ in range(2):
                subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        # The same sectors must be listed, or the comparison means nothing.
        lists = [subprocess.run([cli, "scan", "--secure", "--form2", p], capture_output=True, text=True).stdout
                 for p in (plain, sub)]
        if lists[0] != lists[1]:
            sys.exit("the 2448-byte image lists other sectors than the 2352-byte one")
        sectors = os.path.getsize(plain) // SECTOR
        print("\nmedians of %d warm runs, alternating, on %d sectors (%.0f MB at 2352, %.0f MB at 2448), %d processors"
              % (args.runs, sectors, os.path.getsize(plain) / 1e6, os.path.getsize(sub) / 1e6, os.cpu_count()))
        for flags in ([], ["--secure", "--form2"]):
            times = {plain: [], sub: []}
            for _ in range(args.runs):
                for path in (plain, sub):
                    times[path].append(run([cli, "scan"] + flags + [path]))
            base = statistics.median(times[plain])
            for path, label in ((plain, "2352-byte sectors"), (sub, "2448-byte sectors")):
                t = statistics.median(times[path])
                print("  %-50s %7.3f s  %7.0f sectors/s  (%.3f-%.3f s)  x%.2f of 2352"
                      % ("recoda-cli %s, %s" % (" ".join(["scan"] + flags), label), t, sectors / t,
                         min(times[path]), max(times[path]), t / base))
    finally:
        if not args.keep:
            for path in (plain, sub):
                os.remove(path)


if __name__ == "__main__":
    main()
