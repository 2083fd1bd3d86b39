#!/usr/bin/env python3
"""Fits the card's pel colour conversion (machine/card/pel_colour.h) and prints its integers.

The conversion has no offset, so that black stays black:
    R = g Y + ra a + rb b,   G = g Y + ga a + gb b,   B = g Y + ba a + bb b   (clamped to 0-255)
with one luminance gain g for all three channels (greys stay neutral). The fit is a least-squares
one of test 1's fifteen bands to the text colours they stand beside, under constraints:
  - video black (luminance 16) at most 24, so g <= 1.5;
  - every band nearest its own text colour, by at least BAND_MARGIN (RGB distance) over the next;
  - every colour bar's hue within its name's 60-degree sector with HUE_SPARE degrees to spare, and
    a saturation of at least BAR_SATURATION.
The constraints enter as a steep penalty; a seeded random search refines the plain least-squares
solution. Standard library only: run it with python3 and copy the printed integers.
"""
import math
import random

BAND_MARGIN, HUE_SPARE, BAR_SATURATION, MAX_GAIN = 25.0, 10.0, 0.35, 1.5

# Test 1's bands, with the text colour each stands beside, and the colour bars with their hues.
BANDS = [(1, [0x709, 0xB09, 0x709, 0x009]), (2, [0xA41, 0x041, 0x041, 0x041]),
         (3, [0x26D, 0x76D, 0xC6D, 0x06D]), (4, [0x101, 0xF01, 0x801, 0x001]),
         (5, [0x515, 0xB15, 0x015, 0x015]), (6, [0x841, 0x541, 0x841, 0x041]),
         (7, [0x091] * 4), (8, [0x04D] * 4), (9, [0x43D, 0xF3D, 0xB3D, 0x03D]),
         (10, [0xA85, 0x085, 0x085, 0x085]), (11, [0x29D, 0x89D, 0x09D, 0x09D]),
         (12, [0x121, 0x321, 0x321, 0x021]), (13, [0x571, 0x171, 0xE71, 0x071]),
         (14, [0xBB1, 0x2B1, 0x3B1, 0x0B1]), (15, [0x0CD] * 4)]
BARS = [(60, [0xBBF] * 4), (180, [0x2B3, 0xAB3, 0x5B3, 0xAB3]), (120, [0xA97, 0xF97, 0x597, 0x097]),
        (300, [0x569, 0x069, 0xF69, 0x069]), (0, [0xD4D, 0x54D, 0xA4D, 0xA4D]), (240, [0x63F] * 4)]
TEXT = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
        (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
        (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def gather(quad, shift):
    v = 0
    for p in quad:
        v = (v << 2) | ((p >> shift) & 3)
    return v - 256 if v > 127 else v


def ycc(quad):
    return quad[0] & 0xFF, gather(quad, 8), gather(quad, 10)


def rgb(p, y, a, b):
    g, ra, rb, ga, gb, ba, bb = p
    clamp = lambda v: max(0, min(255, round(v)))
    return clamp(g * y + ra * a + rb * b), clamp(g * y + ga * a + gb * b), clamp(g * y + ba * a + bb * b)


def rgb_int(k, y, a, b):
    """The card's integer arithmetic: luminance y + (y k0 >> 16), colour parts (k a + k b + 128) >> 8."""
    luma = y + ((y * k[0]) >> 16)
    parts = [(k[1] * a + k[2] * b + 128) >> 8, (k[3] * a + k[4] * b + 128) >> 8,
             (k[5] * a + k[6] * b + 128) >> 8]
    return tuple(max(0, min(255, luma + c)) for c in parts)


def hue(c):
    r, g, b = c
    return math.degrees(math.atan2(math.sqrt(3) * (g - b), 2 * r - g - b)) % 360


def saturation(c):
    return 0 if max(c) == 0 else (max(c) - min(c)) / max(c)


def margins(to_rgb):
    bands = []
    for colour, quad in BANDS:
        c = to_rgb(*ycc(quad))
        own = math.dist(c, TEXT[colour])
        bands.append(min(math.dist(c, e) for i, e in enumerate(TEXT) if i != colour) - own)
    spares, sats = [], []
    for h, quad in BARS:
        c = to_rgb(*ycc(quad))
        spares.append(30 - abs((hue(c) - h + 180) % 360 - 180))
        sats.append(saturation(c))
    return bands, spares, sats


def solve(a, b):
    n = len(a)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        pivot = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[pivot] = m[pivot], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                for k in range(c, n + 1):
                    m[r][k] -= f * m[c][k]
    return [m[i][n] / m[i][i] for i in range(n)]


def least_squares():
    rows, targets = [], []
    for colour, quad in BANDS:
        y, a, b = ycc(quad)
        for ch in range(3):
            row = [y, 0, 0, 0, 0, 0, 0]
            row[1 + 2 * ch], row[2 + 2 * ch] = a, b
            rows.append(row)
            targets.append(TEXT[colour][ch])
    n = 7
    normal = [[sum(r[i] * r[j] for r in rows) for j in range(n)] for i in range(n)]
    rhs = [sum(r[i] * t for r, t in zip(rows, targets)) for i in range(n)]
    return solve(normal, rhs)


def residual(p):
    return sum(sum((x - y) ** 2 for x, y in zip(rgb(p, *ycc(q)), TEXT[c])) for c, q in BANDS)


def cost(p):
    if p[0] > MAX_GAIN:
        return float("inf")
    bands, spares, sats = margins(lambda y, a, b: rgb(p, y, a, b))
    penalty = (sum(max(0, BAND_MARGIN - m) ** 2 for m in bands) +
               sum((10 * max(0, HUE_SPARE - s)) ** 2 for s in spares) +
               sum((1000 * max(0, BAR_SATURATION - s)) ** 2 for s in sats))
    return residual(p) + 1e4 * penalty


def main():
    random.seed(1)
    best = least_squares()
    best_cost, step = cost(best), [0.05] * 7
    for it in range(6000):
        trial = best[:]
        i = random.randrange(7)
        trial[i] += random.gauss(0, step[i])
        c = cost(trial)
        if c < best_cost:
            best, best_cost = trial, c
        elif it % 500 == 499:
            step = [s * 0.7 for s in step]
    k = [round((best[0] - 1) * 65536)] + [round(x * 256) for x in best[1:]]
    print("real:", ", ".join(f"{x:.4f}" for x in best))
    print(f"integers: luma fraction {k[0]}/65536; R {k[1]}, {k[2]}; G {k[3]}, {k[4]}; B {k[5]}, {k[6]} (/256)")
    bands, spares, sats = margins(lambda y, a, b: rgb_int(k, y, a, b))
    print(f"with the integers: band margin >= {min(bands):.1f}, hue spare >= {min(spares):.1f} deg, "
          f"bar saturation >= {min(sats):.2f}; black pel {rgb_int(k, 1, 0, 0)}, "
          f"video black {rgb_int(k, 16, 0, 0)}")


if __name__ == "__main__":
    main()
