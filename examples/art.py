"""Small drawing and sound helpers for the examples' asset scripts: PNG
images and WAV sounds made with Python's standard library alone, so that
any machine can make them again. Each example's make_*.py imports this
file from the folder above it."""

import math
import random
import struct
import wave
import zlib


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


def polygon(img, points, colour):
    """Fills the pixels whose centres lie inside the polygon (even-odd)."""
    n = len(points)
    for y in range(len(img)):
        for x in range(len(img[0])):
            px, py = x + 0.5, y + 0.5
            inside = False
            for i in range(n):
                (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
                if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
                    inside = not inside
            if inside:
                img[y][x] = colour


def write_wav(path, samples, rate=11025):
    """samples: floats from -1 to 1; 16-bit mono PCM, which the engine plays."""
    frames = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32000)) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def sweep(seconds, start_hz, end_hz, rate=11025, square=False):
    """A tone gliding from start_hz to end_hz, fading out."""
    out, phase = [], 0.0
    count = int(seconds * rate)
    for i in range(count):
        t = i / count
        phase += 2 * math.pi * (start_hz + (end_hz - start_hz) * t) / rate
        s = math.sin(phase)
        if square:
            s = 0.6 if s >= 0 else -0.6
        out.append(s * (1 - t) * 0.8)
    return out


def noise(seconds, seed, rate=11025):
    """A burst of noise, fading out (the same every time for one seed)."""
    r = random.Random(seed)
    count = int(seconds * rate)
    return [(r.random() * 2 - 1) * (1 - i / count) ** 2 * 0.8 for i in range(count)]
