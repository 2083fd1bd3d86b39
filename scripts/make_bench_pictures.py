#!/usr/bin/env python3
"""Writes the still pictures of scenarios/benches that are drawn rather than photographed.

still-scene.png: 720 x 480, sharp-edged detail over the whole picture (coloured tiles with dark
and light borders, stripes of several widths, discs, a diagonal band, a sky-to-ground gradient),
so that a picture shifted, stretched or squashed by a few dots no longer lines up with it.
still-faint.png: the same scene with its brightness at a fifth of its contrast around a mid grey and
its colours at two thirds of their strength (a washed-out tape: little light and shade, colour
still plain to see).
sharp/: pictures a healthy card shows exactly as they are, each hard in its own way for a
judge that places and colours the picture: a checkerboard of 8-dot squares (grey), one of
16-dot squares in red and blue, colour bars 12 dots wide over and over, a smooth colour
gradient (also as a 16-bit PNG), two flat halves (red and blue), colour noise, a black scene with
one small bright object, and line art with lettering.

usage: scripts/make_bench_pictures.py [FOLDER]   (default: scenarios/benches)
"""
import pathlib
import struct
import sys
import zlib

W, H = 720, 480


def hsv(h, s, v):
    """h in turns, s and v 0 to 1: 8-bit red, green, blue."""
    h = (h % 1.0) * 6
    i = int(h)
    f = h - i
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i % 6]
    return int(r * 255), int(g * 255), int(b * 255)


def scene():
    px = [[(0, 0, 0)] * W for _ in range(H)]
    for y in range(H):
        # Sky to ground: light blue at the top, dark green-brown at the bottom.
        f = y / (H - 1)
        c = (int(150 - 110 * f), int(190 - 120 * f), int(235 - 205 * f))
        px[y] = [c] * W
    # Tiles: 7 across, 4 down, each a hue and brightness of its own, with a dark border of 3 dots
    # and a light one of 2 inside it.
    for ty in range(4):
        for tx in range(7):
            x0, y0 = 24 + tx * 98, 20 + ty * 78
            x1, y1 = x0 + 86, y0 + 66
            fill = hsv((tx * 0.37 + ty * 0.21) % 1.0, 0.35 + 0.15 * (tx % 4), 0.35 + 0.16 * ((tx + ty) % 4))
            for y in range(y0, y1):
                row = px[y]
                for x in range(x0, x1):
                    edge = min(x - x0, x1 - 1 - x, y - y0, y1 - 1 - y)
                    row[x] = (20, 20, 24) if edge < 3 else (230, 230, 220) if edge < 5 else fill
    # Stripes of 4, 6, 8, 12 and 16 dots, dark and light, along the bottom.
    x = 16
    for width in (4, 6, 8, 12, 16, 12, 8, 6, 4):
        for k in range(6):
            c = (235, 225, 200) if k % 2 == 0 else (30, 25, 40)
            for y in range(350, 420):
                for xx in range(x, min(x + width, W - 16)):
                    px[y][xx] = c
            x += width
        x += 10
    # Discs of colour over the tiles.
    for i, (cx, cy, r) in enumerate([(110, 90, 30), (330, 200, 45), (560, 120, 38), (640, 280, 26), (200, 300, 34)]):
        c = hsv(i * 0.19 + 0.05, 0.85, 0.95 - 0.12 * i)
        for y in range(cy - r, cy + r + 1):
            for xx in range(cx - r, cx + r + 1):
                if (xx - cx) ** 2 + (y - cy) ** 2 <= r * r and 0 <= y < H and 0 <= xx < W:
                    px[y][xx] = c
    # A diagonal band of yellow, 14 dots thick, across the lower half.
    for y in range(430, H):
        for xx in range(W):
            if 0 <= (xx - 2 * (y - 430)) % 180 < 14:
                px[y][xx] = (240, 210, 40)
    return px


def faint(px):
    """The scene's brightness at a fifth of its contrast about a mid grey, its colour at 2/3."""
    out = []
    for row in px:
        line = []
        for c in row:
            luma = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]
            line.append(tuple(max(0, min(255, int(118 + (luma - 128) * 0.2 + (v - luma) * 0.67))) for v in c))
        out.append(line)
    return out


def write_png(path, px, depth=8):
    """px: rows of (r, g, b), 0-255 (depth 8) or 0-65535 (depth 16)."""
    if depth == 16:
        raw = b"".join(b"\x00" + b"".join(struct.pack(">HHH", *c) for c in row) for row in px)
    else:
        raw = b"".join(b"\x00" + bytes(v for c in row for v in c) for row in px)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(px[0]), len(px), depth, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    pathlib.Path(path).write_bytes(png)


