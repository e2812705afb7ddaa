"""Writes the tiny page images the comic fixtures are made of."""
import os
import struct
import sys
import zlib


def png(width, height, rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def jpeg_header_only(width, height):
    # Enough of a baseline JPEG for a size check: SOI, a start-of-frame, EOI.
    sof = struct.pack(">BBHBHHB", 0xFF, 0xC0, 11, 8, height, width, 1) + b"\x01\x11\x00"
    return b"\xff\xd8" + sof + b"\xff\xd9"


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "page10.png"), "wb") as f:
    f.write(png(3, 2, (200, 30, 30)))
with open(os.path.join(out, "page2.PNG"), "wb") as f:
    f.write(png(2, 2, (30, 200, 30)))
with open(os.path.join(out, "Page1.jpg"), "wb") as f:
    f.write(jpeg_header_only(4, 4))
