#!/usr/bin/env python3
"""Writes the demo's generated content into a Data/ folder of the build tree.

Everything is drawn or synthesised here (python3 standard library only),
except the video, which Debian's ffmpeg encodes from a formula of ours, and
the 3D model, which tools/make_demo_model.cpp writes with the 3D tests' file
writer. Without ffmpeg the video tests' six-frame clip stands in.

Usage: make_demo_assets.py <out Data folder> <model tool> <fallback video>
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import wave
import zlib

RATE = 22050


# ---- pictures ----------------------------------------------------------------

def write_png(path, width, height, pixel):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def clamp(v):
    return max(0, min(255, int(round(v))))


def rounded_box(width, height, radius, top, bottom, border, border_width=2):
    """A rounded rectangle with a vertical gradient and a border line."""
    def pixel(x, y):
        cx = min(max(x + 0.5, radius), width - radius)
        cy = min(max(y + 0.5, radius), height - radius)
        d = radius - math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        if d <= 0:
            return (0, 0, 0, 0)
        alpha = min(1.0, d)
        if d < border_width:
            r, g, b = border
        else:
            t = y / max(1, height - 1)
            r, g, b = (top[i] + (bottom[i] - top[i]) * t for i in range(3))
            # A soft highlight along the upper half.
            if y < height * 0.45:
                r, g, b = (c + 28 * (1 - y / (height * 0.45)) for c in (r, g, b))
        return (clamp(r), clamp(g), clamp(b), clamp(255 * alpha))
    return pixel


def draw_pictures(folder):
    os.makedirs(folder, exist_ok=True)
    looks = {
        "button_up": ((70, 110, 190), (35, 60, 120)),
        "button_over": ((95, 150, 235), (50, 90, 170)),
        "button_down": ((30, 55, 110), (55, 95, 170)),
    }
    for name, (top, bottom) in looks.items():
        write_png(os.path.join(folder, name + ".png"), 240, 52,
                  rounded_box(240, 52, 14, top, bottom, (220, 230, 255)))
    write_png(os.path.join(folder, "panel.png"), 64, 64,
              rounded_box(64, 64, 16, (20, 24, 48), (12, 14, 30), (120, 140, 210), 3))
    write_png(os.path.join(folder, "slider_bar.png"), 300, 14,
              rounded_box(300, 14, 7, (40, 50, 80), (70, 80, 120), (150, 170, 230)))
    write_png(os.path.join(folder, "slider_knob.png"), 24, 36,
              rounded_box(24, 36, 8, (250, 210, 90), (200, 140, 40), (255, 245, 200)))
    box = rounded_box(36, 36, 8, (235, 235, 245), (190, 195, 215), (90, 100, 140), 3)
    write_png(os.path.join(folder, "check_off.png"), 36, 36, box)

    def ticked(x, y):
        # A tick: two thick strokes over the box.
        def near(ax, ay, bx, by):
            px, py = x + 0.5 - ax, y + 0.5 - ay
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
            return math.hypot(px - t * dx, py - t * dy)
        d = min(near(8, 18, 15, 26), near(15, 26, 28, 9))
        if d < 3:
            return (30, 150, 60, 255)
        return box(x, y)
    write_png(os.path.join(folder, "check_on.png"), 36, 36, ticked)

    def sky(x, y):
        t = y / 191.0
        r, g, b = 14 + 40 * t, 18 + 30 * t, 46 + 50 * t
        # A few fixed stars, placed by a small hash of the position.
        h = (x * 73856093 ^ y * 19349663) & 0xFFFF
        if h < 90 and y < 140:
            s = 120 + (h * 7) % 120
            r, g, b = s, s, s + 10
        return (clamp(r), clamp(g), clamp(b), 255)
    write_png(os.path.join(folder, "sky.png"), 256, 192, sky)

    # The custom cursor: an arrow with its tip at the picture's left top.
    arrow = [(1, 1), (1, 21), (6, 16), (10, 25), (13, 24), (9, 15), (16, 15)]

    def inside(px, py):
        hit = False
        for (ax, ay), (bx, by) in zip(arrow, arrow[1:] + arrow[:1]):
            if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit

    def swatch(x, y):
        cx, cy = x + 0.5, y + 0.5
        if not inside(cx, cy):
            return (0, 0, 0, 0)
        edge = any(not inside(cx + dx, cy + dy) for dx, dy in ((1.2, 0), (-1.2, 0), (0, 1.2), (0, -1.2)))
        return (40, 30, 10, 255) if edge else (255, 220, 90, 255)
    write_png(os.path.join(folder, "cursor.png"), 24, 28, swatch)


# ---- sounds ------------------------------------------------------------------

def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32000))
                               for s in samples))


def tone(freq, seconds, volume=0.5, attack=0.005, decay=None, harmonics=(1.0,)):
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack) if attack > 0 else 1.0
        env *= math.exp(-t / decay) if decay else max(0.0, 1 - t / seconds)
        v = sum(a * math.sin(2 * math.pi * freq * (k + 1) * t) for k, a in enumerate(harmonics))
        out.append(volume * env * v / sum(harmonics))
    return out


def mix_into(track, samples, at):
    start = int(at * RATE)
    for i, s in enumerate(samples):
        if start + i < len(track):
            track[start + i] += s


def note(semitones_from_a4):
    return 440.0 * 2 ** (semitones_from_a4 / 12.0)


def title_music():
    """Eight seconds that loop: a pentatonic arpeggio over a slow bass."""
    seconds = 8.0
    track = [0.0] * int(seconds * RATE)
    scale = [-9, -7, -5, -2, 0, 3, 5, 7, 10, 12]
    chords = [(-21, [0, 2, 4, 7]), (-16, [1, 3, 5, 8]), (-19, [0, 3, 4, 6]), (-14, [2, 4, 6, 9])]
    beat = 0.25
    for bar, (bass, steps) in enumerate(chords):
        start = bar * 2.0
        mix_into(track, tone(note(bass), 1.9, 0.35, 0.02, 0.9, (1.0, 0.3)), start)
        for i in range(8):
            step = steps[i % 4] if i < 4 else steps[3 - i % 4]
            mix_into(track, tone(note(scale[step]), 0.45, 0.22, 0.004, 0.18, (1.0, 0.4, 0.15)),
                     start + i * beat)
    # The loop's seam: fade the first and last few milliseconds.
    edge = int(0.01 * RATE)
    for i in range(edge):
        track[i] *= i / edge
        track[-1 - i] *= i / edge
    return track


def voice_sample():
    """A vowel-like "ah-oh" made from a buzz shaped by two moving formants."""
    seconds = 0.9
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        pitch = 150 + 25 * math.sin(2 * math.pi * 1.5 * t)
        f1 = 800 - 350 * t / seconds
        f2 = 1200 - 400 * t / seconds
        v = 0.0
        for k in range(1, 25):
            h = k * pitch
            weight = math.exp(-((h - f1) / 180) ** 2) + 0.6 * math.exp(-((h - f2) / 220) ** 2)
            v += weight * math.sin(2 * math.pi * h * t) / k ** 0.3
        env = min(1.0, t / 0.05) * min(1.0, (seconds - t) / 0.15)
        out.append(0.22 * env * v)
    return out


def make_sounds(folder):
    for sub in ("Sounds", "Music", "Voices"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    write_wav(os.path.join(folder, "Sounds", "click.wav"),
              tone(880, 0.09, 0.5, 0.002, 0.03, (1.0, 0.5)))
    write_wav(os.path.join(folder, "Sounds", "hover.wav"), tone(1320, 0.05, 0.25, 0.002, 0.015))
    chime = [0.0] * int(0.7 * RATE)
    for i, step in enumerate((0, 4, 7, 12)):
        mix_into(chime, tone(note(step), 0.45, 0.3, 0.003, 0.2, (1.0, 0.3)), i * 0.08)
    write_wav(os.path.join(folder, "Sounds", "chime.wav"), chime)
    write_wav(os.path.join(folder, "Sounds", "sample.wav"), tone(660, 0.25, 0.4, 0.004, 0.08, (1.0, 0.6, 0.2)))
    write_wav(os.path.join(folder, "Voices", "hello.wav"), voice_sample())
    write_wav(os.path.join(folder, "Music", "title.wav"), title_music())


# ---- video -------------------------------------------------------------------

def make_video(folder, fallback):
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, "waves.webm")
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg:
        # Two seconds of moving colour waves; the last frame leads back into
        # the first, so the loop has no seam (N runs 0..47).
        r = "128+100*sin(X/18+N*2*PI/48)"
        g = "128+100*sin(Y/14-N*2*PI/48)"
        b = "160+90*sin((X+Y)/25+N*4*PI/48)"
        done = subprocess.run(
            [ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-bitexact",
             "-f", "lavfi", "-i", "nullsrc=s=320x180:r=24",
             "-vf", "geq=r='%s':g='%s':b='%s',format=yuv420p" % (r, g, b),
             "-frames:v", "48", "-c:v", "libvpx", "-b:v", "400k", "-auto-alt-ref", "0",
             "-g", "48", out], capture_output=True, text=True)
        if done.returncode == 0:
            return
        sys.stderr.write("ffmpeg could not make the demo video (%s); the test clip stands in\n"
                         % done.stderr.strip())
    shutil.copyfile(fallback, out)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    data, model_tool, fallback_video = sys.argv[1:]
    draw_pictures(os.path.join(data, "Interface"))
    make_sounds(data)
    make_video(os.path.join(data, "Videos"), fallback_video)
    models = os.path.join(data, "Models")
    os.makedirs(models, exist_ok=True)
    subprocess.run([model_tool, os.path.join(models, "lantern.bin"),
                    os.path.join(models, "lantern.anim")], check=True)


if __name__ == "__main__":
    main()
