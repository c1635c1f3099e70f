#!/usr/bin/env python3
"""Compares the frames the two side-by-side programs saved (PNGs, colour
channels only: the programs keep different alpha in their screens).

    bench-picture.py match A.png B.png
        prints "pictures match (...)" and exits 0 when at most 0.1 % of the
        pixels differ by more than 2 in a channel, else "pictures differ
        (...)" and exits 1.
    bench-picture.py cover A.png B.png
        prints each picture's pixels that are not the background (black) and
        "pixels covered match (...)" when they are within 2 % of each other,
        else "pixels covered differ (...)" and exits 1."""
import struct
import sys
import zlib

PIXEL_TOLERANCE = 2
SHARE_TOLERANCE = 0.001
COVER_TOLERANCE = 0.02


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header, palette = 8, [], None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if interlace or channels is None or depth == 16 or (colour == 3 and palette is None):
        raise ValueError(f"{path}: interlaced, 16-bit or unknown PNG")
    raw = zlib.decompress(b"".join(idat))
    step = max(1, depth * channels // 8)
    stride = (width * channels * depth + 7) // 8
    previous = bytearray(stride)
    pixels = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        if depth == 8:
            for x in range(width):
                sample = line[x * channels:x * channels + channels]
                if colour == 3:
                    pixels.append(palette[sample[0]])
                elif channels >= 3:
                    pixels.append(tuple(sample[:3]))
                else:
                    pixels.append((sample[0],) * 3)
        else:
            per_byte = 8 // depth
            mask = (1 << depth) - 1
            for x in range(width):
                v = (line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & mask
                pixels.append(palette[v] if colour == 3 else (v * 255 // mask,) * 3)
    return width, height, pixels


def match(a, b):
    wa, ha, pa = read_png(a)
    wb, hb, pb = read_png(b)
    if (wa, ha) != (wb, hb):
        print(f"pictures differ (sizes {wa} x {ha} and {wb} x {hb})")
        return 1
    differ = 0
    largest = 0
    for p, q in zip(pa, pb):
        d = max(abs(x - y) for x, y in zip(p, q))
        largest = max(largest, d)
        if d > PIXEL_TOLERANCE:
            differ += 1
    share = differ / len(pa)
    what = (f"{differ} of {len(pa)} pixels differ by more than {PIXEL_TOLERANCE} in a channel, "
            f"{share * 100:.3f} %; largest difference {largest}; tolerance {SHARE_TOLERANCE * 100:.1f} %")
    if share <= SHARE_TOLERANCE:
        print(f"pictures match ({what})")
        return 0
    print(f"pictures differ ({what})")
    return 1


def cover(a, b):
    counts = []
    for path in (a, b):
        _, _, pixels = read_png(path)
        counts.append((sum(1 for p in pixels if any(p)), len(pixels)))
    (ca, n), (cb, _) = counts
    spread = abs(ca - cb) / max(ca, cb, 1)
    what = f"{ca} and {cb} of {n} pixels not background, {spread * 100:.2f} % apart; tolerance {COVER_TOLERANCE * 100:.0f} %"
    if spread <= COVER_TOLERANCE:
        print(f"pixels covered match ({what})")
        return 0
    print(f"pixels covered differ ({what})")
    return 1


def main():
    mode, a, b = sys.argv[1], sys.argv[2], sys.argv[3]
    try:
        return {"match": match, "cover": cover}[mode](a, b)
    except (OSError, ValueError, KeyError) as e:
        print(f"pictures not compared ({e})")
        return 1


if __name__ == "__main__":
    sys.exit(main())
