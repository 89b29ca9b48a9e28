#!/usr/bin/python3
"""Draws the patcher's artwork: the main window's picture (410 x 180, 24 bits),
the About picture (320 x 360, 32 bits) and the program icon (32 x 32 in 16
colours first, then 16 x 16 in 16 colours and 16, 32, 48 and 256 pixels in
true colour). Writes them into mendora3/win/art/ beside the resources.

Usage: /usr/bin/python3 tools/mendora3_artwork.py [OUTPUT_DIR]
Needs python3-pil and the DejaVu fonts (fonts-dejavu-core).
"""
import io
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SUPERSAMPLE = 4

# One palette for everything the patcher draws.
INK = (28, 36, 48)
INK_SOFT = (78, 88, 104)
BRAND = (24, 92, 140)        # deep blue of the logo
BRAND_LIGHT = (74, 152, 206)
ACCENT = (232, 134, 42)      # the orange patch
ACCENT_DARK = (186, 96, 20)
PANEL = (191, 191, 191)      # memo, check box and web label ground
GROUND_TOP = (234, 236, 240)
GROUND_BOTTOM = (214, 218, 225)
WHITE = (255, 255, 255)
GREEN = (46, 150, 72)
GREEN_DARK = (28, 110, 50)
RED = (206, 46, 46)
RED_DARK = (150, 24, 24)
BLUE = (40, 110, 200)
BLUE_DARK = (22, 70, 150)


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def font_condensed(size, bold=False):
    name = "DejaVuSansCondensed-Bold.ttf" if bold else "DejaVuSansCondensed.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def vertical_gradient(size, top, bottom):
    w, h = size
    img = Image.new("RGB", size)
    px = img.load()
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        for x in range(w):
            px[x, y] = c
    return img


# ---------------------------------------------------------------- icons
# Each icon is drawn large on a transparent canvas and scaled down, so its
# edges are smooth at 16 pixels.

def _canvas(size):
    s = size * SUPERSAMPLE
    return Image.new("RGBA", (s, s), (0, 0, 0, 0)), s


def _finish(img, size):
    return img.resize((size, size), Image.LANCZOS)


def icon_disc(size=16):
    """A compact disc seen from above: the image file."""
    img, s = _canvas(size)
    d = ImageDraw.Draw(img)
    m = s * 0.04
    d.ellipse([m, m, s - m, s - m], fill=(150, 160, 176), outline=INK_SOFT, width=int(s * 0.06))
    d.pieslice([m * 3, m * 3, s - m * 3, s - m * 3], 200, 290, fill=(214, 232, 246))
    d.pieslice([m * 3, m * 3, s - m * 3, s - m * 3], 20, 110, fill=(236, 222, 246))
    r = s * 0.2
    d.ellipse([s / 2 - r, s / 2 - r, s / 2 + r, s / 2 + r], fill=(226, 230, 236), outline=INK_SOFT, width=int(s * 0.05))
    r = s * 0.08
    d.ellipse([s / 2 - r, s / 2 - r, s / 2 + r, s / 2 + r], fill=(0, 0, 0, 0))
    return _finish(img, size)


def icon_patch(size=16):
    """A sheet with an orange patch across it: the VEQ file."""
    img, s = _canvas(size)
    d = ImageDraw.Draw(img)
    w = s * 0.06
    d.polygon([(s * 0.16, s * 0.06), (s * 0.62, s * 0.06), (s * 0.84, s * 0.28), (s * 0.84, s * 0.94),
               (s * 0.16, s * 0.94)], fill=WHITE, outline=INK_SOFT)
    d.line([(s * 0.16, s * 0.06), (s * 0.62, s * 0.06), (s * 0.84, s * 0.28), (s * 0.84, s * 0.94),
            (s * 0.16, s * 0.94), (s * 0.16, s * 0.06)], fill=INK_SOFT, width=int(w))
    d.polygon([(s * 0.62, s * 0.06), (s * 0.62, s * 0.28), (s * 0.84, s * 0.28)], fill=(210, 216, 224))
    for y in (0.40, 0.52):
        d.line([(s * 0.28, s * y), (s * 0.72, s * y)], fill=(160, 170, 184), width=int(w))
    # the patch: a rounded orange band laid across the sheet
    band = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    bd = ImageDraw.Draw(band)
    bd.rounded_rectangle([s * 0.02, s * 0.58, s * 0.98, s * 0.86], radius=s * 0.1, fill=ACCENT, outline=ACCENT_DARK,
                         width=int(w))
    bd.rounded_rectangle([s * 0.36, s * 0.62, s * 0.64, s * 0.82], radius=s * 0.05, fill=(248, 196, 140))
    band = band.rotate(-18, resample=Image.BICUBIC, center=(s / 2, s * 0.72))
    img.alpha_composite(band)
    return _finish(img, size)


