#!/usr/bin/env python3
"""Generate the launcher's compiled-in PNG images.

Standard library only, so the images can be rebuilt on any machine that has
Python; a fixed seed keeps the output byte-identical between runs.

Usage: make_images.py [OUTPUT_DIR]   (default: <repo>/resources/images)
"""

import math
import os
import random
import struct
import sys
import zlib

SEED = 20240611

SPLASH_NAME = "kova_tarn_splash_square.png"
LOGO_WHITE_NAME = "kova_logo_white_256.png"
LOGO_COLOR_NAME = "kova_logo_color_256.png"


# --------------------------------------------------------------------------
# PNG writing

def _chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _filter_rows(rows, bpp):
    """Pick None/Sub/Up per row by the usual minimum-absolute-sum heuristic."""
    out = bytearray()
    prev = bytes(len(rows[0]))
    for row in rows:
        row = bytes(row)
        sub = bytes((row[i] - row[i - bpp]) & 0xFF if i >= bpp else row[i]
                    for i in range(len(row)))
        up = bytes((a - b) & 0xFF for a, b in zip(row, prev))
        best = min(((0, row), (1, sub), (2, up)),
                   key=lambda c: sum(v if v < 128 else 256 - v for v in c[1]))
        out.append(best[0])
        out += best[1]
        prev = row
    return bytes(out)


def write_png(path, width, height, rows, alpha):
    bpp = 4 if alpha else 3
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = zlib.compress(_filter_rows(rows, bpp), 9)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(_chunk(b"IHDR", ihdr))
        f.write(_chunk(b"IDAT", data))
        f.write(_chunk(b"IEND", b""))


# --------------------------------------------------------------------------
# Small helpers

