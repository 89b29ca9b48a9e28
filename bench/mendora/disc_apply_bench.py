#!/usr/bin/python3
"""Disc apply benchmark: one VEQ 1.0 patch applied through a cue sheet naming
three .bin files (a 700 MB disc: a data track and two audio tracks) against the
same apply on the joined 700 MB file. Target: at most 1.1 x.

The patch holds 64,527 records of 255 bytes (16 MiB) at random offsets, some of
them across the boundaries between the files. The two applies alternate, so a
busy machine disturbs both alike; prints the medians, the fastest runs and the
ratios of both.

Usage: bench/mendora/disc_apply_bench.py [--bin build/native/bin] [--dir /tmp] [--runs 9]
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

SECTOR = 2352
# 700 MB in whole sectors: a data track and two audio tracks.
SIZES = [250_000 * SECTOR, 30_000 * SECTOR, (700 * 1000 * 1000) // SECTOR * SECTOR - 280_000 * SECTOR]
NAMES = ["bench disc 01.bin", "bench disc 02.bin", "bench disc 03.bin"]
RECORDS = ((16 << 20) - 56) // 260


def write_file(path, size, seed):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    chunk = bytes(random.Random(seed).randrange(256) for _ in range(1 << 16)) * 16
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, len(chunk))
            f.write(chunk[:n])
            left -= n


def make_files(folder):
    """The three files, their sheet, the joined file and the patch; returns (sheet, joined, patch)."""
    for n, (name, size) in enumerate(zip(NAMES, SIZES)):
        write_file(os.path.join(folder, name), size, n)
    sheet = os.path.join(folder, "bench disc.cue")
    with open(sheet, "w") as f:
        f.write(f'FILE "{NAMES[0]}" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                f'FILE "{NAMES[1]}" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n'
                f'FILE "{NAMES[2]}" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n')
    joined = os.path.join(folder, "bench disc joined.bin")
    if not os.path.exists(joined) or os.path.getsize(joined) != sum(SIZES):
        with open(joined, "wb") as out:
            for name in NAMES:
                with open(os.path.join(folder, name), "rb") as f:
                    while True:
                        b = f.read(1 << 24)
                        if not b:
                            break
                        out.write(b)
    patch = os.path.join(folder, "bench-disc.veq")
    if not os.path.exists(patch):
        rng = random.Random(11)
        data = bytes(rng.randrange(256) for _ in range(255))
        total = sum(SIZES)
        at = [rng.randrange(total - 255) for _ in range(RECORDS - 200)]
        # A hundred records across each boundary between files.
        for edge in (SIZES[0], SIZES[0] + SIZES[1]):
            at += [edge - 1 - rng.randrange(254) for _ in range(100)]
        with open(patch, "wb") as f:
            f.write(veq.veq1([(a, data) for a in at], b"disc benchmark"))
    return sheet, joined, patch


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "native", "bin"))
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=9)
    opts = ap.parse_args()
    folder = os.path.join(opts.dir, "mendora-disc-bench")
    os.makedirs(folder, exist_ok=True)
    sheet, joined, patch = make_files(folder)
    cli = [os.path.join(opts.bin, "mendora-cli"), "apply"]
    disc_cmd, file_cmd = cli + [sheet, patch], cli + [joined, patch]
    timed(disc_cmd)
    timed(file_cmd)  # warm both into the cache
    disc_times, file_times = [], []
    for _ in range(opts.runs):
        file_times.append(timed(file_cmd))
        disc_times.append(timed(disc_cmd))
    d, f = statistics.median(disc_times), statistics.median(file_times)
    print(f"disc of {sum(SIZES):,} bytes in three files, {RECORDS:,} records of 255 bytes, {opts.runs} runs each")
    print(f"  apply on the joined file:    {f:.3f} s median, {min(file_times):.3f} s fastest")
    print(f"  apply through the cue sheet: {d:.3f} s median, {min(disc_times):.3f} s fastest")
    print("  each run (joined, cue): " + ", ".join(f"{a:.2f}/{b:.2f}" for a, b in zip(file_times, disc_times)))
    print(f"  ratio cue / joined:          {d / f:.2f} median, {min(disc_times) / min(file_times):.2f} fastest "
          "(target at most 1.1)")


if __name__ == "__main__":
    main()
