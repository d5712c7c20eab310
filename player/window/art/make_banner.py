#!/usr/bin/env python3
"""Draws Lyrabox's animated banner (500 x 100, 64 frames) and writes it as a
GIF89a and as the banner control's property record.

    python3 make_banner.py RESOURCES_DIR   ->  banner.gif, banner.lbxp

The first frame is the whole banner; every later frame repaints only the
level meters on the right, with the unchanged pixels transparent, so the
file stays small and each step costs little to draw.
"""
import math
import struct
import sys
from pathlib import Path

W, H = 500, 100
TRANSPARENT = 255

# Palette: charcoal, the window's greens, a meter gradient, white text.
PALETTE = [(0, 0, 0), (0, 64, 0), (0, 128, 0), (0, 255, 0), (160, 255, 160), (255, 255, 255), (40, 40, 40),
           (90, 90, 90)]
METER = [(int(255 * min(1, 2 * t)), int(255 * min(1, 2 * (1 - t))), 0) for t in [i / 15 for i in range(16)]]
METER_BASE = len(PALETTE)
PALETTE += METER

# A 5 x 7 block font for the letters the banner needs.
FONT = {
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    " ": ["00000"] * 7,
}

METERS_X, METERS_Y, METERS_W, METERS_H = 300, 14, 184, 72
BARS = 12


def text(pixels, s, x, y, scale, color):
    for ch in s:
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels[(y + row * scale + dy) * W + x + col * scale + dx] = color
        x += 6 * scale


def level_at(step, b):
    return 0.5 + 0.45 * math.sin(step * 0.39 + b * 0.8) * math.cos(step * 0.13 + b * 0.3)


def meters(step):
    """The meter area at one step: BARS bars of 16 segments each. Each step
    moves one group of three neighbouring bars, so a step repaints little."""
    area = [6] * (METERS_W * METERS_H)
    bar_w = METERS_W // BARS
    for b in range(BARS):
        group = b // 3
        # The step at which this bar last moved.
        moved = step - ((step - group) % 4) if step >= group else 0
        level = level_at(moved, b)
        lit = max(1, round(level * 16))
        for seg in range(16):
            color = METER_BASE + seg if seg < lit else 1
            y0 = METERS_H - (seg + 1) * 4 - 4
            for y in range(y0, y0 + 3):
                for x in range(b * bar_w + 2, b * bar_w + bar_w - 2):
                    area[y * METERS_W + x] = color
    return area


def first_frame():
    pixels = [6] * (W * H)  # charcoal, so the banner never reads as the black time panel
    for x in range(W):  # a thin green rule above and below
        pixels[2 * W + x] = 2
        pixels[(H - 3) * W + x] = 2
    text(pixels, "LYRABOX", 16, 18, 6, 3)
    text(pixels, "MELLIX AUDIO PLAYER", 18, 70, 2, 4)
    area = meters(0)
    for y in range(METERS_H):
        for x in range(METERS_W):
            pixels[(METERS_Y + y) * W + METERS_X + x] = area[y * METERS_W + x]
    return pixels


def lzw(indices, min_size=8):
    """GIF LZW: codes of 9 to 12 bits, a clear code when the table is full."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0
    width, table, nxt = min_size + 1, {}, end + 1

    def put(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    put(clear)
    prefix = indices[0]
    for c in indices[1:]:
        key = (prefix, c)
        if key in table:
            prefix = table[key]
            continue
        put(prefix)
        prefix = c
        if nxt < 4096:
            table[key] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        else:
            put(clear)
            table, nxt, width = {}, end + 1, min_size + 1
    put(prefix)
    put(end)
    if nbits:
        out.append(acc & 0xFF)
    blocks = bytearray([min_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return blocks + b"\0"


def gif(frames):
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF7, 0, 0))
    for i in range(256):
        data += bytes(PALETTE[i] if i < len(PALETTE) else (0, 0, 0))
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\0"
    for n, (x, y, w, h, pixels, delay_cs) in enumerate(frames):
        # The first frame covers the banner and is opaque; later ones are see-through where nothing moved.
        flags = (1 << 2) | (1 if n > 0 else 0)
        data += b"\x21\xF9\x04" + bytes([flags]) + struct.pack("<H", delay_cs) + bytes([TRANSPARENT, 0])
        data += b"\x2C" + struct.pack("<HHHHB", x, y, w, h, 0)
        data += lzw(pixels)
    return bytes(data + b"\x3B")


def record(gif_bytes):
    """The control's property record holding the GIF under "GIF"."""
    entry = bytes([3]) + b"GIF" + bytes([4]) + struct.pack("<I", len(gif_bytes)) + gif_bytes
    return b"LBXP" + struct.pack("<HH", 1, 1) + entry


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    frames = [(0, 0, W, H, first_frame(), 100)]
    previous = meters(0)
    for step in range(1, 64):
        area = meters(step)
        changed = [(i % METERS_W, i // METERS_W) for i, (a, p) in enumerate(zip(area, previous)) if a != p]
        if not changed:
            changed = [(0, 0)]
        x0, x1 = min(x for x, _ in changed), max(x for x, _ in changed) + 1
        y0, y1 = min(y for _, y in changed), max(y for _, y in changed) + 1
        # Only the rectangle that changed, its unchanged pixels transparent.
        pixels = [area[y * METERS_W + x] if area[y * METERS_W + x] != previous[y * METERS_W + x] else TRANSPARENT
                  for y in range(y0, y1) for x in range(x0, x1)]
        previous = area
        frames.append((METERS_X + x0, METERS_Y + y0, x1 - x0, y1 - y0, pixels, 300 if step == 63 else 10))
    banner = gif(frames)
    (out / "banner.gif").write_bytes(banner)
    (out / "banner.lbxp").write_bytes(record(banner))
    print(f"banner.gif: {len(banner)} bytes, {len(frames)} frames")


if __name__ == "__main__":
    main()
