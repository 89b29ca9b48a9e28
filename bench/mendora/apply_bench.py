#!/usr/bin/python3
"""Apply benchmark: a 64 MiB VEQ 1.0 patch of 255-byte records over a 700 MB image.

Prints records per second for `mendora-cli apply` and its time as a ratio of a
plain loop (bench/mendora/plain_apply.cpp) that writes the same records with
positioned writes, measured in the same run, and mendora-cli's peak memory.

Usage: bench/mendora/apply_bench.py [--bin build/native/bin] [--dir /tmp] [--runs 5]
Build first: cmake --preset native && cmake --build --preset native
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import veq_fixture as veq  # noqa: E402

IMAGE_SIZE = 700 * 1000 * 1000
PATCH_SIZE = 64 << 20


def make_files(folder):
    image = os.path.join(folder, "bench-image.bin")
    patch = os.path.join(folder, "bench-patch.veq")
    if not os.path.exists(image) or os.path.getsize(image) != IMAGE_SIZE:
        chunk = bytes(range(256)) * (8 << 12)
        with open(image, "wb") as f:
            left = IMAGE_SIZE
            while left:
                n = min(left, len(chunk))
                f.write(chunk[:n])
                left -= n
    if not os.path.exists(patch):
        rng = random.Random(7)
        count = (PATCH_SIZE - 56) // 260
        data = bytes(rng.randrange(256) for _ in range(255))
        recs = [(rng.randrange(IMAGE_SIZE - 255), data) for _ in range(count)]
        with open(patch, "wb") as f:
            f.write(veq.veq1(recs, b"benchmark"))
    return image, patch, (os.path.getsize(patch) - 56) // 260


def timed(cmd, peaks=None):
    """Runs cmd; returns its wall time and records its own peak memory (KiB) in peaks."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{cmd[0]} failed with exit code {child.returncode}")
    if peaks is not None:
        peaks.append(usage.ru_maxrss)
    return elapsed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "native", "bin"))
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=5)
    opts = ap.parse_args()
    image, patch, records = make_files(opts.dir)
    cli = [os.path.join(opts.bin, "mendora-cli"), "apply", image, patch]
    plain = [os.path.join(opts.bin, "plain_apply"), image, patch]
    subprocess.run(["cat", image, patch], stdout=subprocess.DEVNULL, check=True)  # page cache
    timed(plain)
    cli_times, plain_times, peaks = [], [], []
    for _ in range(opts.runs):
        plain_times.append(timed(plain))
        cli_times.append(timed(cli, peaks))
    peak_kib = max(peaks)
    if os.path.exists("/usr/bin/time"):
        # A forked child's own peak includes its parent's pages until exec: ask time(1) instead.
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cli, capture_output=True, text=True)
        peak_kib = int(out.stderr.strip().splitlines()[-1])
    c, p = statistics.median(cli_times), statistics.median(plain_times)
    print(f"records: {records} of 255 bytes, image {IMAGE_SIZE} bytes, patch {os.path.getsize(patch)} bytes")
    print(f"plain positioned-write loop: {p:.3f} s median, {records / p:,.0f} records/s")
    print(f"mendora-cli apply:           {c:.3f} s median, {records / c:,.0f} records/s")
    print(f"ratio mendora-cli / plain:   {c / p:.2f} (target at most 1.3)")
    print(f"peak resident memory of mendora-cli: {peak_kib / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
