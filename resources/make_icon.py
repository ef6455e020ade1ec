#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the application icon: a thin green microphone on black.

Writes Icon.png (512 x 512, 8-bit RGB, no alpha) and Icon.ico (the same drawing at 256 x 256,
PNG-compressed, for the Windows program file) beside this script. Standard library only, so
that the images can be made again anywhere: python3 resources/make_icon.py

With --hicolor DIR it writes the freedesktop.org icon theme's sizes and an SVG instead, as
DIR/NxN/apps/NAME.png and DIR/scalable/apps/NAME.svg (the build does this).
"""

import argparse
import math
import os
import struct
import zlib

GREEN = (0, 220, 0)
BLACK = (0, 0, 0)

# The drawing on a 512-unit square, y downwards: a round head held in a U-shaped yoke, which
# stands on a short stem with a foot.
HEAD_CENTRE = (256.0, 194.0)
HEAD_RADIUS = 88.0
YOKE_RADIUS = 128.0
YOKE_ARM_TOP = 154.0
STEM_BOTTOM = 406.0
FOOT_HALF_WIDTH = 80.0
STROKE_HALF_WIDTH = 4.0


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def stroke_distance(px, py):
    """Distance in units from (px, py) to the nearest line of the drawing."""
    cx, cy = HEAD_CENTRE
    from_centre = math.hypot(px - cx, py - cy)
    d = abs(from_centre - HEAD_RADIUS)
    if py >= cy:  # the yoke's lower half circle
        d = min(d, abs(from_centre - YOKE_RADIUS))
    yoke_bottom = cy + YOKE_RADIUS
    lines = (
        (cx - YOKE_RADIUS, YOKE_ARM_TOP, cx - YOKE_RADIUS, cy),
        (cx + YOKE_RADIUS, YOKE_ARM_TOP, cx + YOKE_RADIUS, cy),
        (cx, yoke_bottom, cx, STEM_BOTTOM),
        (cx - FOOT_HALF_WIDTH, STEM_BOTTOM, cx + FOOT_HALF_WIDTH, STEM_BOTTOM),
    )
    for line in lines:
        d = min(d, segment_distance(px, py, *line))
    return d


# The sizes of the hicolor theme's application icons.
HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def draw(size):
    """Rows of RGB bytes for a size x size image of the drawing, without smoothing."""
    unit = 512.0 / size
    # Below 64 pixels a stroke of the drawn width would fall between pixel centres and break up:
    # such sizes get strokes about a pixel wide.
    half_width = max(STROKE_HALF_WIDTH, 0.55 * unit)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            d = stroke_distance((x + 0.5) * unit, (y + 0.5) * unit)
            row.extend(GREEN if d <= half_width else BLACK)
        rows.append(bytes(row))
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows):
    height, width = len(rows), len(rows[0]) // 3
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    raw = b"".join(b"\x00" + row for row in rows)  # filter type None on every row
    return (
        b"\x89PNG\r\n\x1a\n"
        + png_chunk(b"IHDR", header)
        + png_chunk(b"IDAT", zlib.compress(raw, 9))
        + png_chunk(b"IEND", b"")
    )


def encode_ico(png, size):
    """A one-image icon file holding a PNG; a size of 256 is written as 0, as the format says."""
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), 6 + 16)
    return header + entry + png


def svg():
    """The drawing as an SVG on the same 512-unit square."""
    cx, cy = HEAD_CENTRE
    left, right = cx - YOKE_RADIUS, cx + YOKE_RADIUS
    stroke = f'stroke="#{GREEN[0]:02x}{GREEN[1]:02x}{GREEN[2]:02x}" stroke-width="{2 * STROKE_HALF_WIDTH:g}"'
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">\n'
        '  <rect width="512" height="512" fill="#000000"/>\n'
        f'  <g fill="none" {stroke} stroke-linecap="round">\n'
        f'    <circle cx="{cx:g}" cy="{cy:g}" r="{HEAD_RADIUS:g}"/>\n'
        f'    <path d="M {left:g} {YOKE_ARM_TOP:g} L {left:g} {cy:g} '
        f'A {YOKE_RADIUS:g} {YOKE_RADIUS:g} 0 0 0 {right:g} {cy:g} L {right:g} {YOKE_ARM_TOP:g}"/>\n'
        f'    <path d="M {cx:g} {cy + YOKE_RADIUS:g} L {cx:g} {STEM_BOTTOM:g}"/>\n'
        f'    <path d="M {cx - FOOT_HALF_WIDTH:g} {STEM_BOTTOM:g} L {cx + FOOT_HALF_WIDTH:g} {STEM_BOTTOM:g}"/>\n'
        "  </g>\n"
        "</svg>\n"
    )


def write_hicolor(root, name):
    for size in HICOLOR_SIZES:
        folder = os.path.join(root, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(encode_png(draw(size)))
    folder = os.path.join(root, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".svg"), "w", encoding="ascii") as f:
        f.write(svg())


def main():
    parser = argparse.ArgumentParser(description="Draws the application icon.")
    parser.add_argument("--hicolor", metavar="DIR", help="write the icon theme's sizes here")
    parser.add_argument("--name", default="org.brimvale.Brimvale", help="the icon's name")
    args = parser.parse_args()
    if args.hicolor:
        write_hicolor(args.hicolor, args.name)
        return
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "Icon.png"), "wb") as f:
        f.write(encode_png(draw(512)))
    with open(os.path.join(here, "Icon.ico"), "wb") as f:
        f.write(encode_ico(encode_png(draw(256)), 256))


if __name__ == "__main__":
    main()
