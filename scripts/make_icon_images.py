#!/usr/bin/env python3
"""Writes the window icon and the arrow cursors of the game folder (data/icons) as small 32-bit BMP files.

icon_107.bmp is the window icon; cursor_104.bmp, cursor_105.bmp and cursor_106.bmp are the arrow cursor for
displays below 768 lines, from 768 to 1023, and from 1024 up. Run from the repository root; the files are
committed, so this only runs when the images change.
"""
import os
import struct

# The arrow, tip at the top-left: X outline, o fill, blank transparent.
ARROW = [
    "X",
    "XX",
    "XoX",
    "XooX",
    "XoooX",
    "XooooX",
    "XoooooX",
    "XooooooX",
    "XoooooooX",
    "XooooooooX",
    "XoooooXXXXX",
    "XooXooX",
    "XoX XooX",
    "XX  XooX",
    "X    XooX",
    "     XooX",
    "      XX",
]

# The icon: a red K on a dark shield, 16 x 16 cells.
ICON = [
    "................",
    ".##############.",
    ".#............#.",
    ".#.rr.....rr..#.",
    ".#.rr....rr...#.",
    ".#.rr...rr....#.",
    ".#.rr..rr.....#.",
    ".#.rrrrr......#.",
    ".#.rrrrr......#.",
    ".#.rr..rr.....#.",
    ".#.rr...rr....#.",
    ".#.rr....rr...#.",
    "..#.rr....rr.#..",
    "...#........#...",
    "....########....",
    "................",
]

COLOURS = {
    "X": (0, 0, 0, 255),
    "o": (255, 255, 255, 255),
    "#": (200, 200, 200, 255),
    ".": (32, 32, 40, 255),
    "r": (200, 24, 24, 255),
    " ": (0, 0, 0, 0),
}


def scaled(pattern, scale, transparent=" "):
    width = max(len(row) for row in pattern)
    height = len(pattern)
    out_w, out_h = int(round(width * scale)), int(round(height * scale))
    pixels = []
    for y in range(out_h):
        row = pattern[min(height - 1, int(y / scale))]
        line = []
        for x in range(out_w):
            sx = min(width - 1, int(x / scale))
            line.append(COLOURS[row[sx] if sx < len(row) else transparent])
        pixels.append(line)
    return pixels


def write_bmp(path, pixels):
    """A bottom-up 32-bit BMP with a version 4 header, so the alpha mask is explicit."""
    height, width = len(pixels), len(pixels[0])
    data = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    header_size = 108
    offset = 14 + header_size
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, 32, 3, len(data), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    info += struct.pack("<I", 0x73524742)  # sRGB
    info += bytes(36 + 12)  # end points and gamma, unused with sRGB
    with open(path, "wb") as f:
        f.write(file_header + info + data)


def main():
    folder = os.path.join("data", "icons")
    os.makedirs(folder, exist_ok=True)
    write_bmp(os.path.join(folder, "icon_107.bmp"), scaled(ICON, 2))
    for resource, scale in ((104, 1.0), (105, 1.5), (106, 2.0)):
        write_bmp(os.path.join(folder, "cursor_%d.bmp" % resource), scaled(ARROW, scale))


if __name__ == "__main__":
    main()
