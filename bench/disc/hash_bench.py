#!/usr/bin/python3
"""mendora-cli hash of a warm 700 MB disc against MD5 alone in a well-kept library
reading the same file (Python's hashlib.md5, OpenSSL), and against hashlib.sha1,
md5sum and sha1sum. Medians of alternating warm runs; prints figures, never fails.

Usage: bench/disc/hash_bench.py [--cli build/native/bin/mendora-cli] [--dir /tmp] [--runs 5]
       [--launcher wine]   (the Windows build: --cli build/windows/bin/mendora-cli.exe)
"""

import hashlib
import os
import random
import subprocess

import warm_runs

SIZE_MB = 700


def make_disc(folder):
    path = os.path.join(folder, "hash_bench_700mb.bin")
    if not os.path.exists(path) or os.path.getsize(path) != SIZE_MB << 20:
        block = random.Random(5).randbytes(1 << 20)
        with open(path, "wb") as f:
            for i in range(SIZE_MB):
                f.write(bytes([i & 255]) + block[1:])
    return path


def hashlib_file(path, algo):
    h = algo()
    with open(path, "rb", buffering=0) as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def main():
    opts = warm_runs.parse()
    disc = make_disc(opts.dir)
    cli = opts.launcher.split() + [os.path.abspath(opts.cli), "hash", disc]
    runs = {
        "mendora-cli hash (CRC32, MD5, SHA-1)": lambda: subprocess.run(cli, check=True, stdout=subprocess.DEVNULL),
        "hashlib.md5": lambda: hashlib_file(disc, hashlib.md5),
        "hashlib.sha1": lambda: hashlib_file(disc, hashlib.sha1),
        "md5sum": lambda: subprocess.run(["md5sum", disc], check=True, stdout=subprocess.DEVNULL),
        "sha1sum": lambda: subprocess.run(["sha1sum", disc], check=True, stdout=subprocess.DEVNULL),
    }
    warm_runs.report(f"{SIZE_MB} MB warm, medians of {opts.runs} alternating runs", warm_runs.medians(runs, opts.runs),
                     "hashlib.md5", "hashlib.md5", 38, "mendora-cli hash at most 1.15 x hashlib.md5")


if __name__ == "__main__":
    main()
