#!/usr/bin/python3
"""Loading a dump list of 50,000 games (150,000 roms, about 30 MB) with mendora-cli
hash --dat, matching one small file against it, against Python's ElementTree parse
of the same file. Medians of alternating warm runs; prints figures, never fails.

Usage: bench/disc/dat_bench.py [--cli build/native/bin/mendora-cli] [--dir /tmp] [--runs 5]
"""

import hashlib
import os
import random
import subprocess
import xml.etree.ElementTree as ElementTree
import zlib

import warm_runs

GAMES = 50_000


def make_list(folder):
    path = os.path.join(folder, "dat_bench_50000.dat")
    if os.path.exists(path):
        return path
    rng = random.Random(9)
    out = ['<?xml version="1.0"?>',
           '<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" '
           '"http://www.logiqx.com/Dats/datafile.dtd">',
           "<datafile>", "\t<header>", "\t\t<name>Bench</name>", "\t\t<description>50,000 games</description>",
           "\t</header>"]
    for g in range(GAMES):
        name = f"Game {g:05d} - Subtitle (Europe) (En,Fr)"
        out.append(f'\t<game name="{name}">')
        out.append(f"\t\t<category>Games</category>\n\t\t<description>{name}</description>")
        for t, ext in ((1, "bin"), (2, "bin"), (0, "cue")):
            data = rng.randbytes(16)
            rom = f"{name} (Track {t}).{ext}" if t else f"{name}.{ext}"
            out.append(f'\t\t<rom name="{rom}" size="{rng.randrange(1, 700_000_000)}" crc="{zlib.crc32(data):08x}" '
                       f'md5="{hashlib.md5(data).hexdigest()}" sha1="{hashlib.sha1(data).hexdigest()}"/>')
        out.append("\t</game>")
    out.append("</datafile>\n")
    with open(path, "w") as f:
        f.write("\n".join(out))
    return path


def main():
    opts = warm_runs.parse()
    dat = make_list(opts.dir)
    small = os.path.join(opts.dir, "dat_bench_small.iso")
    with open(small, "wb") as f:
        f.write(b"not in the list")
    cli = opts.launcher.split() + [os.path.abspath(opts.cli), "hash", "--dat", dat, small]
    runs = {
        "mendora-cli hash --dat (load and match)": lambda: subprocess.run(cli, stdout=subprocess.DEVNULL),
        "ElementTree.parse": lambda: ElementTree.parse(dat),
    }
    heading = f"{os.path.getsize(dat) / 1e6:.1f} MB list of {GAMES:,} games, medians of {opts.runs} alternating runs"
    warm_runs.report(heading, warm_runs.medians(runs, opts.runs), "ElementTree.parse", "ElementTree", 40,
                     "at most 1 x ElementTree")


if __name__ == "__main__":
    main()
