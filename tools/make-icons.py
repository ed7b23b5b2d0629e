#!/usr/bin/env python3
"""Draws the window's icon, an address-book card, as 16-colour PNG files at
32 and 16 pixels (the desktop's icons are data/org.morlidan.Morlidan.svg).

Run it after changing the drawing; the images it writes are committed, so the
build needs nothing but the files:  python3 tools/make-icons.py src/window/icons
"""
import struct
import sys
import zlib
from pathlib import Path

# The 16 colours of the classic VGA palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
TRANSPARENT, DARK_BLUE, GREY, WHITE, YELLOW, BLACK = 13, 4, 8, 15, 11, 0


def draw(size):
    s = size / 32.0
    px = [[TRANSPARENT] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y0 * s) + 1, int(y1 * s))):
            for x in range(int(x0 * s), max(int(x0 * s) + 1, int(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    rect(3, 2, 29, 30, BLACK)        # card outline
    # The card one pixel inside the outline at every size: scaled, its edge
    # would fall on the outline's at 16 pixels and hide it.
    x0, y0, x1, y1 = int(3 * s) + 1, int(2 * s) + 1, max(int(29 * s), int(3 * s) + 2) - 1, int(30 * s) - 1
    for y in range(y0, y1):
        for x in range(x0, x1):
            px[y][x] = WHITE
    for y in range(y0, y1):          # spine
        for x in range(x0, max(x0 + 1, int(9 * s))):
            px[y][x] = DARK_BLUE
    for y in (6, 12, 18, 24):        # rings
        rect(2, y, 7, y + 2, GREY)
    rect(15, 6, 21, 12, YELLOW)      # head
    rect(13, 13, 23, 17, YELLOW)     # shoulders
    for y in (20, 23, 26):           # lines of text
        rect(12, y, 26, y + 1, GREY)
    return px


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes((row[x] << 4) | row[x + 1] for x in range(0, size, 2)) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    palette = b"".join(bytes(c) for c in PALETTE)
    alpha = bytes(0 if i == TRANSPARENT else 255 for i in range(16))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", palette) + chunk(b"tRNS", alpha) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "src/window/icons")
    for size in (32, 16):
        (out / f"morlidan-{size}.png").write_bytes(png(draw(size)))
