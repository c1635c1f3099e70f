#!/usr/bin/env python3
"""Draws the demo's images: the player, the bouncing ball, the star, the sky
and the tile set. Only the standard library, so the images can be made again
on any machine: python3 examples/demo/make_art.py (writes beside itself;
the helpers are in examples/art.py)."""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no __pycache__ beside the games
from art import canvas, disc, mix, polygon, rect, write_png  # noqa: E402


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
    polygon(img, points, (255, 215, 40, 255))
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
