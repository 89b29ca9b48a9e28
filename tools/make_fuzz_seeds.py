#!/usr/bin/python3
"""Writes the patch fuzzers' seed corpus: small well-formed patches of each version."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
}

for target in ("patch_load", "patch_apply"):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        if target == "patch_apply" and name.startswith("v3_undo"):
            data = data[:3] + b"\1\1" + data[5:]  # also try the undo, answering "Tak"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