def icon_floppy(size=16):
    """The open-file disk on the two small buttons."""
    img, s = _canvas(size)
    d = ImageDraw.Draw(img)
    w = int(s * 0.06)
    d.rounded_rectangle([s * 0.08, s * 0.08, s * 0.92, s * 0.92], radius=s * 0.08, fill=BRAND, outline=(16, 56, 90),
                        width=w)
    d.rectangle([s * 0.26, s * 0.08, s * 0.74, s * 0.38], fill=(214, 220, 228), outline=(16, 56, 90), width=w)
    d.rectangle([s * 0.56, s * 0.14, s * 0.66, s * 0.32], fill=(16, 56, 90))
    d.rounded_rectangle([s * 0.2, s * 0.52, s * 0.8, s * 0.92], radius=s * 0.04, fill=WHITE, outline=(16, 56, 90),
                        width=w)
    for y in (0.64, 0.76):
        d.line([(s * 0.3, s * y), (s * 0.7, s * y)], fill=(150, 160, 176), width=w)
    return _finish(img, size)


def _round_badge(size, fill, edge):
    img, s = _canvas(size)
    d = ImageDraw.Draw(img)
    m = s * 0.04
    d.ellipse([m, m, s - m, s - m], fill=fill, outline=edge, width=int(s * 0.06))
    hi = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    ImageDraw.Draw(hi).ellipse([s * 0.18, s * 0.1, s * 0.82, s * 0.55], fill=(255, 255, 255, 60))
    img.alpha_composite(hi)
    return img, d, s


def icon_tick(size=16):
    img, d, s = _round_badge(size, GREEN, GREEN_DARK)
    d.line([(s * 0.27, s * 0.52), (s * 0.44, s * 0.7), (s * 0.75, s * 0.33)], fill=WHITE, width=int(s * 0.13),
           joint="curve")
    return _finish(img, size)


def icon_info(size=16):
    img, d, s = _round_badge(size, BLUE, BLUE_DARK)
    r = s * 0.08
    d.ellipse([s / 2 - r, s * 0.2, s / 2 + r, s * 0.2 + 2 * r], fill=WHITE)
    d.rounded_rectangle([s * 0.43, s * 0.42, s * 0.57, s * 0.8], radius=s * 0.04, fill=WHITE)
    return _finish(img, size)


def icon_no_entry(size=16):
    img, d, s = _round_badge(size, RED, RED_DARK)
    d.rounded_rectangle([s * 0.2, s * 0.42, s * 0.8, s * 0.58], radius=s * 0.04, fill=WHITE)
    return _finish(img, size)


def logo_mark(size):
    """The program's mark: a disc in brand blue with an orange patch over its edge."""
    img, s = _canvas(size)
    d = ImageDraw.Draw(img)
    m = s * 0.03
    d.ellipse([m, m, s - m, s - m], fill=BRAND, outline=(14, 50, 80), width=max(1, int(s * 0.03)))
    # the disc's sheen
    sheen = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    sd = ImageDraw.Draw(sheen)
    sd.pieslice([m * 4, m * 4, s - m * 4, s - m * 4], 205, 265, fill=(150, 200, 236, 150))
    sd.pieslice([m * 4, m * 4, s - m * 4, s - m * 4], 25, 85, fill=(150, 200, 236, 110))
    img.alpha_composite(sheen)
    r = s * 0.17
    d.ellipse([s / 2 - r, s / 2 - r, s / 2 + r, s / 2 + r], fill=(226, 234, 242), outline=(14, 50, 80),
              width=max(1, int(s * 0.025)))
    r = s * 0.07
    d.ellipse([s / 2 - r, s / 2 - r, s / 2 + r, s / 2 + r], fill=(0, 0, 0, 0))
    band = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    bd = ImageDraw.Draw(band)
    bd.rounded_rectangle([s * 0.08, s * 0.6, s * 0.92, s * 0.84], radius=s * 0.09, fill=ACCENT, outline=ACCENT_DARK,
                         width=max(1, int(s * 0.03)))
    bd.rounded_rectangle([s * 0.38, s * 0.64, s * 0.62, s * 0.8], radius=s * 0.04, fill=(250, 204, 150))
    for x in (0.2, 0.28, 0.72, 0.8):
        bd.ellipse([s * x - s * 0.018, s * 0.72 - s * 0.018, s * x + s * 0.018, s * 0.72 + s * 0.018],
                   fill=ACCENT_DARK)
    band = band.rotate(24, resample=Image.BICUBIC, center=(s / 2, s * 0.72))
    img.alpha_composite(band)
    return _finish(img, size)


