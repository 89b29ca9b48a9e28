#!/usr/bin/python3
"""Draws the pictures of the regenerator window program and writes them into
recoda/win/res/: the skin (320 x 307, 256 colours), the row-image strip
(48 x 16, 256 colours, magenta background), the four icons and the pointing-hand
cursor. The generated files are committed, so the build needs no image tools.

Usage: tools/recoda_art.py [output folder]
Needs python3-pil and fonts-dejavu.
"""
import math
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
VERSION = "1.41"
SS = 8  # supersampling factor for the small pictures


def font(name, size):
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


# ---------------------------------------------------------------- skin

def draw_disc(img, cx, cy, r, hole):
    """A silver disc with a soft rainbow sheen, drawn straight into img."""
    big = r * 2 * 4
    disc = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    px = disc.load()
    c = big / 2
    for y in range(big):
        for x in range(big):
            dx, dy = x + 0.5 - c, y + 0.5 - c
            d = math.hypot(dx, dy) / 4
            if d > r or d < hole:
                continue
            ang = math.atan2(dy, dx)
            base = 214 + 22 * math.cos(2 * ang + 0.6)
            sheen = max(0.0, math.cos(2 * (ang - 0.9))) ** 6
            col = [base, base + 3, base + 10]
            rainbow = (
                (255, 170, 200), (255, 230, 150), (170, 240, 190), (150, 200, 255))
            k = (d / r) * 3.0
            i = int(k) % 4
            t = k - int(k)
            rc = lerp(rainbow[i], rainbow[(i + 1) % 4], t)
            col = [col[j] * (1 - 0.55 * sheen) + rc[j] * 0.55 * sheen for j in range(3)]
            if d < hole + 6:
                col = [c2 * 0.93 + 255 * 0.07 for c2 in col]  # clamping ring
            if abs(d - r) < 1.2 or abs(d - hole) < 1.0:
                col = [c2 * 0.72 for c2 in col]
            px[x, y] = tuple(int(min(255, v)) for v in col) + (255,)
    disc = disc.resize((r * 2, r * 2), Image.LANCZOS)
    img.alpha_composite(disc, (cx - r, cy - r))


def make_skin():
    w, h = 320, 307
    img = Image.new("RGBA", (w, h))
    px = img.load()
    top, bottom = (226, 238, 250), (196, 217, 240)
    for y in range(h):
        base = lerp(top, bottom, y / (h - 1))
        if y % 2:  # the fine stripes
            base = tuple(max(0, v - 7) for v in base)
        for x in range(w):
            px[x, y] = base + (255,)

    # A band behind the title, fading to the right.
    band = Image.new("RGBA", (w, 52), (0, 0, 0, 0))
    bp = band.load()
    for y in range(52):
        for x in range(w):
            a = int(70 * (1 - x / w) * (1 - abs(y - 24) / 30))
            if a > 0:
                bp[x, y] = (255, 255, 255, a)
    img.alpha_composite(band)

    draw_disc(img, 290, 12, 42, 7)

    d = ImageDraw.Draw(img)
    title = font("DejaVuSans-Bold.ttf", 31)
    ver = font("DejaVuSans-BoldOblique.ttf", 15)
    sub = font("DejaVuSans.ttf", 9)
    # Shadow, highlight and letters of the program's name.
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).text((13, 6), "Recoda", font=title, fill=(20, 40, 90, 120))
    img.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(1.6)))
    d.text((11, 3), "Recoda", font=title, fill=(255, 255, 255, 255))
    d.text((10, 2), "Recoda", font=title, fill=(18, 52, 120, 255))
    tw = d.textlength("Recoda", font=title)
    d.text((14 + tw, 17), VERSION, font=ver, fill=(214, 110, 24, 255))
    d.text((12, 38), "EDC / ECC sector regenerator", font=sub, fill=(62, 92, 140, 255))

    # Thin rules framing the work area.
    for y, col in ((52, (150, 180, 215)), (53, (245, 250, 255))):
        d.line((8, y, 236, y), fill=col + (255,))  # stops short of the disc
    for y, col in ((283, (150, 180, 215)), (284, (245, 250, 255))):
        d.line((8, y, w - 9, y), fill=col + (255,))

    pal = img.convert("RGB").quantize(colors=256, method=Image.MEDIANCUT, dither=Image.NONE)
    return pal


# ---------------------------------------------------------------- row balls

