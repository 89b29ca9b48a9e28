#!/usr/bin/python3
"""Writes the fuzzers' seed corpora: small well-formed patches of each version,
edge-case sectors, and small raw images with good and bad sectors."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
import rawsector as raw  # noqa: E402
import veq_fixture as veq  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")


def image_bytes(at, n=1024):
    return bytes(((i * 7 + (i >> 8)) & 0xFF) for i in range(at, at + n))


SEEDS = {
    "v1_two_records.veq": veq.veq1([(100, b"\1\2\3"), (200, b"\4")]),
    "v1_zero_length.veq": veq.veq1([(5, b""), (39990, b"\7" * 20)]),
    "v2_with_diz.veq": veq.veq2([(100, b"\1\2\3")], image_size=40000, block=image_bytes(37664), diz_text=b"hello"),
    "v2_empty.veq": veq.veq2([]),
    "v3_undo_block.veq": veq.veq3([(100, b"\1\2\3", b"\0\0\0"), (39000, b"\5", b"\6")], block_check=1,
                                  undo_flag=1, block=image_bytes(37664), diz_text=b"undo"),
    "v3_gi_block.veq": veq.veq3([(7, b"\1")], image_type=1, block_check=1, block=image_bytes(32928)),
    "v3_plain.veq": veq.veq3([(5, b"abcd")]),
    "v3_flag2.veq": veq.veq3([(5, b"ab")], undo_flag=2),
    "v3_negative.veq": veq.veq3([(1, b"\1"), (-5, b"\2")]),
    "v3_far.veq": veq.veq3([(1 << 19, b"\1" * 200), ((1 << 20) - 100, b"\2" * 255)]),
    # offset + length passes the largest 64-bit position
    "v3_overflow.veq": veq.veq3([(1, b"\1"), ((1 << 63) - 1 - 100, b"\2" * 200)]),
}

for target in ("patch_load", "patch_apply"):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        if target == "patch_apply" and name.startswith("v3_undo"):
            data = data[:3] + b"\1\1" + data[5:]  # also try the undo, answering "Tak"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def damaged(sector, at):
    s = bytearray(sector)
    s[at] ^= 0x5A
    return bytes(s)


def form2_without_edc(number):
    s = raw.sector(raw.FORM2, number, codes=False)
    s[2348:2352] = bytes(4)
    return bytes(s)


def unequal_subheader(number):
    s = raw.sector(raw.FORM1, number)
    s[21] ^= 1
    return bytes(s)


def mode(number, value):
    s = raw.sector(raw.MODE1, number)
    s[15] = value
    return bytes(s)


SECTORS = {
    "mode1.bin": bytes(raw.sector(raw.MODE1, 150)),
    "mode1_bad_data.bin": damaged(raw.sector(raw.MODE1, 151), 500),
    "mode1_bad_q.bin": damaged(raw.sector(raw.MODE1, 152), 2300),
    "form1.bin": bytes(raw.sector(raw.FORM1, 153)),
    "form1_bad_header.bin": damaged(raw.sector(raw.FORM1, 154), 13),
    "form2.bin": bytes(raw.sector(raw.FORM2, 155)),
    "form2_no_edc.bin": form2_without_edc(156),
    "form2_bad.bin": damaged(raw.sector(raw.FORM2, 157), 1000),
    "subheaders_differ.bin": unequal_subheader(158),
    "mode0.bin": mode(159, 0),
    "mode3.bin": mode(160, 3),
    "audio.bin": bytes(raw.audio(161)),
}

folder = os.path.join(ROOT, "sector")
os.makedirs(folder, exist_ok=True)
for name, data in SECTORS.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

# Scan seeds: a settings byte (bit 0 fast, bit 1 Form 2, bits 2-3 threads), then the image.
s = SECTORS
IMAGES = {
    "mode1_mixed.img": bytes([1]) + s["mode1.bin"] + s["mode1_bad_data.bin"] + s["mode1_bad_q.bin"] + s["audio.bin"],
    "mode1_secure_tail.img": bytes([0 | 4]) + s["mode1.bin"] + s["mode1_bad_q.bin"] + b"tail" * 100,
    "mode2_form2.img": bytes([3 | 8]) + s["form1.bin"] + s["form2_bad.bin"] + s["form2_no_edc.bin"]
                       + s["form1_bad_header.bin"] + s["subheaders_differ.bin"],
    "short.img": bytes([1]) + s["mode1.bin"][:100],
}
folder = os.path.join(ROOT, "scan")
os.makedirs(folder, exist_ok=True)
for name, data in IMAGES.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
