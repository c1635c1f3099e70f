#!/usr/bin/env python3
"""Draws the images built into the program and writes them as a C++ source.

The table holds 17 entries: 0 a plain white square, 1 to 14 the particle
shapes (pixel, disk, square, line, star, circle, ring, sphere, flare, spark,
explosion, cloud, smoke, snow), 15 the default font page (256 x 128) and 16
the start-up image (512 x 384). All are PNG files: the shapes and the font
are white with the shape in the alpha channel.

Run it from anywhere; it rewrites src/graphics/EmbeddedImages_Data.cpp.
Only the standard library is used, so the output is the same on every
machine with the same zlib.
"""

import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import font5x7  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUTPUT = os.path.join(ROOT, "src", "graphics", "EmbeddedImages_Data.cpp")

SHAPE = 64
FONT_W, FONT_H = 256, 128
FONT_FIRST, FONT_LAST = 32, 136
CELL_W, CELL_H = 8, 12      # one glyph per cell, 32 cells a row
GLYPH_W = 6                 # 5 columns of ink and one of spacing
GLYPH_TOP = 2               # cap height starts two rows into the cell
SPLASH_W, SPLASH_H = 512, 384


# ---- PNG -------------------------------------------------------------------

def png_chunk(tag, body):
    return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)


def png(width, height, rows, colour_type):
    """rows: bytes per row (already packed); colour type 4 grey+alpha, 2 RGB."""
    channels = {2: 3, 4: 2, 6: 4}[colour_type]
    raw = bytearray()
    for row in rows:
        assert len(row) == width * channels
        # Sub filter: each byte minus the one a pixel to the left.
        raw.append(1)
        for i, b in enumerate(row):
            raw.append((b - (row[i - channels] if i >= channels else 0)) & 0xFF)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def alpha_png(width, height, coverage):
    """coverage(x, y) -> 0..1 at pixel centres; white pixels with that alpha."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            a = max(0.0, min(1.0, coverage(x, y)))
            row += bytes((255, int(a * 255 + 0.5)))
        rows.append(row)
    return png(width, height, rows, 4)


def supersample(inside, n=4):
    """Turns a point test (fx, fy in pixel units) into pixel coverage."""
    def cov(x, y):
        hits = 0
        for sy in range(n):
            for sx in range(n):
                if inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n):
                    hits += 1
        return hits / (n * n)
    return cov


# ---- deterministic noise ---------------------------------------------------

def hash2(ix, iy, seed):
    h = (ix * 374761393 + iy * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def value_noise(x, y, seed):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    a, b = hash2(ix, iy, seed), hash2(ix + 1, iy, seed)
    c, d = hash2(ix, iy + 1, seed), hash2(ix + 1, iy + 1, seed)
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy


def fractal(x, y, seed, octaves=4):
    total, amp, freq, norm = 0.0, 1.0, 1.0, 0.0
    for _ in range(octaves):
        total += amp * value_noise(x * freq, y * freq, seed)
        norm += amp
        amp *= 0.5
        freq *= 2.0
    return total / norm


# ---- particle shapes -------------------------------------------------------

C = SHAPE / 2.0


def polar(fx, fy):
    dx, dy = fx - C, fy - C
    return math.hypot(dx, dy), math.atan2(dy, dx)


def smooth_edge(d, r, soft=1.0):
    return max(0.0, min(1.0, (r - d) / soft + 0.5))


def shape_plain(x, y):
    return 1.0


def shape_pixel(x, y):
    d, _ = polar(x + 0.5, y + 0.5)
    return smooth_edge(d, 3.0)


def shape_disk(x, y):
    d, _ = polar(x + 0.5, y + 0.5)
    return smooth_edge(d, 30.0)


def shape_square(x, y):
    return 1.0 if 2 <= x < SHAPE - 2 and 2 <= y < SHAPE - 2 else 0.0


def shape_line(x, y):
    dy = abs(y + 0.5 - C)
    taper = min(1.0, min(x + 0.5, SHAPE - x - 0.5) / 6.0)
    return smooth_edge(dy, 3.0) * taper


def star_inside(fx, fy):
    d, a = polar(fx, fy)
    # Five points, the first straight up.
    a = (a + math.pi / 2) % (2 * math.pi / 5)
    a = abs(a - math.pi / 5) / (math.pi / 5)  # 0 at a valley, 1 at a point
    outer, inner = 30.0, 12.0
    return d <= inner + (outer - inner) * a ** 1.5


def shape_circle(x, y):
    d, _ = polar(x + 0.5, y + 0.5)
    return smooth_edge(abs(d - 28.0), 2.0)


def shape_ring(x, y):
    d, _ = polar(x + 0.5, y + 0.5)
    return math.exp(-((d - 22.0) / 5.0) ** 2)


def shape_sphere(x, y):
    d, _ = polar(x + 0.5, y + 0.5)
    t = max(0.0, 1.0 - d / 30.0)
    return math.sqrt(t) * smooth_edge(d, 30.0)


def shape_flare(x, y):
    d, _ = polar(x + 0.5, y + 0.5)
    dx, dy = abs(x + 0.5 - C), abs(y + 0.5 - C)
    core = math.exp(-(d / 7.0) ** 2)
    halo = 0.35 * max(0.0, 1.0 - d / 31.0) ** 2
    rays = 0.8 * (math.exp(-(dy / 1.2) ** 2) + math.exp(-(dx / 1.2) ** 2)) * max(0.0, 1.0 - d / 31.0)
    return core + halo + rays


def shape_spark(x, y):
    d, a = polar(x + 0.5, y + 0.5)
    arms = abs(math.cos(2 * a)) ** 24
    return (math.exp(-(d / 3.0) ** 2) + arms * max(0.0, 1.0 - d / 30.0) ** 1.5)


def shape_explosion(x, y):
    d, a = polar(x + 0.5, y + 0.5)
    edge = 20.0 + 9.0 * fractal(math.cos(a) * 2 + 4, math.sin(a) * 2 + 4, 11, 3)
    inner = fractal((x + 0.5) / 8.0, (y + 0.5) / 8.0, 12)
    return smooth_edge(d, edge, 3.0) * (0.55 + 0.45 * inner)


def shape_cloud(x, y):
    d, _ = polar(x + 0.5, y + 0.5)
    n = fractal((x + 0.5) / 12.0, (y + 0.5) / 12.0, 21)
    fall = max(0.0, 1.0 - d / 31.0)
    return max(0.0, (n - 0.25) * 1.6) * fall ** 0.7


def shape_smoke(x, y):
    d, _ = polar(x + 0.5, y + 0.5)
    n = fractal((x + 0.5) / 16.0, (y + 0.5) / 16.0, 31)
    fall = max(0.0, 1.0 - d / 31.0)
    return 0.7 * n * fall ** 1.2


def snow_inside(fx, fy):
    d, a = polar(fx, fy)
    if d > 29.0:
        return False
    for k in range(6):
        arm = k * math.pi / 3
        dx, dy = math.cos(arm), math.sin(arm)
        px, py = fx - C, fy - C
        along = px * dx + py * dy
        across = abs(-px * dy + py * dx)
        if 0 <= along and across <= 1.6:
            return True
        # A pair of barbs on each arm, two thirds of the way out.
        for side in (-1, 1):
            bx = C + dx * 18 + 0.0
            by = C + dy * 18
            ba = arm + side * math.pi / 4
            ex, ey = math.cos(ba), math.sin(ba)
            qx, qy = fx - bx, fy - by
            al = qx * ex + qy * ey
            ac = abs(-qx * ey + qy * ex)
            if 0 <= al <= 8 and ac <= 1.3:
                return True
    return d <= 4.0


SHAPES = [
    ("white square", shape_plain),
    ("pixel", shape_pixel),
    ("disk", shape_disk),
    ("square", shape_square),
    ("line", shape_line),
    ("star", supersample(star_inside)),
    ("circle", shape_circle),
    ("ring", shape_ring),
    ("sphere", shape_sphere),
    ("flare", shape_flare),
    ("spark", shape_spark),
    ("explosion", shape_explosion),
    ("cloud", shape_cloud),
    ("smoke", shape_smoke),
    ("snow", supersample(snow_inside)),
]


# ---- font ------------------------------------------------------------------

def font_layout():
    """(code, x, y, w, h) per glyph: cells of 8 x 12, 32 to a row."""
    out = []
    for code in range(FONT_FIRST, FONT_LAST + 1):
        i = code - FONT_FIRST
        out.append((code, (i % 32) * CELL_W, (i // 32) * CELL_H, GLYPH_W, CELL_H))
    return out


def font_ink():
    ink = [[0] * FONT_W for _ in range(FONT_H)]
    for code, gx, gy, _, _ in font_layout():
        for r, row in enumerate(font5x7.glyph(code)):
            for c, ch in enumerate(row):
                if ch == "#":
                    ink[gy + GLYPH_TOP + r][gx + c] = 1
    return ink


def font_png(ink):
    return alpha_png(FONT_W, FONT_H, lambda x, y: float(ink[y][x]))


# ---- start-up image --------------------------------------------------------

def text_mask(text, scale):
    width = len(text) * GLYPH_W * scale
    height = 9 * scale
    mask = [[0] * width for _ in range(height)]
    for i, ch in enumerate(text):
        for r, row in enumerate(font5x7.glyph(ord(ch))):
            for c, v in enumerate(row):
                if v == "#":
                    for yy in range(scale):
                        for xx in range(scale):
                            mask[r * scale + yy][(i * GLYPH_W + c) * scale + xx] = 1
    return mask


def splash_png():
    title = text_mask("QUILLMERE", 6)
    tw, th = len(title[0]), len(title)
    tx, ty = (SPLASH_W - tw) // 2, 130
    bar_x0, bar_x1, bar_y0, bar_y1 = 136, 376, 262, 270
    rows = []
    for y in range(SPLASH_H):
        row = bytearray()
        for x in range(SPLASH_W):
            # A deep blue vertical gradient with a soft light behind the title.
            t = y / (SPLASH_H - 1)
            glow = math.exp(-(((x - SPLASH_W / 2) / 220.0) ** 2 + ((y - 160) / 120.0) ** 2))
            r = 18 + 30 * (1 - t) + 40 * glow
            g = 24 + 36 * (1 - t) + 50 * glow
            b = 48 + 70 * (1 - t) + 70 * glow
            if tx <= x < tx + tw and ty <= y < ty + th and title[y - ty][x - tx]:
                r, g, b = 240, 232, 200
            elif tx + 3 <= x < tx + tw + 3 and ty + 3 <= y < ty + th + 3 and title[y - ty - 3][x - tx - 3]:
                r, g, b = r * 0.4, g * 0.4, b * 0.4
            if bar_y0 <= y < bar_y1 and bar_x0 <= x < bar_x1:
                r, g, b = (200, 160, 70) if x < bar_x0 + (bar_x1 - bar_x0) * 0.6 else (70, 78, 110)
            if x in (8, SPLASH_W - 9) and 8 <= y < SPLASH_H - 8 or y in (8, SPLASH_H - 9) and 8 <= x < SPLASH_W - 8:
                r, g, b = 120, 130, 170
            row += bytes((int(min(255, r)), int(min(255, g)), int(min(255, b))))
        rows.append(row)
    return png(SPLASH_W, SPLASH_H, rows, 2)


# ---- output ----------------------------------------------------------------

def table(images):
    count = len(images)
    offset = 4 + 8 * count
    head = struct.pack("<I", count)
    body = b""
    for data in images:
        head += struct.pack("<II", len(data), offset + len(body))
        body += data
    return head + body


def c_bytes(data, per_line=20):
    lines = []
    for i in range(0, len(data), per_line):
        lines.append("    " + "".join("%d," % b for b in data[i:i + per_line]))
    return "\n".join(lines)


def main():
    images = [alpha_png(SHAPE, SHAPE, cov) for _, cov in SHAPES]
    images.append(font_png(font_ink()))
    images.append(splash_png())
    # "--preview FOLDER" also writes each image as a file to look at.
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        os.makedirs(sys.argv[2], exist_ok=True)
        for i, data in enumerate(images):
            with open(os.path.join(sys.argv[2], "image%02d.png" % i), "wb") as f:
                f.write(data)
    blob = table(images)
    glyphs = font_layout()
    out = []
    out.append("// Generated by tools/embedded/make_images.py: do not edit; run the script instead.")
    out.append("// The built-in image table (particle shapes, the default font page, the start-up")
    out.append("// image) and the default font's glyph rectangles.")
    out.append('#include "graphics/EmbeddedImages.h"')
    out.append("")
    out.append("const uint8_t EmbeddedImages_Table[] = {")
    out.append(c_bytes(blob))
    out.append("};")
    out.append("")
    out.append("const uint32_t EmbeddedImages_TableSize = sizeof(EmbeddedImages_Table);")
    out.append("")
    out.append("const int16_t EmbeddedImages_FontGlyphs[EMBEDDED_FONT_LAST - EMBEDDED_FONT_FIRST + 1][4] = {")
    for code, x, y, w, h in glyphs:
        shown = chr(code) if 32 < code < 127 and chr(code) not in "\\" else "%d" % code
        out.append("    {%d, %d, %d, %d},  // %s" % (x, y, w, h, shown))
    out.append("};")
    out.append("")
    with open(OUTPUT, "w", newline="\n") as f:
        f.write("\n".join(out))
    sizes = ", ".join(str(len(i)) for i in images)
    print("wrote %s: %d bytes of images (%s)" % (os.path.relpath(OUTPUT, ROOT), len(blob), sizes))


if __name__ == "__main__":
    main()