# ---------------------------------------------------------------- drawing helpers

def text_centered(draw, box, text, fnt, fill):
    left, top, right, bottom = box
    x0, y0, x1, y1 = draw.textbbox((0, 0), text, font=fnt)
    x = left + (right - left - (x1 - x0)) / 2 - x0
    y = top + (bottom - top - (y1 - y0)) / 2 - y0
    draw.text((x, y), text, font=fnt, fill=fill)


def text_left_middle(draw, x, box_top, box_bottom, text, fnt, fill):
    x0, y0, x1, y1 = draw.textbbox((0, 0), text, font=fnt)
    y = box_top + (box_bottom - box_top - (y1 - y0)) / 2 - y0
    draw.text((x - x0, y), text, font=fnt, fill=fill)
    return x1 - x0


def soft_button(img, box, radius=4):
    """A raised, rounded plate under a flat button: light top, soft shadow."""
    left, top, right, bottom = box
    w, h = right - left, bottom - top
    plate = vertical_gradient((w, h), (252, 252, 253), (226, 229, 235))
    mask = Image.new("L", (w * SUPERSAMPLE, h * SUPERSAMPLE), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w * SUPERSAMPLE - 1, h * SUPERSAMPLE - 1],
                                           radius=radius * SUPERSAMPLE, fill=255)
    mask = mask.resize((w, h), Image.LANCZOS)
    shadow = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle([left + 1, top + 2, right, bottom + 1], radius=radius,
                                             fill=(40, 50, 70, 40))
    base = img.convert("RGBA")
    base.alpha_composite(shadow)
    base.paste(plate, (left, top), mask)
    d = ImageDraw.Draw(base)
    d.rounded_rectangle([left, top, right - 1, bottom - 1], radius=radius, outline=(150, 158, 172))
    img.paste(base.convert("RGB"))


def etched_frame(draw, box, caption, fnt, ground):
    left, top, right, bottom = box
    draw.rounded_rectangle([left + 1, top + 1, right, bottom], radius=5, outline=WHITE)
    draw.rounded_rectangle([left, top, right - 1, bottom - 1], radius=5, outline=(150, 158, 172))
    x0, y0, x1, y1 = draw.textbbox((0, 0), caption, font=fnt)
    tx = left + 12
    draw.rectangle([tx - 4, top - 2, tx + (x1 - x0) + 4, top + 2], fill=ground)
    draw.text((tx - x0, top - (y1 - y0) / 2 - y0 - 1), caption, font=fnt, fill=BRAND)


def paste_icon(img, icon, x, y):
    base = img.convert("RGBA")
    base.alpha_composite(icon, (x, y))
    img.paste(base.convert("RGB"))


# ---------------------------------------------------------------- main window picture
# Control bounds it is drawn around (client pixels):
#   edtImage 112,48,241,21   edtVEQ 112,89,241,21
#   btnImage 358,48,23,22    btnVEQ 358,89,23,22
#   btnApply 15,126,127,25   btnAbout 150,126,112,25   btnClose 270,126,122,25
#   cbUndo 15,159,161,17 (grey 191 ground); the memo starts at y 180.

