#!/usr/bin/env python3
"""Draws the game benchmark's images with the standard library alone, the
same pixels for both programs: the mover (16 x 16), the block (32 x 32) and
the digits font, once as the engine's font image (glyphs side by side) and
once as LOVE's image font (glyphs between separator columns).
Run: python3 bench/peer-game/make_art.py (writes into quillmere/ and love/)."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

DIGITS = [
    ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    ["01110", "10001", "00001", "00110", "01000", "10000", "11111"],
    ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
]
GLYPH_W, GLYPH_H = 5, 7
CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)


def write_png(path, pixels):
    """pixels: rows top first of (r, g, b, a) tuples; 8-bit RGBA PNG."""
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def mover():
    """An arrow pointing right, so that its turn shows."""
    img = [[CLEAR] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(16):
            if 5 <= y <= 10 and 1 <= x <= 8:
                img[y][x] = (240, 160, 40, 255)
            half = (x - 8) if x >= 8 else -1
            if half >= 0 and abs(y - 7.5) <= 7.5 - half:
                img[y][x] = (255, 220, 60, 255)
    return img


def block():
    img = [[(40, 90, 200, 255)] * 32 for _ in range(32)]
    for y in range(32):
        for x in range(32):
            if x < 2 or y < 2 or x > 29 or y > 29:
                img[y][x] = (150, 200, 255, 255)
    return img


def glyph_pixels(d):
    return [[WHITE if c == "1" else CLEAR for c in row] for row in DIGITS[d]]


def engine_font():
    """Glyph d at x = 6 d, with a clear column between glyphs."""
    width = 10 * (GLYPH_W + 1)
    img = [[CLEAR] * width for _ in range(GLYPH_H)]
    for d in range(10):
        g = glyph_pixels(d)
        for y in range(GLYPH_H):
            for x in range(GLYPH_W):
                img[y][d * (GLYPH_W + 1) + x] = g[y][x]
    return img


def love_font():
    """A separator column before each glyph and after the last."""
    sep = (255, 0, 255, 255)
    width = 10 * (GLYPH_W + 1) + 1
    img = [[sep] * width for _ in range(GLYPH_H)]
    for d in range(10):
        g = glyph_pixels(d)
        for y in range(GLYPH_H):
            for x in range(GLYPH_W):
                img[y][1 + d * (GLYPH_W + 1) + x] = g[y][x]
    return img


def main():
    q = os.path.join(HERE, "quillmere")
    lv = os.path.join(HERE, "love")
    for folder in (os.path.join(q, "sprites"), lv):
        write_png(os.path.join(folder, "mover.png"), mover())
        write_png(os.path.join(folder, "block.png"), block())
    write_png(os.path.join(q, "fonts", "digits.png"), engine_font())
    write_png(os.path.join(lv, "digits.png"), love_font())


if __name__ == "__main__":
    main()
