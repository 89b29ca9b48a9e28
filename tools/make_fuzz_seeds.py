#!/usr/bin/python3
"""Writes the fuzzers' seed corpora: small well-formed patches of each version,
image pairs to make patches from, edge-case sectors, and small raw images with
good and bad sectors."""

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


# Create seeds: settings, then edits of the modified image (fuzz_patch_create.cpp
# reads them in this order).
def le(v, n):
    return bytes((v >> (8 * i)) & 0xFF for i in range(n))


def create_seed(fmt, switches=0, size=(1, 0), content=1, change=(0, 0), diz=b"", description=b"", edits=()):
    mode, arg = size
    out = bytes([fmt, switches, mode]) + (le(arg, 2) if mode else b"")
    out += bytes([content]) + (b"\7" if content == 2 else b"")
    kind, by = change
    out += bytes([kind]) + (le(by - 1, 2) if kind in (1, 2) else bytes([by - 1]) if kind == 3 else b"")
    if fmt != 0 and switches & 8:
        out += bytes([len(diz)]) + diz
    if switches & 16:
        out += bytes([len(description)]) + bytes(c - 32 for c in description)
    return out + b"".join(edits)


def one(at, v=1):
    return bytes([0]) + le(at, 3) + bytes([v])


def run(at, n, v=1):
    return bytes([1]) + le(at, 3) + le(n - 1, 2) + bytes([v])


def same_value(at, n, v):
    return bytes([2]) + le(at, 3) + le(n - 1, 2) + bytes([v])


def first(n, v=1):
    return bytes([3, n - 1, v])


def last(n, v=1):
    return bytes([4, n - 1, v])


def apart(at, step, count, v=1):
    return bytes([5]) + le(at, 3) + bytes([step - 1, count - 1, v])


def given(at, data, both=False):
    return bytes([6]) + le(at, 3) + bytes([(len(data) - 1) | (0x80 if both else 0)]) + data


def long_run(at, n, v=1):
    return bytes([7]) + le(at, 3) + le(n - 250, 2) + bytes([v])


