#!/usr/bin/python3
"""Apply benchmark: VEQ 1.0 patches of 255-byte records over a 700 MB image.

- scattered: a 64 MiB patch of records at random offsets, against a plain loop
  (plain_apply.cpp) that writes each record with one positioned write;
- runs: a 64 MiB patch of contiguous runs of 200 records (51,000 bytes) at random
  offsets, as a patch made from real changes has, against the plain loop writing
  each run with one positioned write (plain_apply --runs). Target: at most 1.3 x.
- contiguous: a 16 MiB patch of 64,527 records that continue each other, best of
  11, against the plain joined-write loop; the limit is 1.3 x the plain loop plus
  mendora-cli's own start-up (`mendora-cli --version`), which a small patch
  cannot hide.

Prints each one's time (median), records per second, the ratio, how many writes
each made (strace, when installed), and mendora-cli's peak memory.

Usage: bench/mendora/apply_bench.py [--bin build/native/bin] [--dir /tmp] [--runs 5] [--wine] [--only-contiguous]
--wine runs mendora-cli.exe and plain_apply.exe from --bin (default build/windows/bin),
stripped of debug sections as the release zip has them, under wine; set WINEPREFIX
to a prepared prefix first. mendora-cli flushes the image before it reports
success; the plain loop does not.
Build first: cmake --preset native && cmake --build --preset native
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import veq_fixture as veq  # noqa: E402

IMAGE_SIZE = 700 * 1000 * 1000
PATCH_SIZE = 64 << 20
RUN_RECORDS = 200


def make_image(folder):
    image = os.path.join(folder, "bench-image.bin")
    if not os.path.exists(image) or os.path.getsize(image) != IMAGE_SIZE:
        chunk = bytes(range(256)) * (8 << 12)
        with open(image, "wb") as f:
            left = IMAGE_SIZE
            while left:
                n = min(left, len(chunk))
                f.write(chunk[:n])
                left -= n
    return image


def make_files(folder):
    """The image and the scattered patch; returns (image, patch, records)."""
    image = make_image(folder)
    patch = os.path.join(folder, "bench-patch.veq")
    if not os.path.exists(patch):
        rng = random.Random(7)
        count = (PATCH_SIZE - 56) // 260
        data = bytes(rng.randrange(256) for _ in range(255))
        recs = [(rng.randrange(IMAGE_SIZE - 255), data) for _ in range(count)]
        with open(patch, "wb") as f:
            f.write(veq.veq1(recs, b"benchmark"))
    return image, patch, (os.path.getsize(patch) - 56) // 260


def make_run_patch(folder):
    """The patch of contiguous runs; returns (patch, records)."""
    patch = os.path.join(folder, "bench-runs.veq")
    if not os.path.exists(patch):
        rng = random.Random(8)
        runs = (PATCH_SIZE - 56) // (260 * RUN_RECORDS)
        span = 255 * RUN_RECORDS
        slots = rng.sample(range(IMAGE_SIZE // span), runs)
        data = bytes(rng.randrange(256) for _ in range(255))
        recs = [(slot * span + 255 * i, data) for slot in slots for i in range(RUN_RECORDS)]
        with open(patch, "wb") as f:
            f.write(veq.veq1(recs, b"benchmark runs"))
    return patch, (os.path.getsize(patch) - 56) // 260


def make_contiguous_patch(folder):
    """16 MiB of records, each continuing the one before; returns (patch, records)."""
    patch = os.path.join(folder, "bench-contiguous.veq")
    count = ((16 << 20) - 56) // 260
    if not os.path.exists(patch):
        data = bytes(random.Random(9).randrange(256) for _ in range(255))
        recs = [(1 << 20) + 255 * i for i in range(count)]
        with open(patch, "wb") as f:
            f.write(veq.veq1([(at, data) for at in recs], b"benchmark contiguous"))
    return patch, count


def best_of(cmd, runs):
    return min(timed(cmd) for _ in range(runs))


def contiguous(records, cli, plain, startup, runs):
    timed(plain)
    c, p, s = best_of(cli, runs), best_of(plain, runs), best_of(startup, runs)
    print(f"contiguous: {records:,} records of 255 bytes (16 MiB patch), best of {runs}")
    print(f"  plain joined-write loop:     {p:.3f} s")
    print(f"  mendora-cli start-up:        {s:.3f} s (--version)")
    print(f"  mendora-cli apply:           {c:.3f} s (limit 1.3 x plain + start-up = {1.3 * p + s:.3f} s)")


def timed(cmd, peaks=None):
    """Runs cmd; returns its wall time and records its own peak memory (KiB) in peaks."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{cmd} failed with exit code {child.returncode}")
    if peaks is not None:
        peaks.append(usage.ru_maxrss)
    return elapsed


