#!/usr/bin/env python3
"""Draws the application icon and writes the packaging icons.

The design: a rounded square in deep teal with a white cross of rounded bars,
drawn from geometry at each size with 4x4 supersampling, so every size is
sharp. Uses only the standard library. Writes into the folder given as the
first argument (default: host/icons beside this script's folder):
  32x32.png, 128x128.png, icon.png (512x512), icon.ico (16, 32, 48, 256; PNG-stored)
"""
import os
import struct
import sys
import zlib

TEAL_TOP = (20, 128, 118)
TEAL_BOTTOM = (12, 94, 88)
WHITE = (255, 255, 255)
SAMPLES = 4


def rounded_box_inside(x, y, x0, y0, x1, y1, r):
    """Whether (x, y) lies in the box [x0, x1] x [y0, y1] with corner radius r."""
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def shade(u, v):
    """RGBA of the design at unit coordinates (u, v) in [0, 1]."""
    if not rounded_box_inside(u, v, 0.03, 0.03, 0.97, 0.97, 0.2):
        return None
    arm, half = 0.26, 0.095
    in_cross = rounded_box_inside(u, v, 0.5 - arm, 0.5 - half, 0.5 + arm, 0.5 + half, 0.04) or rounded_box_inside(
        u, v, 0.5 - half, 0.5 - arm, 0.5 + half, 0.5 + arm, 0.04
    )
    if in_cross:
        return WHITE
    t = v
    return tuple(round(a + (b - a) * t) for a, b in zip(TEAL_TOP, TEAL_BOTTOM))


def render(size):
    """Rows of RGBA bytes, top-down: the mean colour of the covered samples, alpha by coverage."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += c[i]
            if covered:
                row += bytes(round(a / covered) for a in acc) + bytes([round(255 * covered / n)])
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An ICO file whose entries are stored as PNG (size, png bytes)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons")
    os.makedirs(out, exist_ok=True)
    made = {size: png(size, render(size)) for size in (16, 32, 48, 128, 256, 512)}
    files = {
        "32x32.png": made[32],
        "128x128.png": made[128],
        "icon.png": made[512],
        "icon.ico": ico([(s, made[s]) for s in (16, 32, 48, 256)]),
    }
    for name, blob in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(blob)


if __name__ == "__main__":
    main()
