#!/usr/bin/env python3
"""Draws the page's app icons: the lab board's row of eight LEDs (some lit) above its four
switches, on the page's panel colour, as PNG files of the sizes an installed app needs.

    icons.py OUTPUT-FOLDER
"""
import pathlib
import struct
import sys
import zlib

PANEL = (0x1D, 0x21, 0x28)
LIT = (0xFF, 0x30, 0x30)
DARK = (0x5A, 0x18, 0x18)
SWITCH_ON = (0x2F, 0x6B, 0x3A)
SWITCH_OFF = (0x3B, 0x44, 0x50)
LEDS = 0b10100101  # the LED byte shown, bit 7 leftmost
SWITCHES = 0b0110  # switch A rightmost


def draw(size):
    """The icon's pixels, rows of (r, g, b). Coordinates are in units of size / 16."""
    unit = size / 16
    pixels = [[PANEL] * size for _ in range(size)]

    def disc(cx, cy, radius, colour):
        for y in range(int((cy - radius) * unit), int((cy + radius) * unit) + 1):
            for x in range(int((cx - radius) * unit), int((cx + radius) * unit) + 1):
                if 0 <= x < size and 0 <= y < size and \
                   (x / unit - cx) ** 2 + (y / unit - cy) ** 2 <= radius ** 2:
                    pixels[y][x] = colour

    def box(left, top, right, bottom, colour):
        for y in range(int(top * unit), int(bottom * unit)):
            for x in range(int(left * unit), int(right * unit)):
                pixels[y][x] = colour

    for i in range(8):
        lit = LEDS >> (7 - i) & 1
        disc(1.75 + i * 1.78, 6, 0.72, LIT if lit else DARK)
    for i in range(4):
        on = SWITCHES >> (3 - i) & 1
        box(1.5 + i * 3.4, 9.5, 4.1 + i * 3.4, 13, SWITCH_ON if on else SWITCH_OFF)
        knob_top = 10 if on else 11.5
        box(2.3 + i * 3.4, knob_top, 3.3 + i * 3.4, knob_top + 1.5, (0xE6, 0xE6, 0xE6))
    return pixels


def png(pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for size in (192, 512):
        (folder / f"icon-{size}.png").write_bytes(png(draw(size)))


if __name__ == "__main__":
    main()
