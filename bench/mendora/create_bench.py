#!/usr/bin/python3
"""Create benchmark: mendora-cli create on two warm 700 MB images that differ in
10,000 scattered 2352-byte sectors, against `cat ORIGINAL MODIFIED > /dev/null`
in the same run (target: at most 1.5 x, medians of 7 warm runs, alternating),
with mendora-cli's peak memory.

Usage: bench/mendora/create_bench.py [--bin build/native/bin] [--dir /tmp] [--runs 7] [--format 3.0]
Build first: cmake --preset native && cmake --build --preset native
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

IMAGE_SIZE = 700 * 1000 * 1000
SECTOR = 2352
CHANGED_SECTORS = 10_000


def make_files(folder):
    original = os.path.join(folder, "create-original.bin")
    modified = os.path.join(folder, "create-modified.bin")
    if not os.path.exists(original) or os.path.getsize(original) != IMAGE_SIZE:
        rng = random.Random(11)
        chunk = bytes(rng.getrandbits(8) for _ in range(1 << 20))
        with open(original, "wb") as f:
            left = IMAGE_SIZE
            while left:
                n = min(left, len(chunk))
                f.write(chunk[:n])
                left -= n
        if os.path.exists(modified):
            os.remove(modified)
    if not os.path.exists(modified):
        subprocess.run(["cp", original, modified], check=True)
        rng = random.Random(12)
        fd = os.open(modified, os.O_RDWR)
        for sector in rng.sample(range(IMAGE_SIZE // SECTOR), CHANGED_SECTORS):
            # New user data in the middle of the sector and new codes at its end, as a patch leaves them.
            at = sector * SECTOR
            os.pwrite(fd, bytes(rng.getrandbits(8) for _ in range(200)), at + 400)
            os.pwrite(fd, bytes(rng.getrandbits(8) for _ in range(288)), at + 2064)
        os.close(fd)
    return original, modified


def timed(cmd, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "native", "bin"))
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--format", default="3.0")
    opts = ap.parse_args()
    original, modified = make_files(opts.dir)
    patch = os.path.join(opts.dir, "create-bench.veq")
    create = [os.path.join(opts.bin, "mendora-cli"), "create", "--force", "--format", opts.format,
              original, modified, patch]
    cat = ["cat", original, modified]
    timed(cat)  # warm the page cache
    cat_times, create_times = [], []
    for _ in range(opts.runs):
        cat_times.append(timed(cat))
        create_times.append(timed(create))
    c, k = statistics.median(create_times), statistics.median(cat_times)
    summary = subprocess.run(create, capture_output=True, text=True).stderr.strip().splitlines()[-1]
    print(f"two images of {IMAGE_SIZE:,} bytes differing in {CHANGED_SECTORS:,} sectors; format {opts.format}")
    print(f"cat ORIGINAL MODIFIED > /dev/null: {k:.3f} s median, {2 * IMAGE_SIZE / k / 1e6:,.0f} MB/s")
    print(f"mendora-cli create:                {c:.3f} s median, {2 * IMAGE_SIZE / c / 1e6:,.0f} MB/s")
    print(f"ratio create / cat:                {c / k:.2f} (target at most 1.5)")
    print(f"summary: {summary}")
    if os.path.exists("/usr/bin/time"):
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + create, capture_output=True, text=True)
        print(f"peak resident memory of mendora-cli: {int(out.stderr.strip().splitlines()[-1]) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
