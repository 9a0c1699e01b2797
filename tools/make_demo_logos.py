#!/usr/bin/env python3
"""Writes the two logos the credits roll opens with, drawn from shapes:
Data/Textures/Logo/QeltLogoMini.png (the studio: a ring with a tail on a
dark tile) and Data/Textures/Logo/GameLogo.png (the game: a crescent moon
over a frosty band)."""
import math
import os

from make_demo_assets import write_png


def coverage(d):
    """Anti-aliased inside test from a signed distance (negative inside)."""
    return max(0.0, min(1.0, 0.5 - d))


def studio(x, y):
    cx, cy = 48.5, 48.5
    px, py = x + 0.5, y + 0.5
    tile = coverage(max(abs(px - cx), abs(py - cy)) - 46)
    ring = coverage(abs(math.hypot(px - cx, py - cy) - 26) - 7)
    # The tail: a thick stroke from the ring to the lower right.
    ax, ay, bx, by = cx + 14, cy + 14, cx + 36, cy + 36
    t = max(0.0, min(1.0, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
    tail = coverage(math.hypot(px - ax - t * (bx - ax), py - ay - t * (by - ay)) - 6)
    mark = max(ring, tail)
    r, g, b = 30 + 200 * mark, 40 + 180 * mark, 80 + 150 * mark
    return (int(r), int(g), int(b), int(255 * tile))


def game(x, y):
    w, h = 320, 120
    px, py = x + 0.5, y + 0.5
    band = coverage(abs(py - 84) - 22) * coverage(abs(px - w / 2) - 150)
    moon = coverage(math.hypot(px - 160, py - 50) - 40)
    bite = coverage(math.hypot(px - 180, py - 38) - 36)
    crescent = moon * (1 - bite)
    # Frost: a row of small six-pointed sparks along the band.
    spark = 0.0
    for i in range(7):
        sx, sy = 40 + i * 40, 84
        dx, dy = px - sx, py - sy
        angle = math.atan2(dy, dx)
        reach = 9 * abs(math.cos(3 * angle)) ** 6 + 2
        spark = max(spark, coverage(math.hypot(dx, dy) - reach))
    if crescent > 0:
        a = crescent
        return (int(250 * a + 20 * (1 - a)), int(225 * a + 30 * (1 - a)), int(140 * a + 60 * (1 - a)),
                int(255 * max(a, band)))
    if spark > 0 and band > 0:
        return (int(60 + 190 * spark), int(90 + 160 * spark), int(150 + 105 * spark), int(255 * band))
    return (40, 60, 120, int(200 * band))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Data", "Textures", "Logo")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "QeltLogoMini.png"), 97, 97, studio)
    write_png(os.path.join(out, "GameLogo.png"), 320, 120, game)


if __name__ == "__main__":
    main()