def checkerboard():
    return [[(235, 235, 235) if (x // 8 + y // 8) % 2 else (20, 20, 20) for x in range(W)] for y in range(H)]


def gradient(top=255):
    """Hue across, brightness down: smooth everywhere, colour everywhere."""
    return [[tuple(int(v * top / 255) for v in hsv(x / W, 0.8, 0.25 + 0.7 * y / (H - 1))) for x in range(W)]
            for y in range(H)]


def thin_bars():
    """The eight colour bars 12 dots wide, over and over (a period of 96 dots)."""
    bars = [(235, 235, 235), (235, 235, 16), (16, 235, 235), (16, 235, 16), (235, 16, 235), (235, 16, 16),
            (16, 16, 235), (16, 16, 16)]
    return [[bars[(x // 12) % 8] for x in range(W)] for y in range(H)]


def colour_checkerboard():
    return [[(220, 40, 40) if (x // 16 + y // 16) % 2 else (40, 60, 210) for x in range(W)] for y in range(H)]


def halves():
    return [[(200, 30, 30) if x < W // 2 else (30, 40, 200) for x in range(W)] for y in range(H)]


def colour_noise():
    """Every pixel of 240 x 160 a colour of its own (3 x 3 dots each as the source sends it; a
    fixed pseudo-random sequence: the same file each time)."""
    seed = 12345
    px = []
    for y in range(H // 3):
        row = []
        for x in range(W // 3):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            row.append(((seed >> 4) & 255, (seed >> 12) & 255, (seed >> 20) & 255))
        px.append(row)
    return px


def mostly_black():
    """Black but for one small bright object: a lit disc with a warm glow, low on the left (where
    test 9's black area leaves the picture to see)."""
    px = [[(0, 0, 0)] * W for _ in range(H)]
    cx, cy = 46, 300
    for y in range(cy - 40, cy + 41):
        for x in range(cx - 40, cx + 41):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= 14:
                px[y][x] = (250, 245, 220)
            elif d <= 40:
                f = (40 - d) / 26
                px[y][x] = (int(200 * f), int(120 * f), int(40 * f))
    return px


def line_art():
    """Thin dark lines and block letters on a light ground: edges everywhere, little area."""
    px = [[(230, 225, 210)] * W for _ in range(H)]
    for y in range(H):
        for x in range(W):
            if (x + 2 * y) % 97 < 2 or (3 * x - y) % 131 < 2 or x % 120 == 0 or y % 80 == 0:
                px[y][x] = (30, 30, 60)
    # Block letters of 6 x 10 cells of 6 dots: "KORAX" across the middle.
    glyphs = {"K": ["X...X", "X..X.", "XXX..", "X..X.", "X...X"], "O": [".XXX.", "X...X", "X...X", "X...X", ".XXX."],
              "R": ["XXXX.", "X...X", "XXXX.", "X..X.", "X...X"], "A": [".XXX.", "X...X", "XXXXX", "X...X", "X...X"],
              "X": ["X...X", ".X.X.", "..X..", ".X.X.", "X...X"]}
    for i, ch in enumerate("KORAX"):
        for gy, line in enumerate(glyphs[ch]):
            for gx, on in enumerate(line):
                if on == "X":
                    for y in range(200 + gy * 12, 212 + gy * 12):
                        for x in range(140 + i * 90 + gx * 12, 152 + i * 90 + gx * 12):
                            px[y][x] = (180, 20, 20)
    return px


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "scenarios/benches")
    px = scene()
    write_png(folder / "still-scene.png", px)
    write_png(folder / "still-faint.png", faint(px))
    sharp = folder / "sharp"
    sharp.mkdir(exist_ok=True)
    write_png(sharp / "checkerboard.png", checkerboard())
    write_png(sharp / "gradient.png", gradient())
    write_png(sharp / "gradient-16bit.png", [[tuple(v * 257 for v in c) for c in row] for row in gradient()], 16)
    write_png(sharp / "halves.png", halves())
    write_png(sharp / "thin-bars.png", thin_bars())
    write_png(sharp / "colour-checkerboard.png", colour_checkerboard())
    write_png(sharp / "colour-noise.png", colour_noise())
    write_png(sharp / "mostly-black.png", mostly_black())
    write_png(sharp / "line-art.png", line_art())


if __name__ == "__main__":
    main()
