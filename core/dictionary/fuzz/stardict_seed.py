#!/usr/bin/env python3
"""Writes a seed input for stardict_fuzz: a small dictionary in the target's
layout (2-byte .ifo and .idx lengths, then .ifo, .idx and the data), once
with plain data and once as DictZip; with a second argument, the DictZip
data alone there too (a seed for dictzip_fuzz)."""
import struct
import sys
import zlib

words = [("apple", "a fruit"), ("ČD", "Czech Railways"), ("run", "to move <b>fast</b>")]
data = b""
idx = b""
for word, body in sorted(words, key=lambda w: w[0].lower()):
    b = body.encode()
    idx += word.encode() + b"\0" + struct.pack(">II", len(data), len(b))
    data += b
ifo = ("StarDict's dict ifo file\nversion=2.4.2\nbookname=Seed\nwordcount=%d\n"
       "idxfilesize=%d\nsametypesequence=h\n" % (len(words), len(idx))).encode()


def dictzip(raw, chunk=16):
    chunks = [raw[i:i + chunk] for i in range(0, len(raw), chunk)]
    packed = []
    for c in chunks:
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed.append(z.compress(c) + z.flush(zlib.Z_FULL_FLUSH))
    ra = struct.pack("<HHH", 1, chunk, len(chunks)) + b"".join(struct.pack("<H", len(p)) for p in packed)
    extra = b"RA" + struct.pack("<H", len(ra)) + ra
    header = b"\x1f\x8b\x08\x04" + b"\0\0\0\0" + b"\0\x03" + struct.pack("<H", len(extra)) + extra
    return header + b"".join(packed) + struct.pack("<II", zlib.crc32(raw), len(raw))


for suffix, body in (("plain", data), ("dz", dictzip(data))):
    with open(sys.argv[1] + "-" + suffix, "wb") as f:
        f.write(struct.pack(">HH", len(ifo), len(idx)) + ifo + idx + body)

if len(sys.argv) > 2:
    with open(sys.argv[2], "wb") as f:
        f.write(dictzip(data))
