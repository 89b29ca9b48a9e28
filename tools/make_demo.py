#!/usr/bin/python3
"""Makes the demo folder that ./run.sh opens: a small raw Mode 1 CD image and a
VEQ 3.0 patch with undo data that rewrites text in some of its sectors, so that
patching leaves sectors whose EDC/ECC the regenerator has to rebuild.

Usage: tools/make_demo.py FOLDER
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
import rawsector  # noqa: E402
import veq_fixture as veq  # noqa: E402

SECTORS = 400
TEXT_SECTORS = [170, 171, 203, 260, 261, 262, 333, 398]  # sectors whose text the patch changes


def user_text(n):
    line = f"Sector {n}: THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. ".encode()
    return (line * (2048 // len(line) + 1))[:2048]


def make_image():
    image = bytearray()
    for n in range(150, 150 + SECTORS):
        s = rawsector.sector(rawsector.MODE1, n, codes=False)
        s[16:2064] = user_text(n)
        image += rawsector.fix_codes(s, rawsector.MODE1)
    return bytes(image)


def make_patch(image):
    records = []
    for n in TEXT_SECTORS:
        at = (n - 150) * rawsector.SIZE + 16
        old = image[at:at + 2048]
        new = old.replace(b"THE QUICK BROWN FOX", "SZYBKI BRĄZOWY LIS ".encode("cp1250")[:19])
        for start in range(0, 2048, 255):  # records hold at most 255 bytes
            chunk_new, chunk_old = new[start:start + 255], old[start:start + 255]
            if chunk_new != chunk_old:
                records.append((at + start, chunk_new, chunk_old))
    block = image[37664:37664 + 1024]
    return veq.veq3(records, block_check=1, undo_flag=1, block=block,
                    description="Demo: tłumaczenie tekstów".encode("cp1250"),
                    diz_text="Demo patch for the disc image kit.\r\nApply it, then rebuild the sector codes.".encode())


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    image = make_image()
    with open(os.path.join(folder, "demo.bin"), "wb") as f:
        f.write(image)
    with open(os.path.join(folder, "demo.veq"), "wb") as f:
        f.write(make_patch(image))


if __name__ == "__main__":
    main()