def ball_pixels(base, size=16):
    """One shaded ball with a hard edge (no blending into the magenta key)."""
    cx = cy = 7.5
    r = 6.6
    out = []
    hi = (255, 255, 255)
    dark = tuple(int(v * 0.45) for v in base)
    for y in range(size):
        row = []
        for x in range(size):
            cover = 0
            for sy in range(4):
                for sx in range(4):
                    if math.hypot(x + (sx + 0.5) / 4 - cx - 0.5, y + (sy + 0.5) / 4 - cy - 0.5) <= r:
                        cover += 1
            if cover < 8:
                row.append(None)
                continue
            dx, dy = x - cx, y - cy
            dist = math.hypot(dx, dy) / r
            lx, ly = x - (cx - 2.2), y - (cy - 2.4)
            highlight = max(0.0, 1 - math.hypot(lx, ly) / 3.2)
            shade = 1.0 - 0.55 * max(0.0, (dx + dy) / (2 * r) + 0.15)
            col = tuple(min(255, int(v * shade)) for v in base)
            col = lerp(col, hi, highlight * 0.85)
            if dist > 0.86:
                col = lerp(col, dark, 0.75)
            row.append(col)
        out.append(row)
    return out


def make_row_images():
    img = Image.new("RGB", (48, 16), (255, 0, 255))
    px = img.load()
    colours = [(222, 34, 30), (38, 170, 52), (246, 146, 22)]  # red, green, orange
    for i, c in enumerate(colours):
        for y, row in enumerate(ball_pixels(c)):
            for x, col in enumerate(row):
                if col is not None:
                    px[i * 16 + x, y] = col
    pal = img.quantize(colors=256, method=Image.MEDIANCUT, dither=Image.NONE)
    # Make sure the key stays exact magenta after quantising.
    rgb = pal.convert("RGB")
    assert rgb.getpixel((0, 0)) == (255, 0, 255)
    return pal


# ---------------------------------------------------------------- icons

def canvas(n=256):
    return Image.new("RGBA", (n, n), (0, 0, 0, 0))


def icon_program():
    im = canvas()
    draw_disc(im, 118, 118, 108, 20)
    d = ImageDraw.Draw(im)
    # A firm rim so the silver disc still reads at 16 x 16 on a light desktop.
    d.ellipse((10, 10, 226, 226), outline=(96, 108, 128, 255), width=9)
    d.ellipse((92, 92, 144, 144), outline=(96, 108, 128, 255), width=7)
    # A green "renew" badge: two arrows on a circle.
    badge = canvas()
    bd = ImageDraw.Draw(badge)
    bd.ellipse((128, 128, 252, 252), fill=(34, 150, 58, 255), outline=(14, 84, 28, 255), width=8)
    bd.arc((156, 156, 224, 224), 200, 340, fill=(255, 255, 255, 255), width=14)
    bd.arc((156, 156, 224, 224), 20, 160, fill=(255, 255, 255, 255), width=14)
    bd.polygon([(212, 150), (236, 178), (204, 182)], fill=(255, 255, 255, 255))
    bd.polygon([(168, 230), (144, 202), (176, 198)], fill=(255, 255, 255, 255))
    im.alpha_composite(badge)
    del d
    return im


def icon_folder():
    im = canvas()
    d = ImageDraw.Draw(im)
    back, front, edge = (232, 178, 48, 255), (252, 212, 92, 255), (150, 102, 10, 255)
    d.rounded_rectangle((16, 40, 110, 90), 14, fill=back, outline=edge, width=8)
    d.rounded_rectangle((16, 64, 240, 216), 16, fill=back, outline=edge, width=8)
    d.polygon([(44, 104), (250, 104), (226, 216), (20, 216)], fill=front)
    d.line([(44, 104), (250, 104), (226, 216), (20, 216), (44, 104)], fill=edge, width=8, joint="curve")
    d.line([(52, 118), (236, 118)], fill=(255, 236, 170, 255), width=6)
    return im


def icon_question():
    im = canvas()
    d = ImageDraw.Draw(im)
    d.ellipse((12, 12, 244, 244), fill=(30, 92, 190, 255), outline=(12, 44, 110, 255), width=10)
    d.ellipse((40, 26, 216, 130), fill=(88, 146, 230, 255))
    f = font("DejaVuSans-Bold.ttf", 190)
    d.text((128, 136), "?", font=f, fill=(255, 255, 255, 255), anchor="mm")
    return im


