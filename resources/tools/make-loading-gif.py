#!/usr/bin/env python3
"""Draws the animated loading indicator ZYR_Loading.gif: eight dots on a ring, the bright
one moving round. Run once; the result is committed next to the icon drawings."""
import math
import struct
import sys

SIZE = 40
FRAMES = 8
DOTS = 8
# Palette: 0 transparent, 1..4 grey levels up to white.
PALETTE = [(0, 0, 0), (64, 64, 64), (112, 112, 112), (176, 176, 176), (255, 255, 255)]


def frame_pixels(frame):
    pixels = [0] * (SIZE * SIZE)
    centre = (SIZE - 1) / 2.0
    for dot in range(DOTS):
        angle = 2 * math.pi * dot / DOTS - math.pi / 2
        cx = centre + 14 * math.cos(angle)
        cy = centre + 14 * math.sin(angle)
        age = (frame - dot) % DOTS
        level = max(1, 4 - age)
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 3.6 ** 2:
                    pixels[y * SIZE + x] = level
    return pixels


def lzw(pixels, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    code_size = min_code_size + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += code_size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = b""
    for p in pixels:
        candidate = current + bytes([p])
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            code_size = min_code_size + 1
        current = bytes([p])
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def main(path):
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", SIZE, SIZE, 0xF2, 0, 0)  # global table of 8 colours
    palette = PALETTE + [(0, 0, 0)] * (8 - len(PALETTE))
    for r, g, b in palette:
        data += bytes([r, g, b])
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    for frame in range(FRAMES):
        data += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, 10, 0, 0)  # 100 ms, transparent 0
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        data += bytes([3])
        encoded = lzw(frame_pixels(frame), 3)
        for i in range(0, len(encoded), 255):
            chunk = encoded[i:i + 255]
            data += bytes([len(chunk)]) + chunk
        data += b"\x00"
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ZYR_Loading.gif")
