#!/usr/bin/env python3
"""Draws the scene benchmark's images with the standard library alone, the
same pixels for both programs: the tile set (four 32 x 32 ground tiles side
by side), the walker (16 x 16) and the guard (24 x 24). The digits font is
the game benchmark's (bench/peer-game/make_art.py), copied.
Run: python3 bench/peer-scene/make_art.py (writes into quillmere/ and love/)."""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peer-game"))
from make_art import write_png  # noqa: E402


def tiles():
    """Four ground tiles: grass, stone, sand and water, each with a pattern
    whose edges show when a tile is drawn one pixel off."""
    bases = [(60, 140, 60), (120, 120, 130), (190, 170, 110), (50, 90, 170)]
    img = [[(0, 0, 0, 255)] * 128 for _ in range(32)]
    for k, (r, g, b) in enumerate(bases):
        for y in range(32):
            for x in range(32):
                shade = ((x * 7 + y * 13 + k * 5) % 17) * 3
                edge = 40 if x in (0, 31) or y in (0, 31) else 0
                img[y][k * 32 + x] = (max(r + shade - edge, 0), max(g + shade - edge, 0), max(b + shade - edge, 0), 255)
    return img


def walker():
    """A round figure with a darker outline, clear corners."""
    img = [[(0, 0, 0, 0)] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(16):
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if d <= 49:
                img[y][x] = (250, 230, 200, 255) if d <= 30 else (120, 60, 30, 255)
    return img


def guard():
    """A square figure with a lamp in its middle."""
    img = [[(0, 0, 0, 0)] * 24 for _ in range(24)]
    for y in range(2, 22):
        for x in range(2, 22):
            lamp = 9 <= x <= 14 and 9 <= y <= 14
            img[y][x] = (255, 240, 80, 255) if lamp else (40, 40, 160, 255)
    return img


def main():
    art = {"tiles.png": tiles(), "walker.png": walker(), "guard.png": guard()}
    for name, pixels in art.items():
        write_png(os.path.join(HERE, "love", name), pixels)
    write_png(os.path.join(HERE, "quillmere", "backgrounds", "tiles.png"), art["tiles.png"])
    for name in ("walker.png", "guard.png"):
        write_png(os.path.join(HERE, "quillmere", "sprites", name), art[name])
    game = os.path.join(HERE, "..", "peer-game")
    shutil.copy(os.path.join(game, "love", "digits.png"), os.path.join(HERE, "love", "digits.png"))
    shutil.copy(os.path.join(game, "quillmere", "fonts", "digits.png"), os.path.join(HERE, "quillmere", "fonts", "digits.png"))


if __name__ == "__main__":
    main()