def icon_tools():
    im = canvas()
    d = ImageDraw.Draw(im)
    # Screwdriver, lower left to upper right.
    blade = [(150, 96), (168, 114), (226, 38), (218, 30)]
    d.polygon(blade, fill=(150, 156, 166, 255), outline=(70, 74, 82, 255))
    d.line([(160, 106), (52, 214)], fill=(70, 20, 16, 255), width=58)
    d.line([(160, 106), (52, 214)], fill=(204, 52, 36, 255), width=44)
    d.line([(150, 104), (60, 194)], fill=(240, 120, 100, 255), width=10)
    # Wrench across it.
    steel, dark = (196, 202, 212, 255), (70, 76, 88, 255)
    d.line([(64, 64), (200, 200)], fill=dark, width=50)
    d.line([(64, 64), (200, 200)], fill=steel, width=36)
    for (cx, cy, gap) in ((58, 58, 225), (206, 206, 45)):
        d.ellipse((cx - 50, cy - 50, cx + 50, cy + 50), fill=dark)
        d.ellipse((cx - 40, cy - 40, cx + 40, cy + 40), fill=steel)
        a = math.radians(gap)
        ox, oy = cx + 46 * math.cos(a), cy + 46 * math.sin(a)
        d.ellipse((ox - 26, oy - 26, ox + 26, oy + 26), fill=(0, 0, 0, 0))
    d.line([(82, 74), (192, 184)], fill=(236, 240, 246, 255), width=8)
    return im


def scale(im, n):
    return im.resize((n, n), Image.LANCZOS)


def dib_entry(im):
    """32-bit BGRA DIB with its AND mask, as an icon or cursor image."""
    w, h = im.size
    px = im.load()
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = px[x, y]
            colour += bytes((b, g, r, a))
    stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            if px[x, y][3] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(colour) + bytes(mask)


def write_icon_file(path, images, kind=1, hotspot=(0, 0)):
    entries = [dib_entry(im) for im in images]
    out = bytearray(struct.pack("<HHH", 0, kind, len(images)))
    offset = 6 + 16 * len(images)
    for im, data in zip(images, entries):
        w, h = im.size
        planes, bits = (1, 32) if kind == 1 else hotspot
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, planes, bits, len(data), offset)
        offset += len(data)
    for data in entries:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def crisp(im, n):
    """Downscale for a small size and firm up the alpha so edges stay sharp."""
    s = scale(im, n)
    px = s.load()
    for y in range(n):
        for x in range(n):
            r, g, b, a = px[x, y]
            a = 0 if a < 40 else (255 if a > 215 else a)
            px[x, y] = (r, g, b, a)
    return s


def make_icon(path, im, sizes):
    write_icon_file(path, [crisp(im, n) for n in sizes])


# ---------------------------------------------------------------- cursor

def hand_cursor():
    """A white pointing hand with a black outline, fingertip at (9, 1)."""
    k = SS
    im = Image.new("RGBA", (32 * k, 32 * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)

    def shape(grow, fill):
        g = grow * k

        def rr(x0, y0, x1, y1, rad):
            d.rounded_rectangle((x0 * k - g, y0 * k - g, x1 * k + g, y1 * k + g), rad * k + g, fill=fill)
        rr(7, 0.5, 11.5, 17, 2.2)          # index finger
        rr(11, 8, 15.5, 18, 2.2)           # middle finger
        rr(15, 9, 19.5, 19, 2.2)           # ring finger
        rr(19, 10.5, 23, 20, 2.0)          # little finger
        rr(7, 14, 23, 27, 4)               # palm
        d.polygon([(7 * k - g, 16 * k), (1.5 * k - g, 13.5 * k - g), (0.5 * k - g, 16 * k),
                   (6 * k, 24 * k + g), (9 * k, 24 * k + g)], fill=fill)  # thumb
        rr(9, 25, 21, 30, 1.5)             # wrist
    shape(1.1, (0, 0, 0, 255))
    shape(0.0, (255, 255, 255, 255))
    # Knuckle creases.
    for x0 in (11.2, 15.2, 19.2):
        d.line((x0 * k, 13.5 * k, x0 * k, 17.5 * k), fill=(0, 0, 0, 255), width=int(0.9 * k))
    small = im.resize((32, 32), Image.LANCZOS)
    px = small.load()
    for y in range(32):
        for x in range(32):
            r, g, b, a = px[x, y]
            if a < 96:
                px[x, y] = (0, 0, 0, 0)
            else:
                lum = 255 if (r + g + b) / 3 > 150 else 0
                px[x, y] = (lum, lum, lum, 255)
    return small


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "recoda", "win", "res")
    os.makedirs(out, exist_ok=True)
    make_skin().save(os.path.join(out, "skin.bmp"))
    make_row_images().save(os.path.join(out, "rows.bmp"))
    make_icon(os.path.join(out, "recoda.ico"), icon_program(), (16, 24, 32, 48))
    make_icon(os.path.join(out, "browse.ico"), icon_folder(), (16, 32))
    make_icon(os.path.join(out, "about.ico"), icon_question(), (16, 32))
    make_icon(os.path.join(out, "tools.ico"), icon_tools(), (16, 32))
    write_icon_file(os.path.join(out, "hand.cur"), [hand_cursor()], kind=2, hotspot=(9, 1))


if __name__ == "__main__":
    main()
