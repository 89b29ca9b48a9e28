"""Builds VEQ patch files for tests, benchmarks and the demo, byte by byte."""

import struct


def common_start(method, description=b"patch"):
    d = description[:50].ljust(50, b"\0")
    return b"VEQ" + b"\x13\x37" + bytes([method]) + d


def records(recs, offset_size, with_undo):
    """recs: list of (offset, data) or (offset, data, undo)."""
    out = bytearray()
    fmt = "<I" if offset_size == 4 else "<q"
    for r in recs:
        offset, data = r[0], bytes(r[1])
        out += struct.pack(fmt, offset) + bytes([len(data)]) + data
        if with_undo:
            undo = bytes(r[2]) if len(r) > 2 else b"\0" * len(data)
            out += undo
    return bytes(out)


def diz(text, length_size):
    fmt = "<I" if length_size == 4 else "<H"
    return b"<" * 18 + text + b">" * 13 + b"DIZ" + struct.pack(fmt, len(text))


def veq1(recs, description=b"v1 patch"):
    return common_start(0, description) + records(recs, 4, False)


def veq2(recs, image_size=0, block=b"\0" * 1024, diz_text=None, description=b"v2 patch"):
    out = common_start(1, description) + struct.pack("<I", image_size) + block + records(recs, 4, False)
    return out + (diz(diz_text, 4) if diz_text is not None else b"")


def veq3(recs, image_type=0, block_check=0, undo_flag=0, block=b"\0" * 1024, diz_text=None,
         description=b"v3 patch", records_with_undo=None):
    if records_with_undo is None:
        records_with_undo = undo_flag == 1
    out = common_start(2, description) + bytes([image_type, block_check, undo_flag, 0])
    if block_check:
        out += block
    out += records(recs, 8, records_with_undo)
    return out + (diz(diz_text, 2) if diz_text is not None else b"")
