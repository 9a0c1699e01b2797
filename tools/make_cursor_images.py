#!/usr/bin/env python3
"""Draws the game's mouse cursors into Data/Cursors/: eight direction arrows,
a magnifying glass, a coin and an empty (fully transparent) cursor, each a
32x32 RGBA PNG. The hot spots are listed in game/GameApp.cpp beside the
cursor names; arrows have theirs at the tip, the glass at the lens centre,
the coin at its centre."""
import math
import os
import struct
import zlib

SIZE = 32
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
CLEAR = (0, 0, 0, 0)


def inside(poly, x, y):
    hit = False
    n = len(poly)
    for i in range(n):
        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def outlined(test):
    """Pixels where test holds are white; their empty neighbours black."""
    img = [[CLEAR] * SIZE for _ in range(SIZE)]
    fill = [[test(x + 0.5, y + 0.5) for x in range(SIZE)] for y in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if fill[y][x]:
                img[y][x] = WHITE
            elif any(0 <= x + dx < SIZE and 0 <= y + dy < SIZE and fill[y + dy][x + dx]
                     for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                img[y][x] = BLACK
    return img


def arrow(angle):
    """An arrow pointing at `angle` (0 = right, 90 = down), tip near the edge."""
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    # In the arrow's own frame: tip at +13, head back to +3, shaft to -12.
    shape = [(13, 0), (3, -8), (3, -3), (-12, -3), (-12, 3), (3, 3), (3, 8)]
    poly = [(15.5 + px * c - py * s, 15.5 + px * s + py * c) for px, py in shape]
    return outlined(lambda x, y: inside(poly, x, y))


def glass():
    def test(x, y):
        d = math.hypot(x - 12, y - 12)
        if 6 <= d <= 9:
            return True
        # The handle, from the ring towards the bottom right.
        t = ((x - 12) + (y - 12)) / 2
        off = abs((x - 12) - (y - 12)) / math.sqrt(2)
        return 6.5 <= t <= 14 and off <= 2
    return outlined(test)


def coin():
    img = outlined(lambda x, y: math.hypot(x - 15.5, y - 15.5) <= 11)
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x + 0.5 - 15.5, y + 0.5 - 15.5)
            if d <= 11:
                img[y][x] = (240, 190, 40, 255) if d < 9 else (180, 130, 20, 255)
    return img


def empty():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def png(img):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in img)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


CURSORS = {
    "CursorGlass": glass(),
    "CursorEmpty": empty(),
    "CursorDown": arrow(90),
    "CursorLeft": arrow(180),
    "CursorLeftDown": arrow(135),
    "CursorLeftUp": arrow(225),
    "CursorRight": arrow(0),
    "CursorRightDown": arrow(45),
    "CursorRightUp": arrow(315),
    "CursorUp": arrow(270),
    "CursorMoney": coin(),
}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Data", "Cursors")
os.makedirs(out, exist_ok=True)
for name, img in CURSORS.items():
    with open(os.path.join(out, name + ".png"), "wb") as f:
        f.write(png(img))
