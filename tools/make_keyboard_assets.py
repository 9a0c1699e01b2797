#!/usr/bin/env python3
"""Draws the on-screen keyboard's own assets into the folder given as the first
argument (the engine's Data/Core/BuiltInKeyboard): the three key faces
Textures/button_up.png, button_over.png and button_down.png (rounded keys,
64x48 RGBA, drawn as nine patches with insets 5, 5, 36, 18), the arrow
Textures/arrow.png (32x32, pointing up) and the key click Sound/click.ogg
(a 40 ms click; the audio layer reads it by its content, a PCM WAVE).
Standard library only; the output is the same on every run."""
import math
import os
import struct
import sys
import wave
import zlib


def png(path, width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(struct.pack("4B", *pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def key_face(top, bottom, border):
    w, h, r = 64, 48, 6

    def pixel(x, y):
        cx = min(max(x + 0.5, r), w - r)
        cy = min(max(y + 0.5, r), h - r)
        d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        if d > r:
            return (0, 0, 0, 0)
        if d > r - 1.5 or x == 0 or y == 0 or x == w - 1 or y == h - 1:
            return border + (255,)
        t = y / (h - 1)
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
    return w, h, pixel


def arrow():
    size = 32

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        head = py < 16 and abs(px - 16) <= py
        shaft = py >= 16 and abs(px - 16) <= 5
        return (20, 20, 20, 255) if head or shaft else (0, 0, 0, 0)
    return size, size, pixel


def click(path):
    rate = 22050
    frames = int(rate * 0.04)
    samples = []
    for i in range(frames):
        t = i / rate
        v = math.exp(-t * 120) * math.sin(2 * math.pi * 1800 * t)
        samples.append(struct.pack("<h", int(v * 20000)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(samples))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_keyboard_assets.py <BuiltInKeyboard folder>")
    root = sys.argv[1]
    textures = os.path.join(root, "Textures")
    sound = os.path.join(root, "Sound")
    os.makedirs(textures, exist_ok=True)
    os.makedirs(sound, exist_ok=True)
    os.makedirs(os.path.join(root, "Fonts"), exist_ok=True)
    faces = {
        "button_up.png": ((250, 250, 250), (205, 205, 210), (90, 90, 100)),
        "button_over.png": ((255, 255, 235), (225, 225, 190), (90, 90, 100)),
        "button_down.png": ((170, 170, 180), (205, 205, 215), (40, 40, 50)),
    }
    for name, colours in faces.items():
        png(os.path.join(textures, name), *key_face(*colours))
    png(os.path.join(textures, "arrow.png"), *arrow())
    click(os.path.join(sound, "click.ogg"))


if __name__ == "__main__":
    main()