NO_UNDO, NO_BLOCK, GI, DIZ, DESCRIPTION, EXISTS, FORCE, LEFTOVER = (1 << i for i in range(8))
NORMAL_BLOCK, GI_BLOCK = (3, 512), (2, 512)  # originals that just hold the whole block
CREATE = {
    "v3_undo_block.bin": create_seed(2, size=(3, 1000), edits=[
        one(0), first(3), last(2), apart(100, 5, 10), apart(2000, 4, 10), run(5000, 300), long_run(10000, 510),
        one(37700), same_value(20000, 256, 0x55)]),
    "v3_grows_diz.bin": create_seed(2, NO_UNDO | DIZ | DESCRIPTION, (1, 3000), 2, (1, 700), b"hello", b"fuzz",
                                    [run(2990, 20), apart(10, 9, 30)]),
    "v3_gi_block_left_out.bin": create_seed(2, GI, (2, 0), edits=[one(33000), last(1)]),
    "v3_gi_block.bin": create_seed(2, GI, GI_BLOCK, edits=[run(33000, 40), one(5)]),
    "v3_no_block.bin": create_seed(2, NO_BLOCK | NO_UNDO, NORMAL_BLOCK, 0, (3, 16), edits=[long_run(0, 255)]),
    "v2_block_diz.bin": create_seed(1, DIZ, NORMAL_BLOCK, diz=b"", edits=[first(1), last(255), run(300, 256)]),
    "v2_no_block.bin": create_seed(1, size=(1, 2000), edits=[one(7)]),
    "v1_from_empty.bin": create_seed(0, size=(0, 0), change=(1, 300)),
    "v1_shorter.bin": create_seed(0, size=(1, 1000), change=(2, 10)),
    "v3_identical.bin": create_seed(2, size=(1, 100)),
    "v3_exists.bin": create_seed(2, EXISTS, (1, 100), edits=[one(3)]),
    "v3_force_leftover.bin": create_seed(2, EXISTS | FORCE | LEFTOVER, (1, 100), edits=[one(3)]),
    # Record bytes that read like the FILE_ID.DIZ trailer's end, from the data or from the undo bytes.
    "v3_tail_like_diz.bin": create_seed(2, NO_UNDO, (1, 500), 3, edits=[given(495, b"DIZ\1\0")]),
    "v3_undo_tail_like_diz.bin": create_seed(2, NO_BLOCK, (1, 500), 3, edits=[given(495, b"DIZ\1\0", True),
                                                                            run(495, 5)]),
    "v2_tail_like_diz.bin": create_seed(1, 0, NORMAL_BLOCK, 3, edits=[given(38681, b"DIZ\1\0\0\0")]),
    # Many edits of every kind over a large image that grows a little.
    "v3_many_edits.bin": create_seed(2, DESCRIPTION, (4, 47000), 2, (3, 9), description=b"many edits", edits=[
        first(255), one(300), *(apart(400 + 200 * k, k, 8, k) for k in range(1, 13)), run(4000, 255),
        run(4260, 256), long_run(6000, 765), long_run(7000, 766), same_value(9000, 600, 0),
        given(12000, b"DIZ\2\0", True), run(12000, 5), *(one(20000 + 97 * k, k) for k in range(12)), last(200)]),
}
folder = os.path.join(ROOT, "patch_create")
os.makedirs(folder, exist_ok=True)
for name, data in CREATE.items():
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
    # bit 4: sectors 2448 bytes apart, each followed by 96 bytes of subchannel data
    "subchannel_mode1.img": bytes([1 | 16]) + b"".join(x + bytes(range(7, 103)) for x in
                                                      (s["mode1.bin"], s["mode1_bad_data.bin"], s["mode1_bad_q.bin"]))
                            + s["mode1_bad_data.bin"][:2400],
    "subchannel_mode2.img": bytes([2 | 16 | 4]) + b"".join(x + bytes([0x80] * 96) for x in
                                                           (s["form1.bin"], s["form2_bad.bin"], s["form2_no_edc.bin"],
                                                            s["form1_bad_header.bin"])),
}
folder = os.path.join(ROOT, "scan")
os.makedirs(folder, exist_ok=True)
for name, data in IMAGES.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

# Cue seeds: a byte k (low 4 bits: how many 5-byte file sizes follow; bit 4: one
# byte per size naming an earlier file as the same one), the sizes, then the sheet.
def cue_seed(sizes, text, same=None):
    out = bytes([len(sizes) | (16 if same is not None else 0)]) + b"".join(le(v, 5) for v in sizes)
    return out + (bytes(same) if same is not None else b"") + text


