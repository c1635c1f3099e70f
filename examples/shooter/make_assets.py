#!/usr/bin/env python3
"""Draws the shooter's images and makes its sounds: python3
examples/shooter/make_assets.py (writes beside itself; the helpers are in
examples/art.py, standard library only)."""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no __pycache__ beside the games
from art import canvas, disc, noise, polygon, rect, sweep, write_png, write_wav  # noqa: E402


def ship():
    """Pointing right, as image_angle 0 does; the game turns it."""
    img = canvas(24, 24)
    polygon(img, [(22, 12), (3, 2), (8, 12), (3, 22)], (90, 200, 250, 255))
    polygon(img, [(18, 12), (8, 7), (10, 12), (8, 17)], (30, 90, 160, 255))
    return img


def bullet():
    img = canvas(8, 8)
    disc(img, 4, 4, 3.5, (255, 240, 120, 255), (250, 160, 40, 255))
    return img


def enemy(frame):
    """A purple blob; its eyes look left, then right."""
    img = canvas(20, 20)
    disc(img, 10, 10, 9.5, (190, 70, 200, 255), (100, 30, 120, 255))
    for ex in (6, 14):
        disc(img, ex, 8, 3, (255, 255, 255, 255))
        disc(img, ex - 1 + 2 * frame, 8, 1.5, (30, 10, 40, 255))
    return img


def floor():
    """A 64 x 64 floor tile with a faint grid; the room tiles it."""
    img = canvas(64, 64, (24, 28, 40, 255))
    rect(img, 0, 0, 64, 1, (40, 46, 64, 255))
    rect(img, 0, 0, 1, 64, (40, 46, 64, 255))
    return img


def start_jingle():
    out = []
    for hz in (440, 554, 659, 880):
        out += [0.5 * math.sin(2 * math.pi * hz * i / 11025) * (1 - i / 1100) for i in range(1100)]
    return out


def main():
    images = {
        "sprites/ship.png": ship(),
        "sprites/bullet.png": bullet(),
        "sprites/enemy0.png": enemy(0),
        "sprites/enemy1.png": enemy(1),
        "backgrounds/floor.png": floor(),
    }
    for name, img in images.items():
        write_png(os.path.join(HERE, name), len(img[0]), len(img), img)
    sounds = {
        "sounds/snd_shoot.wav": sweep(0.08, 1200, 500, square=True),
        "sounds/snd_hit.wav": noise(0.15, 1),
        "sounds/snd_hurt.wav": sweep(0.3, 220, 80),
        "sounds/snd_start.wav": start_jingle(),
    }
    for name, samples in sounds.items():
        write_wav(os.path.join(HERE, name), samples)


if __name__ == "__main__":
    main()
