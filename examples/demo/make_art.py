#!/usr/bin/env python3
"""Draws the demo's images: the player, the bouncing ball, the star, the sky
and the tile set. Only the standard library, so the images can be made again
on any machine: python3 examples/demo/make_art.py (writes beside itself)."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixels):
    """pixels: rows top first of (r, g, b, a) tuples; 8-bit RGBA PNG."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def canvas(width, height, colour=(0, 0, 0, 0)):
    return [[colour for _ in range(width)] for _ in range(height)]


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def disc(img, cx, cy, radius, colour, shade=None):
    """A hard-edged disc (exact images need no soft edges); shade, when given,
    darkens towards the lower right for a little volume."""
    for y in range(len(img)):
        for x in range(len(img[0])):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            if dx * dx + dy * dy <= radius * radius:
                c = colour
                if shade is not None:
                    t = max(0.0, min(1.0, (dx + dy) / (2.0 * radius) + 0.5))
                    c = mix(colour, shade, t)
                img[y][x] = c


def rect(img, left, top, right, bottom, colour):
    for y in range(top, bottom):
        for x in range(left, right):
            img[y][x] = colour


def player(frame):
    """A round blue creature; frame 1 blinks."""
    img = canvas(32, 32)
    disc(img, 16, 17, 14, (70, 130, 230, 255), (30, 60, 150, 255))
    disc(img, 11, 13, 4, (255, 255, 255, 255))
    disc(img, 21, 13, 4, (255, 255, 255, 255))
    if frame == 0:
        disc(img, 12, 14, 2, (20, 20, 40, 255))
        disc(img, 22, 14, 2, (20, 20, 40, 255))
    else:
        rect(img, 8, 13, 15, 15, (20, 20, 40, 255))
        rect(img, 18, 13, 25, 15, (20, 20, 40, 255))
    rect(img, 12, 23, 21, 25, (20, 20, 40, 255))
    return img


def ball():
    img = canvas(16, 16)
    disc(img, 8, 8, 7.5, (250, 140, 40, 255), (190, 50, 20, 255))
    disc(img, 5.5, 5.5, 2, (255, 230, 180, 255))
    return img


def star():
    img = canvas(16, 16)
    points = []
    for i in range(10):
        r = 7.5 if i % 2 == 0 else 3.2
        a = -math.pi / 2 + i * math.pi / 5
        points.append((8 + r * math.cos(a), 8.5 + r * math.sin(a)))
    for y in range(16):
        for x in range(16):
            px, py = x + 0.5, y + 0.5
            inside = False
            for i in range(10):
                (x1, y1), (x2, y2) = points[i], points[(i + 1) % 10]
                if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
                    inside = not inside
            if inside:
                img[y][x] = (255, 215, 40, 255)
    return img


def sky():
    """A vertical gradient with a few hard-edged clouds; tiles horizontally."""
    width, height = 320, 480
    top, bottom = (40, 80, 170, 255), (150, 200, 240, 255)
    img = [[mix(top, bottom, y / (height - 1))] * width for y in range(height)]
    img = [list(row) for row in img]
    for cx, cy in ((50, 80), (200, 150), (270, 60), (120, 230)):
        for dx, dy, r in ((-14, 6, 11), (0, 0, 15), (14, 7, 10)):
            disc(img, cx + dx, cy + dy, r, (245, 248, 255, 255))
    return img


def tiles():
    """Two 32 x 32 tiles side by side: grass on earth, then plain earth."""
    img = canvas(64, 32)
    earth, dark = (140, 90, 50, 255), (110, 70, 40, 255)
    for y in range(32):
        for x in range(64):
            img[y][x] = dark if (x * 7 + y * 13) % 11 == 0 else earth
    for x in range(32):
        depth = 8 + (2 if (x // 4) % 2 else 0)
        for y in range(depth):
            img[y][x] = (70, 170, 60, 255) if y < depth - 2 else (40, 120, 40, 255)
    return img


def main():
    images = {
        "sprites/player0.png": player(0),
        "sprites/player1.png": player(1),
        "sprites/ball.png": ball(),
        "sprites/star.png": star(),
        "backgrounds/sky.png": sky(),
        "backgrounds/tiles.png": tiles(),
    }
    for name, img in images.items():
        path = os.path.join(HERE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(path, len(img[0]), len(img), img)


if __name__ == "__main__":
    main()