def main_art():
    w, h = 410, 180
    img = vertical_gradient((w, h), GROUND_TOP, GROUND_BOTTOM)
    d = ImageDraw.Draw(img)

    # A thin brand line along the top edge.
    d.rectangle([0, 0, w, 2], fill=BRAND)
    d.rectangle([0, 3, w, 3], fill=BRAND_LIGHT)

    # Logo with name and version, top right.
    mark = logo_mark(30)
    paste_icon(img, mark, 262, 6)
    d = ImageDraw.Draw(img)
    d.text((297, 5), "Mendora", font=font(19, bold=True), fill=BRAND)
    d.text((298, 26), "v3.0PL", font=font(9, bold=True), fill=ACCENT_DARK)
    d.text((336, 26), "łatki VEQ", font=font(9), fill=INK_SOFT)
    d.text((12, 10), "Łatanie obrazów płyt CD i DVD", font=font(10), fill=INK_SOFT)

    # The file area.
    ground = img.getpixel((200, 40))
    etched_frame(d, (6, 40, 404, 118), "Wybór Plików", font(10, bold=True), ground)

    paste_icon(img, icon_disc(16), 20, 50)
    paste_icon(img, icon_patch(16), 20, 91)
    d = ImageDraw.Draw(img)
    text_left_middle(d, 42, 48, 69, "Obraz", font(12, bold=True), INK)
    text_left_middle(d, 42, 89, 110, "Łatka", font(12, bold=True), INK)

    # Plates with the disk icon under the two small buttons.
    for top in (48, 89):
        soft_button(img, (358, top, 381, top + 22), radius=3)
        paste_icon(img, icon_floppy(16), 362, top + 3)

    # The three large buttons.
    rows = [((15, 126, 142, 151), icon_tick(16), "Zapisz"),
            ((150, 126, 262, 151), icon_info(16), "O Programie"),
            ((270, 126, 392, 151), icon_no_entry(16), "Wyjdź")]
    label_font = font(11, bold=True)
    for (left, top, right, bottom), icon, label in rows:
        soft_button(img, (left, top, right, bottom), radius=4)
        d = ImageDraw.Draw(img)
        x0, _, x1, _ = d.textbbox((0, 0), label, font=label_font)
        total = 16 + 6 + (x1 - x0)
        x = left + (right - left - total) // 2
        paste_icon(img, icon, x, top + 5)
        d = ImageDraw.Draw(img)
        text_left_middle(d, x + 22, top, bottom - 1, label, label_font, INK)

    # The grey band the undo box sits on, running into the panel below.
    d = ImageDraw.Draw(img)
    d.rectangle([0, 156, w, h], fill=PANEL)
    d.line([0, 155, w, 155], fill=(160, 166, 176))
    d.line([0, 156, w, 156], fill=(214, 214, 214))
    d.text((226, 162), "VEQ 1.0 · 2.0 · 3.0", font=font_condensed(10), fill=(92, 96, 104))
    text_w = d.textbbox((0, 0), "VEQ 1.0 · 2.0 · 3.0", font=font_condensed(10))[2]
    d.text((226 + text_w + 8, 162), "cofanie zmian", font=font_condensed(10), fill=(92, 96, 104))
    return img


# ---------------------------------------------------------------- About picture
# lblWeb lies at 88,166,144,16 with an opaque grey 191 ground: centred on the
# grey card (60 to 260), whose middle is the picture's.

def about_art():
    w, h = 320, 360
    img = vertical_gradient((w, h), (22, 70, 112), (12, 40, 66))
    d = ImageDraw.Draw(img)

    # Soft rings behind the mark.
    rings = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    rd = ImageDraw.Draw(rings)
    for r, a in ((118, 18), (96, 22), (74, 28)):
        rd.ellipse([160 - r, 70 - r, 160 + r, 70 + r], outline=(150, 200, 236, a), width=2)
    base = img.convert("RGBA")
    base.alpha_composite(rings)
    base.alpha_composite(logo_mark(84), (118, 16))
    img = base.convert("RGB")
    d = ImageDraw.Draw(img)

    text_centered(d, (0, 104, w, 130), "Mendora", font(26, bold=True), WHITE)
    text_centered(d, (0, 131, w, 147), "v3.0PL  ·  łatki VEQ do obrazów CD i DVD", font(10), (200, 222, 240))

    # The grey card that carries the web label.
    d.rounded_rectangle([60, 152, 260, 196], radius=6, fill=PANEL, outline=(230, 230, 230))
    text_centered(d, (60, 153, 260, 166), "Odwiedź naszą stronę:", font(9), (70, 74, 82))
    text_centered(d, (60, 182, 260, 195), "nowe wersje i opis formatu", font(8), (90, 94, 102))

    lines = [
        ("Zapisuje łatki VEQ 1.0, 2.0 i 3.0", True),
        ("wprost do pliku obrazu.", False),
        ("Sprawdza rozmiar i blok kontrolny obrazu,", False),
        ("a łatki 3.0 z danymi cofania", False),
        ("potrafi też odwrócić.", False),
    ]
    y = 212
    for text, strong in lines:
        text_centered(d, (0, y, w, y + 14), text, font(10, bold=strong), (226, 236, 246) if strong else (186, 206, 224))
        y += 16

    d.line([40, 300, 280, 300], fill=(60, 110, 150))
    # The one licence of the kit, as LICENSE.txt and the version resources state it.
    text_centered(d, (0, 304, w, 317), "© 2026 The Mendora and Recoda developers", font(8), (170, 192, 212))
    text_centered(d, (0, 315, w, 328), "Licencja MIT (LICENSE.txt)", font(8), (170, 192, 212))
    text_centered(d, (0, 330, w, 346), "Kliknij obrazek, aby zamknąć", font(9, bold=True), ACCENT)
    return img


