#!/usr/bin/env python3
"""Makes the executable's file icon (kinlume.ico beside this script) from the 64x64 PNG of the
Linux icon: one 64x64 image in 16 colours (4 bits per pixel) with a 1-bit transparency mask.

The mark has two colours and their blends at the edges, so the palette is 16 steps from the
tile's green to the shield's light tone. Standard library only; run again whenever the mark
changes:  python3 packaging/windows/resources/make_icon_ico.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PNG = os.path.join(HERE, "..", "..", "linux", "icons", "hicolor", "64x64", "apps",
                   "com.marrowfen.parent.png")
OUT = os.path.join(HERE, "kinlume.ico")
SIZE = 64
GREEN = (0x24, 0x5F, 0x46)
LIGHT = (0xEF, 0xFA, 0xF4)


def read_png_rgba(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), "8-bit RGBA, not interlaced"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def main():
    width, height, rows = read_png_rgba(PNG)
    assert (width, height) == (SIZE, SIZE)
    palette = [tuple(round(g + (l - g) * i / 15) for g, l in zip(GREEN, LIGHT)) for i in range(16)]

    def nearest(rgb):
        return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], rgb)))

    # Bottom-up rows, as a DIB stores them; each row padded to 4 bytes (32 px = 16 bytes
    # of colour, 8 bytes of mask here).
    xor, mask = bytearray(), bytearray()
    for y in reversed(range(SIZE)):
        row = rows[y]
        indices, bits = [], []
        for x in range(SIZE):
            r, g, b, a = row[x * 4:x * 4 + 4]
            opaque = a >= 128
            indices.append(nearest((r, g, b)) if opaque else 0)
            bits.append(0 if opaque else 1)
        xor += bytes((indices[i] << 4) | indices[i + 1] for i in range(0, SIZE, 2))
        mask += bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, SIZE, 8))

    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    image = header + colours + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    with open(OUT, "wb") as f:
        f.write(directory + image)


if __name__ == "__main__":
    main()
