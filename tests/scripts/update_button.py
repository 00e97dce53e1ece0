#!/usr/bin/env python3
"""Finds the first (leftmost) button of a message box in an xwd dump of its window.

Usage: xwd -id WIN -silent | update_button.py   -> prints "x y" inside that button, relative to
the window. The bottom rows of the box hold only its buttons: the lowest row that differs from the
background is their lower edge; the leftmost differing pixel a little above it is the first button's
left edge.
"""
import struct
import sys

data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
header_size, width, height = h[0], h[4], h[5]
bits_per_pixel, bytes_per_line, ncolors = h[11], h[12], h[19]
if bits_per_pixel not in (24, 32):
    sys.exit("unsupported depth %d" % bits_per_pixel)
step = bits_per_pixel // 8
pixels = data[header_size + ncolors * 12:]


def px(x, y):
    at = y * bytes_per_line + x * step
    return pixels[at:at + 3]


background = px(2, height - 2)
bottom = None
for y in range(height - 3, height // 2, -1):
    if any(px(x, y) != background for x in range(2, width - 2)):
        bottom = y
        break
if bottom is None:
    sys.exit("no buttons found")
row = bottom - 8
left = next((x for x in range(2, width - 2) if px(x, row) != background), None)
if left is None:
    sys.exit("no buttons found")
print(left + 12, row)
