#!/usr/bin/env python3
"""`recoda-cli fix` where the rewrite is what costs: 20,000 adjacent stale
sectors at 2448 bytes a sector against the same at 2352, and every other sector
of a 600,000-sector image stale (300,000 rewritten). Natively, and with --wine
also the Windows build under Wine, its server started once before (so neither
its start nor the terminal hides the rewrite: the listing goes to a file).
Each run starts from a fresh copy of the stale image (copied untimed); medians
of warm runs, the cases taking turns. Prints figures only.

Usage: bench/recoda/rewrite_cli_bench.py [--bin build/native/bin] [--wine [--windows-bin build/windows/bin]]
                                         [--folder /dev/shm] [--sectors 600000] [--runs 5] [--keep]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

import bench_args

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def main():
    own = argparse.ArgumentParser(add_help=False)
    own.add_argument("--wine", action="store_true")
    own.add_argument("--windows-bin", default=os.path.join(ROOT, "build", "windows", "bin"))
    own.add_argument("--folder", default="/dev/shm" if os.path.isdir("/dev/shm") else "/tmp")
    own.add_argument("--sectors", type=int, default=600000)
    mine, rest = own.parse_known_args()
    args, tool = bench_args.parse("keep the images afterwards", rest)

    maker = tool("recoda_rewrite_bench")
    if not os.path.exists(maker):
        sys.exit("missing %s: build the native preset first" % maker)
    tools = [("native", [tool("recoda-cli")], lambda p: p)]
    if mine.wine:
        exe = os.path.join(mine.windows_bin, "recoda-cli.exe")
        if not os.path.exists(exe):
            sys.exit("missing %s: build the windows preset first" % exe)
        tools.append(("Wine", ["wine", exe], lambda p: "Z:" + p))
        # Fails harmlessly when one already runs; a server it starts outlives
        # this script, so it must not hold this script's output open.
        subprocess.run(["wineserver", "-p"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wine", "cmd", "/c", "exit"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    base = os.path.join(mine.folder, "recoda-fix-bench-%d" % os.getpid())
    cases = [("20,000 adjacent stale sectors at 2352", 20000, 2352, 1),
             ("20,000 adjacent stale sectors at 2448", 20000, 2448, 1),
             ("%s sectors, every other one stale" % format(mine.sectors, ","), mine.sectors, 2352, 2)]
    made = []
    try:
        for i, (_, sectors, stride, every) in enumerate(cases):
            pristine = "%s-%d.stale" % (base, i)
            subprocess.run([maker, "--make", pristine, str(sectors), str(stride), str(every)], check=True)
            made.append(pristine)
        image, listing = base + ".img", base + ".txt"
        made += [image, listing]

        def fix(cmd, to_path, pristine):
            shutil.copyfile(pristine, image)
            with open(listing, "w") as out:
                start = time.perf_counter()
                subprocess.run(cmd + ["fix", to_path(image)], stdout=out, stderr=subprocess.DEVNULL, check=True)
                return time.perf_counter() - start

        print("medians of %d runs, images in %s, %d processors" % (args.runs, mine.folder, os.cpu_count()))
        for label, cmd, to_path in tools:
            times = [[] for _ in cases]
            for r in range(args.runs + 1):  # the first round only warms up
                for k in range(len(cases)):
                    i = (k + r) % len(cases)
                    t = fix(cmd, to_path, made[i])
                    if r > 0:
                        times[i].append(t)
            medians = [statistics.median(t) for t in times]
            for i, (name, _, _, _) in enumerate(cases):
                extra = "  x%.2f of 2352" % (medians[1] / medians[0]) if i == 1 else ""
                print("  %-7s recoda-cli fix, %-44s %8.3f s  (%.3f-%.3f s)%s"
                      % (label, name, medians[i], min(times[i]), max(times[i]), extra))
    finally:
        if not args.keep:
            for path in made:
                if os.path.exists(path):
                    os.remove(path)


if __name__ == "__main__":
    main()
