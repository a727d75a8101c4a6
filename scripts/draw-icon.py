#!/usr/bin/env python3
"""Draws the application icon (a carriage on a two-way axis) in a 16-colour palette.

    draw-icon.py SIZE FILE    one PNG image of SIZE x SIZE px, for the window icon and the
                              desktop's icon theme
"""
import struct
import sys
import zlib

PALETTE = {
    " ": "None",
    "b": "#1F3A68",  # body
    "e": "#2E5A9C",  # body edge
    "w": "#F2F4F8",  # axis and arrows
    "o": "#F08C1E",  # carriage
    "d": "#A85A0A",  # carriage shade
}


def draw(size):
    grid = [[" "] * size for _ in range(size)]
    s = size / 32.0
    r = max(2, round(5 * s))
    for y in range(size):
        for x in range(size):
            cx = min(x, size - 1 - x)
            cy = min(y, size - 1 - y)
            inside = not (cx < r and cy < r and (r - cx - 0.5) ** 2 + (r - cy - 0.5) ** 2 > r * r)
            if inside:
                edge = cx == 0 or cy == 0 or (cx < r and cy < r and (r - cx - 0.5) ** 2 + (r - cy - 0.5) ** 2 > (r - 1.2) ** 2)
                grid[y][x] = "e" if edge else "b"
    mid = size // 2 + round(3 * s)
    thick = max(1, round(2 * s))
    margin = round(4 * s)
    for x in range(margin, size - margin):
        for t in range(thick):
            grid[mid - thick // 2 + t][x] = "w"
    head = round(5 * s)
    for i in range(head):
        for dy in range(-i, i + 1):
            y = mid + dy
            if 0 <= y < size:
                grid[y][margin + i] = "w"
                grid[y][size - 1 - margin - i] = "w"
    cw, ch = round(10 * s), round(8 * s)
    x0, y0 = (size - cw) // 2, mid - ch - max(1, round(1 * s))
    for y in range(y0, y0 + ch):
        for x in range(x0, x0 + cw):
            grid[y][x] = "d" if (y == y0 + ch - 1 or x == x0 + cw - 1) else "o"
    return grid


def png(grid):
    """An indexed-colour PNG of the grid; the palette's "None" is transparent."""
    keys = list(PALETTE)
    index = {k: i for i, k in enumerate(keys)}
    size = len(grid)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    def rgb(value):
        return bytes.fromhex("000000" if value == "None" else value[1:])

    header = struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0)
    palette = b"".join(rgb(PALETTE[k]) for k in keys)
    alpha = bytes(0 if PALETTE[k] == "None" else 255 for k in keys)
    rows = b"".join(b"\0" + bytes(index[c] for c in row) for row in grid)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette) + chunk(b"tRNS", alpha)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as f:
        f.write(png(draw(int(sys.argv[1]))))