def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def lerp3(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


class Noise1D:
    """Smooth value noise; each octave gets its own lattice to avoid self-similar echoes."""

    def __init__(self, rng, octaves, size=512):
        self.size = size
        self.lattices = [[rng.uniform(-1.0, 1.0) for _ in range(size)] for _ in range(octaves)]

    def _sample(self, lat, x):
        i = math.floor(x)
        f = x - i
        t = f * f * (3.0 - 2.0 * f)
        a = lat[i % self.size]
        b = lat[(i + 1) % self.size]
        return a + (b - a) * t

    def fbm(self, x, gain=0.5):
        total, amp, norm = 0.0, 1.0, 0.0
        for lat in self.lattices:
            total += amp * self._sample(lat, x)
            norm += amp
            amp *= gain
            x *= 2.03
        return total / norm

    def ridged(self, x, gain=0.5):
        # Folding the noise makes sharp crests instead of rounded hills.
        total, amp, norm = 0.0, 1.0, 0.0
        for lat in self.lattices:
            n = 1.0 - abs(self._sample(lat, x))
            total += amp * n * n
            norm += amp
            amp *= gain
            x *= 2.03
        return total / norm


# --------------------------------------------------------------------------
# Splash scene

SPLASH_SIZE = 1000
HORIZON = 668  # waterline; the lake fills the lower third

SKY_TOP = (9, 10, 32)
SKY_MID = (19, 24, 62)
SKY_LOW = (38, 54, 96)

MOON_X, MOON_Y, MOON_R = 790.0, 178.0, 26.0
MOON_COLOR = (206, 214, 228)

# (base line, peak height, horizontal scale, ridged share, peak sharpening, body colour, mist colour, mist strength)
RIDGES = [
    (600.0, 205.0, 1.0 / 260.0, 0.55, 1.5, (27, 36, 73), (42, 55, 96), 0.55),
    (648.0, 120.0, 1.0 / 190.0, 0.45, 1.3, (16, 22, 49), (31, 41, 79), 0.45),
    (668.0, 150.0, 1.0 / 160.0, 0.35, 1.0, (7, 9, 22), (17, 23, 48), 0.25),
]

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def _sky(width):
    """Vertical gradient plus a soft halo around the moon."""
    n = width * HORIZON
    r = [0.0] * n
    g = [0.0] * n
    b = [0.0] * n
    for y in range(HORIZON):
        t = y / (HORIZON - 1)
        if t < 0.55:
            base = lerp3(SKY_TOP, SKY_MID, smoothstep(0.0, 0.55, t))
        else:
            base = lerp3(SKY_MID, SKY_LOW, smoothstep(0.55, 1.0, t))
        dy2 = (y + 0.5 - MOON_Y) ** 2
        row = y * width
        for x in range(width):
            d2 = (x + 0.5 - MOON_X) ** 2 + dy2
            glow = 26.0 * math.exp(-d2 / 9000.0) + 14.0 * math.exp(-d2 / 60000.0)
            r[row + x] = base[0] + glow * 0.75
            g[row + x] = base[1] + glow * 0.82
            b[row + x] = base[2] + glow
    return r, g, b


def _add(img, width, x, y, amount, tint=(1.0, 1.0, 1.0)):
    if 0 <= x < width and 0 <= y < HORIZON:
        i = y * width + x
        img[0][i] += amount * tint[0]
        img[1][i] += amount * tint[1]
        img[2][i] += amount * tint[2]


def _stars(img, width, rng):
    for _ in range(230):
        x = rng.randrange(width)
        y = int(HORIZON * 0.78 * rng.random() ** 1.3)
        # Fade towards the horizon haze and away from the moon's glare.
        fade = 1.0 - smoothstep(0.25, 0.8, y / HORIZON)
        fade *= smoothstep(60.0, 200.0, math.hypot(x - MOON_X, y - MOON_Y))
        bright = (16.0 + 80.0 * rng.random() ** 4) * fade
        tint = (0.85, 0.9, 1.0) if rng.random() < 0.7 else (1.0, 0.95, 0.85)
        _add(img, width, x, y, bright, tint)
        if bright > 35.0:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                _add(img, width, x + dx, y + dy, bright * 0.3, tint)


def _moon(img, width):
    """A thin crescent with a faint earthshine disc."""
    x0, x1 = int(MOON_X - MOON_R - 3), int(MOON_X + MOON_R + 4)
    y0, y1 = int(MOON_Y - MOON_R - 3), int(MOON_Y + MOON_R + 4)
    sx, sy = MOON_X - 11.0, MOON_Y - 6.0  # centre of the shadow disc
    for y in range(y0, y1):
        for x in range(x0, x1):
            px, py = x + 0.5, y + 0.5
            disc = clamp(MOON_R + 0.5 - math.hypot(px - MOON_X, py - MOON_Y))
            if disc <= 0.0:
                continue
            lit = disc * (1.0 - clamp(MOON_R + 0.5 - math.hypot(px - sx, py - sy)))
            a = lit + (disc - lit) * 0.05
            i = y * width + x
            for c in range(3):
                img[c][i] += (MOON_COLOR[c] - img[c][i]) * a * 0.85


def _ridge_heights(rng, width, base, amp, scale, ridged_share, sharpen, envelope):
    noise = Noise1D(rng, 6)
    off = rng.uniform(0.0, 200.0)
    p1, p2 = rng.uniform(0, 6.28), rng.uniform(0, 6.28)
    raw = []
    for x in range(width + 1):
        u = x * scale + off
        h = (1.0 - ridged_share) * noise.fbm(u) + ridged_share * noise.ridged(u * 0.8)
        h += 0.25 * math.sin(x * 0.0047 + p1) + 0.12 * math.sin(x * 0.011 + p2)
        raw.append(h)
    # Normalise so every layer spans its full height range regardless of seed.
    lo, hi = min(raw), max(raw)
    return [base - amp * ((h - lo) / (hi - lo)) ** sharpen * envelope(x / width)
            for x, h in enumerate(raw)]


def _ridges(img, width, rng):
    envelopes = [
        lambda u: 1.0,
        lambda u: 0.7 + 0.3 * math.cos(u * 5.0),
        # The nearest ridge only frames the sides so the lake stays open.
        lambda u: 0.04 + 0.96 * max(smoothstep(0.45, 0.0, u) ** 1.3, smoothstep(0.7, 1.0, u) ** 1.5),
    ]
    for (base, amp, scale, rshare, sharpen, body, mist, mist_k), env in zip(RIDGES, envelopes):
        hs = _ridge_heights(rng, width, base, amp, scale, rshare, sharpen, env)
        # Smoothed slope decides which faces catch the moonlight (it sits to the right).
        k = 16
        pad = [hs[0]] * k + hs + [hs[-1]] * k
        smooth = [sum(pad[x:x + 2 * k + 1]) / (2 * k + 1) for x in range(width + 1)]
        lit = [clamp((smooth[x] - smooth[x + 1]) * 2.0, -1.0, 1.0) for x in range(width)]
        for x in range(width):
            # Ridge line sampled at the pixel centre; slope turns vertical
            # distance into true distance so steep flanks get a soft edge too.
            top = 0.5 * (hs[x] + hs[x + 1])
            slope = hs[x + 1] - hs[x]
            inv_len = 1.0 / math.sqrt(1.0 + slope * slope)
            depth_span = max(HORIZON - top, 1.0)
            face = lit[x]
            for y in range(max(int(top) - 2, 0), HORIZON):
                cover = clamp((y + 0.5 - top) * inv_len + 0.5)
                if cover <= 0.0:
                    continue
                below = max(y + 0.5 - top, 0.0)
                t = below / depth_span
                col = lerp3(body, mist, mist_k * smoothstep(0.35, 1.0, t))
                shade = (1.0 + 0.2 * math.exp(-below / 2.5)
                         + 0.10 * face * math.exp(-below / 35.0))
                i = y * width + x
                for c in range(3):
                    img[c][i] += (col[c] * shade - img[c][i]) * cover


def _lake(sky, width, height, rng):
    """Mirror the scene into the water, darker and slightly broken up."""
    n = width * height
    r = [0.0] * n
    g = [0.0] * n
    b = [0.0] * n
    r[:len(sky[0])] = sky[0]
    g[:len(sky[1])] = sky[1]
    b[:len(sky[2])] = sky[2]
    water = (5, 8, 20)
    depth = height - HORIZON
    phases = [rng.uniform(0, 6.28) for _ in range(3)]
    for y in range(HORIZON, height):
        d = y - HORIZON
        t = d / depth
        sy = max(HORIZON - 1 - d, 0)
        wobble = (0.6 + 2.4 * t) * (math.sin(y * 0.73 + phases[0]) + 0.5 * math.sin(y * 1.9 + phases[1]))
        keep = 0.55 - 0.28 * t
        srow = sy * width
        row = y * width
        for x in range(width):
            sx = x + wobble
            xi = int(sx)
            f = sx - xi
            xi = min(max(xi, 0), width - 2)
            i = row + x
            s = srow + xi
            # Three taps soften the mirror image a little.
            s0, s2 = max(s - 2, srow), min(s + 3, srow + width - 1)
            cr = 0.25 * (sky[0][s0] + sky[0][s2]) + 0.5 * (sky[0][s] + (sky[0][s + 1] - sky[0][s]) * f)
            cg = 0.25 * (sky[1][s0] + sky[1][s2]) + 0.5 * (sky[1][s] + (sky[1][s + 1] - sky[1][s]) * f)
            cb = 0.25 * (sky[2][s0] + sky[2][s2]) + 0.5 * (sky[2][s] + (sky[2][s + 1] - sky[2][s]) * f)
            r[i] = water[0] + (cr - water[0]) * keep
            g[i] = water[1] + (cg - water[1]) * keep
            b[i] = water[2] + (cb - water[2]) * keep
    img = (r, g, b)

    # Thin mist line where mountains meet water.
    for x in range(width):
        for dy, k in ((-1, 0.25), (0, 0.5), (1, 0.3), (2, 0.12)):
            i = (HORIZON + dy) * width + x
            for c, m in enumerate((46, 60, 100)):
                img[c][i] += (m - img[c][i]) * k

    # Long faint ripple lines catching sky light.
    for _ in range(70):
        y = HORIZON + 6 + int((depth - 10) * rng.random() ** 0.8)
        length = rng.uniform(40.0, 320.0) * (0.5 + (y - HORIZON) / depth)
        cx = rng.uniform(-50.0, width + 50.0)
        amount = rng.uniform(4.0, 10.0)
        _ripple(img, width, y, cx, length, amount, (0.8, 0.9, 1.0))

    # Broken glitter of the moon on the water.
    for _ in range(90):
        t = rng.random() ** 1.4
        y = HORIZON + 4 + int(t * (depth * 0.75))
        spread = 10.0 + 70.0 * t
        cx = MOON_X + rng.gauss(0.0, spread * 0.45)
        length = rng.uniform(6.0, 20.0) + 40.0 * t
        amount = rng.uniform(18.0, 46.0) * (1.0 - 0.7 * t)
        _ripple(img, width, y, cx, length, amount, (0.85, 0.9, 1.0))
    return img


def _ripple(img, width, y, cx, length, amount, tint):
    x0 = max(int(cx - length / 2), 0)
    x1 = min(int(cx + length / 2), width - 1)
    for x in range(x0, x1 + 1):
        taper = math.sin(math.pi * clamp((x + 0.5 - (cx - length / 2)) / length))
        a = amount * taper
        i = y * width + x
        for c in range(3):
            img[c][i] += a * tint[c]
            # A darker trough under each highlight reads as a swell.
            img[c][i + width] -= a * 0.35 * tint[c]


def make_splash(path):
    rng = random.Random(SEED)
    w = h = SPLASH_SIZE
    sky = _sky(w)
    _stars(sky, w, rng)
    _moon(sky, w)
    _ridges(sky, w, rng)
    r, g, b = _lake(sky, w, h, rng)

    rows = []
    cx, cy = w * 0.55, h * 0.45
    for y in range(h):
        row = bytearray(w * 3)
        brow = BAYER4[y & 3]
        base = y * w
        dy2 = ((y - cy) / h) ** 2
        for x in range(w):
            i = base + x
            # Gentle vignette keeps the edges, where text sits, quiet.
            v = 1.0 - 0.55 * (((x - cx) / w) ** 2 + dy2)
            d = brow[x & 3] / 16.0
            o = x * 3
            row[o] = min(max(int(r[i] * v + d), 0), 255)
            row[o + 1] = min(max(int(g[i] * v + d), 0), 255)
            row[o + 2] = min(max(int(b[i] * v + d), 0), 255)
        rows.append(row)
    write_png(path, w, h, rows, alpha=False)


# --------------------------------------------------------------------------
# Logo mark: a peak over still water inside a ring

LOGO_SIZE = 256


def _sd_polygon(px, py, pts):
    d = float("inf")
    inside = False
    n = len(pts)
    for k in range(n):
        ax, ay = pts[k]
        bx, by = pts[k - 1]
        ex, ey = bx - ax, by - ay
        wx, wy = px - ax, py - ay
        t = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey))
        d = min(d, math.hypot(wx - ex * t, wy - ey * t))
        if (ay > py) != (by > py) and px < ax + (py - ay) * ex / ey:
            inside = not inside
    return -d if inside else d


