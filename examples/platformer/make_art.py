#!/usr/bin/env python3
"""Draws the platformer's images: python3 examples/platformer/make_art.py
(writes beside itself; the helpers are in examples/art.py, standard library
only)."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no __pycache__ beside the games
from art import canvas, disc, mix, polygon, rect, write_png  # noqa: E402

SKIN, SHIRT, DARK = (250, 200, 160, 255), (220, 60, 60, 255), (40, 30, 50, 255)


def hero(frame):
    """16 x 24, facing right; frame 1 has its legs apart (walking)."""
    img = canvas(16, 24)
    disc(img, 8, 5, 4.5, SKIN)
    rect(img, 9, 4, 11, 6, DARK)
    rect(img, 4, 10, 12, 18, SHIRT)
    if frame == 0:
        rect(img, 5, 18, 7, 24, DARK)
        rect(img, 9, 18, 11, 24, DARK)
    else:
        rect(img, 3, 18, 5, 24, DARK)
        rect(img, 11, 18, 13, 24, DARK)
    return img


def coin(frame):
    """A spinning coin: full face, then edge-on."""
    img = canvas(12, 12)
    if frame == 0:
        disc(img, 6, 6, 5.5, (250, 210, 50, 255), (200, 140, 20, 255))
    else:
        rect(img, 5, 1, 7, 11, (220, 170, 30, 255))
    return img


def flag(raised):
    """A checkpoint: a pole with its flag down (grey) or raised (green)."""
    img = canvas(16, 32)
    rect(img, 2, 0, 4, 32, (200, 200, 210, 255))
    colour = (60, 200, 90, 255) if raised else (120, 120, 130, 255)
    top = 1 if raised else 18
    polygon(img, [(4, top), (15, top + 5), (4, top + 10)], colour)
    return img


def goal():
    img = canvas(32, 32)
    rect(img, 2, 2, 30, 30, (250, 250, 250, 255))
    for y in range(4):
        for x in range(4):
            if (x + y) % 2 == 0:
                rect(img, 2 + x * 7, 2 + y * 7, 9 + x * 7, 9 + y * 7, DARK)
    return img


def sky():
    width, height = 256, 480
    top, bottom = (90, 150, 230, 255), (200, 230, 250, 255)
    img = [[mix(top, bottom, y / (height - 1))] * width for y in range(height)]
    img = [list(row) for row in img]
    for cx, cy in ((40, 90), (170, 60)):
        for dx, dy, r in ((-12, 5, 10), (0, 0, 13), (12, 6, 9)):
            disc(img, cx + dx, cy + dy, r, (250, 252, 255, 255))
    return img


def tiles():
    """Three 32 x 32 tiles in a row: grass on earth, earth, a stone ledge."""
    img = canvas(96, 32)
    earth, dark = (150, 100, 55, 255), (120, 78, 42, 255)
    for y in range(32):
        for x in range(64):
            img[y][x] = dark if (x * 5 + y * 11) % 13 == 0 else earth
    for x in range(32):
        depth = 7 + (2 if (x // 4) % 2 else 0)
        rect(img, x, 0, x + 1, depth, (80, 180, 70, 255))
    rect(img, 64, 0, 96, 32, (130, 130, 145, 255))
    rect(img, 64, 0, 96, 3, (175, 175, 190, 255))
    rect(img, 64, 29, 96, 32, (90, 90, 105, 255))
    return img


def block():
    """The walls' collision shape: a full 32 x 32 square (never drawn)."""
    return canvas(32, 32, (255, 0, 255, 255))


def main():
    images = {
        "sprites/hero0.png": hero(0),
        "sprites/hero1.png": hero(1),
        "sprites/coin0.png": coin(0),
        "sprites/coin1.png": coin(1),
        "sprites/flag0.png": flag(False),
        "sprites/flag1.png": flag(True),
        "sprites/goal.png": goal(),
        "sprites/block.png": block(),
        "backgrounds/sky.png": sky(),
        "backgrounds/tiles.png": tiles(),
    }
    for name, img in images.items():
        write_png(os.path.join(HERE, name), len(img[0]), len(img), img)


if __name__ == "__main__":
    main()