SHEETS = {
    "one_file.cue": cue_seed([20 * 2352], b'FILE "game.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n'
                             b"  TRACK 02 AUDIO\r\n    INDEX 00 00:00:08\r\n    INDEX 01 00:00:10\r\n"),
    "three_files.cue": cue_seed([10 * 2352, 6 * 2352, 7 * 2352],
                                b'\xef\xbb\xbfREM GENRE "Game"\nFILE "data.bin" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n'
                                b'FILE "Track 02.bin" BINARY\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n'
                                b'FILE "Track 03.bin" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n  POSTGAP 00:02:00\n'),
    "named_twice.cue": cue_seed([12 * 2352, 12 * 2352, 12 * 2352],
                                b"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                b"FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                                b"FILE ./a.bin BINARY\nTRACK 03 MODE1/2352\nINDEX 01 00:00:04\n", same=[0, 1, 0]),
    "other_types.cue": cue_seed([4 * 2352, 1000, 5 * 2352],
                                b"FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                b"FILE t2.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nFILE t3.mp3 MP3\nTRACK 03 AUDIO\n"
                                b"INDEX 01 00:00:00\nFILE d.bin MOTOROLA\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n"),
    "cooked_sizes.cue": cue_seed([3 * 2048 + 5 * 2448],
                                 b"FILE x.iso BINARY\nTRACK 1 MODE1/2048\nINDEX 01 00:00:00\nTRACK 2 CDG\n"
                                 b"INDEX 01 00:00:03\nTRACK 3 MODE2/2336\nINDEX 00 99:59:74\nINDEX 01 100:00:00\n"),
    "refused.cue": cue_seed([], b'FILE "a.bin BINARY\nTRACK 01 MODE9/2352\n'),
    "late_index.cue": cue_seed([20 * 2352], b"FILE a.bin BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:10\r\n"),
    "index_order.cue": cue_seed([20 * 2352], b"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:02\n"
                                             b"INDEX 00 00:00:00\n"),
    "track_order.cue": cue_seed([9 * 2352, 3 * 2352], b"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                                      b"TRACK 03 AUDIO\nINDEX 01 00:00:04\nFILE b.bin BINARY\n"
                                                      b"TRACK 01 AUDIO\nINDEX 01 00:00:00\n"),
    "same_start.cue": cue_seed([9 * 2352], b"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                           b"TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:02\n"),
    "data_in_wave.cue": cue_seed([9 * 2352, 1000], b"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                                   b"FILE b.wav WAVE\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n"),
    "utf16.cue": cue_seed([], "FILE a.bin BINARY\r\nTRACK 01 MODE1/2352\r\nINDEX 01 00:00:00\r\n".encode("utf-16")),
    "cp1250.cue": cue_seed([4 * 2352], 'REM zażółć\r\nFILE "Część.bin" BINARY\r\nTRACK 01 MODE1/2352\r\n'
                                       'INDEX 01 00:00:00\r\n'.encode("cp1250")),
}
folder = os.path.join(ROOT, "cue")
os.makedirs(folder, exist_ok=True)
for name, data in SHEETS.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

# Dump-list seeds: a list as groups publish them (DOCTYPE with an external DTD,
# header, games and machines, a nodump rom, a disk), and the refused kinds.
LISTS = {
    "datafile.dat": b'<?xml version="1.0"?>\n<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" '
                    b'"http://www.logiqx.com/Dats/datafile.dtd">\n<datafile>\n  <header><name>Seed</name></header>\n'
                    b'  <game name="Gra &amp; Co (Europe)">\n    <description>Gra</description>\n'
                    b'    <rom name="Gra (Track 1).bin" size="3" crc="352441C2" md5="900150983cd24fb0d6963f7d28e17f72" '
                    b'sha1="a9993e364706816aba3e25717850c26c9cd0d89d"/>\n'
                    b'    <rom name="Gra.cue" size="0" md5="d41d8cd98f00b204e9800998ecf8427e"/>\n  </game>\n'
                    b'  <machine name="m"><rom name="x" size="3" crc="352441c2"/><rom name="n" size="1" status="nodump"/>'
                    b'<disk name="d" sha1="a9993e364706816aba3e25717850c26c9cd0d89d"/></machine>\n</datafile>\n',
    "entities.dat": b'<!DOCTYPE d [\n<!ENTITY a "aaaa">\n<!ENTITY b "&a;&a;&a;">\n]>\n<d><game name="&b;"/></d>\n',
    "no_size.dat": b'<datafile>\n<game name="g">\n<rom name="a" crc="00000000"/>\n</game>\n</datafile>\n',
    "bad_hex.dat": b'<datafile><game name="g"><rom name="a" size="1" sha1="xyz"/></game></datafile>',
    "truncated.dat": b'<datafile><game name="g"><rom name="a" size="1"',
}
folder = os.path.join(ROOT, "dump_list")
os.makedirs(folder, exist_ok=True)
for name, data in LISTS.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