def _sd_segment(px, py, ax, ay, bx, by):
    ex, ey = bx - ax, by - ay
    t = clamp(((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey))
    return math.hypot(px - ax - ex * t, py - ay - ey * t)


BIG_PEAK = [(112.0, 56.0), (196.0, 176.0), (36.0, 176.0)]
SMALL_PEAK = [(172.0, 98.0), (228.0, 176.0), (118.0, 176.0)]
SNOW_LINE = [(70.0, 116.0), (91.0, 101.0), (106.0, 114.0), (124.0, 97.0), (148.0, 116.0)]
WAVES = [(66.0, 194.0, 190.0, 194.0), (90.0, 214.0, 166.0, 214.0)]


def _logo_distance(px, py):
    cx = cy = 128.0
    r = math.hypot(px - cx, py - cy)
    ring = abs(r - 112.0) - 7.0
    peaks = min(_sd_polygon(px, py, BIG_PEAK), _sd_polygon(px, py, SMALL_PEAK))
    # Keep a gap to the ring so the peaks read as a separate shape.
    peaks = max(peaks, r - 96.0)
    snow = min(_sd_segment(px, py, *SNOW_LINE[k], *SNOW_LINE[k + 1])
               for k in range(len(SNOW_LINE) - 1)) - 3.5
    peaks = max(peaks, -snow)
    waves = min(_sd_segment(px, py, *w) for w in WAVES) - 4.5
    return min(ring, peaks, waves)


def _logo_coverage():
    cov = []
    for y in range(LOGO_SIZE):
        for x in range(LOGO_SIZE):
            cov.append(clamp(0.5 - _logo_distance(x + 0.5, y + 0.5)))
    return cov


def make_logos(white_path, color_path):
    cov = _logo_coverage()
    teal, blue = (34, 206, 182), (52, 104, 232)
    white_rows, color_rows = [], []
    for y in range(LOGO_SIZE):
        wrow = bytearray()
        crow = bytearray()
        for x in range(LOGO_SIZE):
            a = int(cov[y * LOGO_SIZE + x] * 255 + 0.5)
            wrow += bytes((255, 255, 255, a))
            t = smoothstep(0.1, 0.9, (x + y) / (2.0 * LOGO_SIZE))
            c = lerp3(teal, blue, t)
            crow += bytes((int(c[0] + 0.5), int(c[1] + 0.5), int(c[2] + 0.5), a))
        white_rows.append(wrow)
        color_rows.append(crow)
    write_png(white_path, LOGO_SIZE, LOGO_SIZE, white_rows, alpha=True)
    write_png(color_path, LOGO_SIZE, LOGO_SIZE, color_rows, alpha=True)


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: make_images.py [OUTPUT_DIR]\n")
        return 2
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = argv[1] if len(argv) == 2 else os.path.join(repo, "resources", "images")
    os.makedirs(out, exist_ok=True)
    make_splash(os.path.join(out, SPLASH_NAME))
    make_logos(os.path.join(out, LOGO_WHITE_NAME), os.path.join(out, LOGO_COLOR_NAME))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
