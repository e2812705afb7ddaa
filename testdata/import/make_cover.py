"""Writes a small cover image (a 120 x 180 RGB gradient PNG) for the
converted MOBI fixtures; big enough that converters keep it as a cover."""
import struct
import sys
import zlib


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def cover(width=120, height=180):
    rows = b"".join(
        b"\0" + b"".join(bytes((x * 2 % 256, y % 256, 160)) for x in range(width))
        for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(cover())
