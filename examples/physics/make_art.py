#!/usr/bin/env python3
"""Draws the physics toy's images: python3 examples/physics/make_art.py
(writes beside itself; the helpers are in examples/art.py, standard library
only). Each image has the size of the shape its object gives the physics
world."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no __pycache__ beside the games
from art import canvas, disc, rect, write_png  # noqa: E402


def crate():
    img = canvas(24, 24, (120, 80, 40, 255))
    rect(img, 2, 2, 22, 22, (190, 140, 80, 255))
    for i in range(2, 22):
        rect(img, i, i, i + 1, i + 1, (120, 80, 40, 255))
        rect(img, 23 - i, i, 24 - i, i + 1, (120, 80, 40, 255))
    return img


def ball():
    img = canvas(20, 20)
    disc(img, 10, 10, 10, (80, 200, 120, 255), (30, 120, 60, 255))
    disc(img, 7, 7, 2.5, (210, 255, 220, 255))
    return img


def plank():
    img = canvas(160, 16, (70, 75, 90, 255))
    rect(img, 1, 1, 159, 15, (130, 135, 155, 255))
    return img


def peg():
    img = canvas(12, 12)
    disc(img, 6, 6, 6, (230, 90, 70, 255), (150, 40, 30, 255))
    return img


def weight():
    img = canvas(32, 32)
    disc(img, 16, 16, 16, (60, 60, 70, 255), (20, 20, 25, 255))
    disc(img, 11, 11, 4, (140, 140, 160, 255))
    return img


def main():
    images = {
        "sprites/crate.png": crate(),
        "sprites/ball.png": ball(),
        "sprites/plank.png": plank(),
        "sprites/peg.png": peg(),
        "sprites/weight.png": weight(),
    }
    for name, img in images.items():
        write_png(os.path.join(HERE, name), len(img[0]), len(img), img)


if __name__ == "__main__":
    main()
