#!/usr/bin/env python3
"""Draws the program's two icons and writes them as .ico files into a folder (the build tree).

rova.ico (the class icon) shows one shaded cube, small.ico (the small icon) a two-by-two block of
cubes. Each file holds two 32 x 32 images: 16 colours (the standard 16-colour palette) and 256 colours.
Standard library only: python3 make-icons.py OUTPUT_DIR
"""
import struct
import sys
from pathlib import Path

SIZE = 32
# The 16-colour palette of the classic display adapters, in palette order.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
         (255, 0, 255), (0, 255, 255), (255, 255, 255)]
TOP, LEFT, RIGHT = (250, 210, 90), (230, 120, 40), (170, 60, 30)
EDGE = (60, 25, 10)


def inside(polygon, x, y):
    """True when (x, y) lies in the convex polygon given clockwise on screen (y down)."""
    for (ax, ay), (bx, by) in zip(polygon, polygon[1:] + polygon[:1]):
        if (bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0:
            return False
    return True


def shade(colour, amount):
    return tuple(max(0, min(255, round(c * amount))) for c in colour)


def draw_cube(pixels, cx, cy, r):
    """An isometric cube of half-width r centred at (cx, cy); faces shaded top to bottom."""
    h = r / 2
    top = [(cx, cy - r), (cx + r, cy - h), (cx, cy), (cx - r, cy - h)]
    left = [(cx - r, cy - h), (cx, cy), (cx, cy + r), (cx - r, cy + h)]
    right = [(cx, cy), (cx + r, cy - h), (cx + r, cy + h), (cx, cy + r)]
    for y in range(SIZE):
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            depth = (py - (cy - r)) / (2 * r)  # 0 at the top corner, 1 at the bottom one
            for face, colour in ((top, TOP), (left, LEFT), (right, RIGHT)):
                if inside(face, px, py):
                    pixels[y][x] = shade(colour, 1.1 - 0.3 * depth)
                    break
    for y in range(SIZE):  # a dark rim around the cube's silhouette
        for x in range(SIZE):
            if pixels[y][x] is None:
                continue
            near = [pixels[y + dy][x + dx] if 0 <= y + dy < SIZE and 0 <= x + dx < SIZE else None
                    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))]
            if None in near:
                pixels[y][x] = EDGE


def picture(kind):
    pixels = [[None] * SIZE for _ in range(SIZE)]
    if kind == "large":
        draw_cube(pixels, 16, 16, 14)
    else:
        for cx, cy in ((16, 9), (9, 16), (23, 16), (16, 23)):
            layer = [[None] * SIZE for _ in range(SIZE)]
            draw_cube(layer, cx, cy, 8)
            for y in range(SIZE):
                for x in range(SIZE):
                    if layer[y][x] is not None:
                        pixels[y][x] = layer[y][x]
    return pixels


def nearest(palette, colour):
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))


def dib(pixels, bits):
    """One icon image: BITMAPINFOHEADER (double height), palette, colour bits, AND mask; bottom-up."""
    if bits == 4:
        palette = list(VGA16)
    else:
        palette = sorted({c for row in pixels for c in row if c is not None} | {(0, 0, 0)})
        palette += [(0, 0, 0)] * (256 - len(palette))
    index = {}
    colour_rows, mask_rows = [], []
    for row in reversed(pixels):
        indices = [0 if c is None else index.setdefault(c, nearest(palette, c)) for c in row]
        if bits == 4:
            packed = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, SIZE, 2))
        else:
            packed = bytes(indices)
        colour_rows.append(packed)
        mask = 0
        for c in row:
            mask = (mask << 1) | (1 if c is None else 0)
        mask_rows.append(struct.pack(">I", mask))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, bits, 0,
                         len(b"".join(colour_rows)) + len(b"".join(mask_rows)), 0, 0, len(palette), 0)
    quads = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + quads + b"".join(colour_rows) + b"".join(mask_rows)


def ico(pixels):
    images = [(16, 4, dib(pixels, 4)), (0, 8, dib(pixels, 8))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for colours, bits, data in images:
        out += struct.pack("<BBBBHHII", SIZE, SIZE, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icons.py OUTPUT_DIR")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "rova.ico").write_bytes(ico(picture("large")))
    (out / "small.ico").write_bytes(ico(picture("small")))


if __name__ == "__main__":
    main()
