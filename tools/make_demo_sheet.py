#!/usr/bin/env python3
"""Writes Data/Textures/demo_sheet.png: four 32x32 frames side by side, a
ball that grows and changes colour, on a transparent background."""
import math
import os
import struct
import zlib

W, H, FRAMES = 128, 32, 4
COLOURS = [(255, 80, 60), (255, 190, 40), (80, 220, 90), (70, 140, 255)]


def pixel(x, y):
    frame = x // 32
    cx, cy = frame * 32 + 15.5, 15.5
    radius = 7 + frame * 2.5
    d = math.hypot(x - cx, y - cy)
    if d > radius:
        return (0, 0, 0, 0)
    r, g, b = COLOURS[frame]
    shade = 1.0 - 0.4 * d / radius
    return (int(r * shade), int(g * shade), int(b * shade), 255)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(W)) for y in range(H))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Data", "Textures", "demo_sheet.png")
with open(out, "wb") as f:
    f.write(png)
