#!/usr/bin/env python3
"""Writes the about box's picture (bitmap resource 104): a 96x96 24-bit BMP of a listener inside
a 5.1 loudspeaker layout - front left, centre and right ahead, the surrounds behind at 110
degrees (the ITU-R BS.775 arrangement), the LFE as a small square below - drawn on a blue
gradient with two faint wave rings.

usage: make_logo_bmp.py OUT.bmp
"""
import math
import struct
import sys

SIZE = 96
CENTRE = (SIZE - 1) / 2.0
RADIUS = 34.0
SPEAKERS = [(-30, 7.0), (0, 7.0), (30, 7.0), (-110, 6.0), (110, 6.0)]  # angle (deg, 0 ahead), size


def pixel(x, y):
    # Background: dark blue, lighter towards the top.
    t = y / (SIZE - 1)
    r, g, b = 18 + 20 * (1 - t), 34 + 40 * (1 - t), 70 + 80 * (1 - t)
    dx, dy = x - CENTRE, y - CENTRE
    d = math.hypot(dx, dy)
    for ring in (14.0, 24.0):
        w = max(0.0, 1.0 - abs(d - ring) / 1.2)
        r, g, b = r + 60 * w, g + 90 * w, b + 110 * w
    for angle, size in SPEAKERS:
        a = math.radians(angle)
        sx, sy = CENTRE + RADIUS * math.sin(a), CENTRE - RADIUS * math.cos(a)
        e = math.hypot(x - sx, y - sy)
        if e <= size:
            shade = 1.0 - 0.35 * e / size
            return (255 * shade, 196 * shade, 64 * shade)
        if e <= size + 1.5:
            return (250, 240, 220)
    if abs(x - CENTRE) <= 5 and abs(y - (CENTRE + 26)) <= 4:  # LFE
        return (230, 90, 60)
    if d <= 5.0:  # listener
        return (235, 240, 250)
    return (r, g, b)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    row_bytes = (SIZE * 3 + 3) // 4 * 4
    image = bytearray()
    for y in range(SIZE - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(SIZE):
            r, g, b = (max(0, min(255, int(round(c)))) for c in pixel(x, y))
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        image += row
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(image), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(sys.argv[1], 'wb') as f:
        f.write(header + info + image)


if __name__ == '__main__':
    main()
