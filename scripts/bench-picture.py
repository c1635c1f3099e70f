#!/usr/bin/env python3
"""Compares two PNG pictures of one size (8-bit RGB or RGBA, not
interlaced), with the standard library alone: counts the pixels whose
colour differs by more than THRESHOLD in any of red, green and blue (alpha
is left out: a window's picture is opaque). Prints one line,
"pictures match (...)" or "pictures differ (...)", naming the measure, and
exits 0 when at most LIMIT pixels differ, 1 otherwise, 2 when a picture
cannot be read.

usage: bench-picture.py A.png B.png [THRESHOLD [LIMIT]]
       (defaults: 32 levels of 255, 0.1 % of the pixels)"""

import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG file" % path)
    pos, idat, header = 8, bytearray(), None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("%s: no header" % path)
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("%s: only 8-bit RGB or RGBA pictures without interlace are read" % path)
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(bytes(idat))
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    threshold = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    try:
        wa, ha, bpa, ra = read_png(sys.argv[1])
        wb, hb, bpb, rb = read_png(sys.argv[2])
    except (OSError, ValueError, zlib.error) as e:
        print("pictures not compared: %s" % e)
        return 2
    if (wa, ha) != (wb, hb):
        print("pictures differ (sizes %d x %d and %d x %d)" % (wa, ha, wb, hb))
        return 1
    total = wa * ha
    limit = int(sys.argv[4]) if len(sys.argv) > 4 else total // 1000
    differ = 0
    for y in range(ha):
        la, lb = ra[y], rb[y]
        for x in range(wa):
            pa, pb = x * bpa, x * bpb
            if (abs(la[pa] - lb[pb]) > threshold or abs(la[pa + 1] - lb[pb + 1]) > threshold
                    or abs(la[pa + 2] - lb[pb + 2]) > threshold):
                differ += 1
    verdict = "match" if differ <= limit else "differ"
    print("pictures %s (%d of %d pixels differ by more than %d of 255 in a colour channel; at most %d allowed)"
          % (verdict, differ, total, threshold, limit))
    return 0 if differ <= limit else 1


if __name__ == "__main__":
    sys.exit(main())
