#!/usr/bin/env python3
"""The small images of the golden-image games, hard-edged so that drawing
without filtering is exact: python3 tests/graphics/golden/make_images.py."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the demo folder
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "examples", "demo"))
from make_art import ball, canvas, rect, star, write_png  # noqa: E402


def arrow():
    """16 x 8, pointing right, so turns and mirrors show."""
    img = canvas(16, 8)
    rect(img, 0, 3, 10, 5, (230, 40, 40, 255))
    for i in range(4):
        rect(img, 10 + i, i, 11 + i, 8 - i, (230, 40, 40, 255))
    rect(img, 0, 0, 2, 2, (40, 40, 230, 255))
    return img


def checker():
    img = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            img[y][x] = (90, 150, 90, 255) if (x // 8 + y // 8) % 2 else (120, 190, 120, 255)
    return img


def tileset():
    """Two 16 x 16 tiles: a brick, then a half-transparent glass pane."""
    img = canvas(32, 16)
    rect(img, 0, 0, 16, 16, (170, 80, 50, 255))
    rect(img, 0, 7, 16, 8, (90, 40, 20, 255))
    rect(img, 7, 0, 8, 7, (90, 40, 20, 255))
    rect(img, 16, 0, 32, 16, (200, 230, 255, 128))
    return img


def main():
    images = {
        "quads/sprites/ball.png": ball(),
        "quads/sprites/star.png": star(),
        "room/sprites/ball.png": ball(),
        "room/sprites/star.png": star(),
        "room/sprites/arrow.png": arrow(),
        "room/backgrounds/checker.png": checker(),
        "room/backgrounds/tiles.png": tileset(),
    }
    for name, img in images.items():
        path = os.path.join(HERE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(path, len(img[0]), len(img), img)


if __name__ == "__main__":
    main()