def count_writes(cmd):
    """Positioned writes the command made, counted by strace; None without strace."""
    if not shutil.which("strace"):
        return None
    out = subprocess.run(["strace", "-f", "-c", "-e", "trace=pwrite64"] + cmd, capture_output=True, text=True)
    m = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?pwrite64", out.stderr, re.M)
    return int(m.group(1)) if m else 0


def compare(name, records, cli, plain, runs, wine):
    subprocess.run(["cat"] + [a for a in cli if a.endswith((".bin", ".veq"))], stdout=subprocess.DEVNULL)
    timed(plain)
    cli_times, plain_times, peaks = [], [], []
    for _ in range(runs):
        plain_times.append(timed(plain))
        cli_times.append(timed(cli, peaks))
    c, p = statistics.median(cli_times), statistics.median(plain_times)
    print(f"{name}: {records:,} records of 255 bytes")
    print(f"  plain positioned-write loop: {p:.3f} s median, {records / p:,.0f} records/s")
    print(f"  mendora-cli apply:           {c:.3f} s median, {records / c:,.0f} records/s")
    print(f"  ratio mendora-cli / plain:   {c / p:.2f} (target at most 1.3)")
    cw, pw = count_writes(cli), count_writes(plain)
    if cw is not None:
        print(f"  positioned writes: mendora-cli {cw:,}, plain {pw:,}" + (" (wine's own included)" if wine else ""))
    if not wine and os.path.exists("/usr/bin/time"):
        # A forked child's own peak includes its parent's pages until exec: ask time(1) instead.
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cli, capture_output=True, text=True)
        peaks = [int(out.stderr.strip().splitlines()[-1])]
    print(f"  peak resident memory of mendora-cli: {max(peaks) / 1024:.1f} MiB")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=None)
    ap.add_argument("--dir", default="/tmp")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--wine", action="store_true")
    ap.add_argument("--only-contiguous", action="store_true", help="time only the 16 MiB contiguous patch")
    opts = ap.parse_args()
    build = "windows" if opts.wine else "native"
    bindir = opts.bin or os.path.join(here, "..", "..", "build", build, "bin")
    exe = ".exe" if opts.wine else ""
    launcher = ["wine"] if opts.wine else []
    if opts.wine:
        # The programs as the release zip carries them: without debug sections,
        # which Wine would read into memory at every start (6 MB for mendora-cli).
        stripped = os.path.join(opts.dir, "bench-bin")
        os.makedirs(stripped, exist_ok=True)
        for name in ("mendora-cli.exe", "plain_apply.exe"):
            subprocess.run(["x86_64-w64-mingw32-strip", "--strip-debug", "-o", os.path.join(stripped, name),
                            os.path.join(bindir, name)], check=True)
        bindir = stripped
    image = make_image(opts.dir)
    cli = launcher + [os.path.join(bindir, "mendora-cli" + exe), "apply"]
    plain = launcher + [os.path.join(bindir, "plain_apply" + exe)]
    print(f"image {IMAGE_SIZE:,} bytes" + (", under wine" if opts.wine else ""))
    contiguous_patch, contiguous_records = make_contiguous_patch(opts.dir)
    contiguous(contiguous_records, cli + [image, contiguous_patch], plain + ["--runs", image, contiguous_patch],
               launcher + [os.path.join(bindir, "mendora-cli" + exe), "--version"], 11)
    if opts.only_contiguous:
        return
    image, patch, records = make_files(opts.dir)
    run_patch, run_records = make_run_patch(opts.dir)
    compare("scattered", records, cli + [image, patch], plain + [image, patch], opts.runs, opts.wine)
    compare("runs of 200", run_records, cli + [image, run_patch], plain + ["--runs", image, run_patch], opts.runs,
            opts.wine)


if __name__ == "__main__":
    main()