# ---------------------------------------------------------------- program icon

def icon_image(size):
    return logo_mark(size)


def _dib_4bpp(img):
    """A 4-bit icon image: BITMAPINFOHEADER, 16-colour palette, XOR and AND masks."""
    size = img.size[0]
    alpha = img.getchannel("A")
    rgb = Image.new("RGB", img.size, (0, 0, 0))
    rgb.paste(img.convert("RGB"), mask=alpha.point(lambda a: 255 if a >= 128 else 0))
    pal_img = rgb.quantize(colors=15, method=Image.MEDIANCUT)
    palette = pal_img.getpalette()[:15 * 3]
    # Index 0 is black and stands for transparent pixels (the AND mask hides them).
    colours = [(0, 0, 0)] + [tuple(palette[i * 3:i * 3 + 3]) for i in range(15)]
    idx = pal_img.load()
    a = alpha.load()
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    pal = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in colours)
    xor_row = ((size * 4 + 31) // 32) * 4
    and_row = ((size + 31) // 32) * 4
    xor = bytearray()
    andm = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(xor_row)
        mrow = bytearray(and_row)
        for x in range(size):
            v = 0 if a[x, y] < 128 else idx[x, y] + 1
            row[x // 2] |= v << (4 if x % 2 == 0 else 0)
            if a[x, y] < 128:
                mrow[x // 8] |= 0x80 >> (x % 8)
        xor += row
        andm += mrow
    return header + pal + bytes(xor) + bytes(andm), 16, 4


def _dib_32bpp(img):
    size = img.size[0]
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    px = img.load()
    xor = bytearray()
    and_row = ((size + 31) // 32) * 4
    andm = bytearray()
    for y in range(size - 1, -1, -1):
        mrow = bytearray(and_row)
        for x in range(size):
            r, g, b, a = px[x, y]
            xor += bytes((b, g, r, a))
            if a == 0:
                mrow[x // 8] |= 0x80 >> (x % 8)
        andm += mrow
    return header + bytes(xor) + bytes(andm), 0, 32


def _png(img):
    buf = io.BytesIO()
    img.save(buf, format="PNG")
    return buf.getvalue(), 0, 32


def write_ico(path):
    # The 32 x 32 16-colour image comes first: it is the one the shell shows
    # for registered patch files.
    entries = [(32, _dib_4bpp(icon_image(32))), (16, _dib_4bpp(icon_image(16))),
               (16, _dib_32bpp(icon_image(16))), (32, _dib_32bpp(icon_image(32))),
               (48, _dib_32bpp(icon_image(48))), (256, _png(icon_image(256)))]
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    blobs = []
    for size, (data, colours, bpp) in entries:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
        blobs.append(data)
    for b in blobs:
        out += b
    with open(path, "wb") as f:
        f.write(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "mendora3", "win", "art")
    os.makedirs(out_dir, exist_ok=True)
    main_art().save(os.path.join(out_dir, "main_art.bmp"))
    about = about_art().convert("RGBA")
    about.save(os.path.join(out_dir, "about_art.bmp"))
    write_ico(os.path.join(out_dir, "mendora3.ico"))
    # Previews for looking at the artwork without building.
    if os.environ.get("MENDORA3_ART_PREVIEW"):
        main_art().save(os.path.join(out_dir, "main_art_preview.png"))
        about_art().save(os.path.join(out_dir, "about_art_preview.png"))
        icon_image(256).save(os.path.join(out_dir, "icon_preview.png"))


if __name__ == "__main__":
    main()
