#!/usr/bin/env python3
"""Draws the 64x64 PNG of the application icon, the same mark as the scalable SVG beside it.

The build machines carry no SVG rasteriser, so the PNG is committed; run this again (standard
library only) whenever the mark changes:  python3 packaging/linux/make_icon_png.py
"""
import math
import os
import struct
import zlib

SIZE = 64
SAMPLES = 8  # per axis, for smooth edges
SCALE = SIZE / 128  # the SVG's view box is 128 units wide

GREEN = (0x24, 0x5F, 0x46)
LIGHT = (0xEF, 0xFA, 0xF4)


def in_rounded_rect(x, y, x0=8, y0=8, w=112, h=112, r=26):
    cx = min(max(x, x0 + r), x0 + w - r)
    cy = min(max(y, y0 + r), y0 + h - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def cubic(p0, p1, p2, p3, steps=24):
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        yield (
            u**3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t**3 * p3[0],
            u**3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t**3 * p3[1],
        )


# M64 24 96 36 v26 c0 22-13.5 36.5-32 44 -18.5-7.5-32-22-32-44 V36 Z
SHIELD = [(64, 24), (96, 36), (96, 62)]
SHIELD += list(cubic((96, 62), (96, 84), (82.5, 98.5), (64, 106)))
SHIELD += list(cubic((64, 106), (45.5, 98.5), (32, 84), (32, 62)))
SHIELD += [(32, 36)]

CHECK = [(48, 64), (59, 75), (81, 51)]
CHECK_HALF_WIDTH = 4.5


def in_polygon(x, y, poly):
    inside = False
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def near_polyline(x, y, line, half_width):
    # Round caps and joins: within half the stroke width of any segment.
    for (x1, y1), (x2, y2) in zip(line, line[1:]):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) <= half_width:
            return True
    return False


def colour_at(x, y):
    """Colour of the topmost shape at a point in view-box units, or None for transparent."""
    if near_polyline(x, y, CHECK, CHECK_HALF_WIDTH):
        return GREEN
    if in_polygon(x, y, SHIELD):
        return LIGHT
    if in_rounded_rect(x, y):
        return GREEN
    return None


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / SCALE
                    y = (py + (sy + 0.5) / SAMPLES) / SCALE
                    c = colour_at(x, y)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += c[i]
            if covered:
                # Straight (not premultiplied) alpha, as PNG stores it.
                row += bytes(round(a / covered) for a in acc)
                row.append(round(255 * covered / SAMPLES**2))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(rgba, 9))
        + chunk(b"IEND", b"")
    )


if __name__ == "__main__":
    out = os.path.join(
        os.path.dirname(os.path.abspath(__file__)),
        "icons/hicolor/64x64/apps/com.marrowfen.parent.png",
    )
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, render()))
    print(out)
