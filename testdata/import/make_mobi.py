"""Writes two tiny MOBI files byte by byte: one readable, one marked as
DRM-protected (encryption type 2 in its PalmDOC header). Real MOBI files need
a converter these fixtures avoid; the layout follows the PalmDB, PalmDOC and
MOBI header formats with one uncompressed text record and an EXTH header."""
import struct
import sys

TEXT = (b'<html><head><guide></guide></head><body><h1>Harbour</h1>'
        b'<p>The boats came in at dawn.</p><mbp:pagebreak/><p>Second part.</p></body></html>')


def exth(records):
    body = b"".join(struct.pack(">II", tag, 8 + len(data)) + data for tag, data in records)
    length = 12 + len(body)
    pad = (4 - length % 4) % 4
    return b"EXTH" + struct.pack(">II", length + pad, len(records)) + body + b"\0" * pad


def mobi(encryption):
    title = b"Harbour Tales"
    ext = exth([(100, b"Ada Quill"), (101, b"Gull Press"), (103, b"Boats at dawn."),
                (104, b"978-0-306-40615-7"), (106, b"2021-03-04"), (524, b"en")])
    header_len = 232
    mobi_header = bytearray(header_len)
    mobi_header[0:4] = b"MOBI"
    struct.pack_into(">IIIII", mobi_header, 4, header_len, 2, 65001, 0x1234, 6)
    for off in range(24, 64, 4):
        struct.pack_into(">I", mobi_header, off, 0xFFFFFFFF)
    struct.pack_into(">I", mobi_header, 64, 2)  # first non-book record
    full_name_offset = 16 + header_len + len(ext)
    struct.pack_into(">II", mobi_header, 68, full_name_offset, len(title))
    struct.pack_into(">I", mobi_header, 76, 9)  # English
    struct.pack_into(">I", mobi_header, 88, 6)
    struct.pack_into(">I", mobi_header, 92, 0xFFFFFFFF)  # no images
    struct.pack_into(">I", mobi_header, 112, 0x40)  # EXTH present
    struct.pack_into(">I", mobi_header, 148, 0xFFFFFFFF)
    struct.pack_into(">I", mobi_header, 152, 0xFFFFFFFF)  # no DRM record
    struct.pack_into(">HH", mobi_header, 176, 1, 1)  # content records
    struct.pack_into(">I", mobi_header, 180, 1)
    for off in (184, 192):
        struct.pack_into(">I", mobi_header, off, 0xFFFFFFFF)
    struct.pack_into(">I", mobi_header, 188, 1)
    struct.pack_into(">I", mobi_header, 196, 1)
    for off in (200, 204, 208, 212, 216, 220):
        struct.pack_into(">I", mobi_header, off, 0xFFFFFFFF if off in (208, 212, 216) else 0)
    struct.pack_into(">H", mobi_header, 226, 0)  # no trailing entries
    struct.pack_into(">I", mobi_header, 228, 0xFFFFFFFF)  # no INDX
    palmdoc = struct.pack(">HHIHHHH", 1, 0, len(TEXT), 1, 4096, encryption, 0)
    record0 = palmdoc + bytes(mobi_header) + ext + title + b"\0\0"
    record0 += b"\0" * ((4 - len(record0) % 4) % 4)
    records = [record0, TEXT, b"\xe9\x8e\r\n"]  # the last one: end-of-file marker

    count = len(records)
    header = bytearray(78)
    header[0:len(b"Harbour_Tales")] = b"Harbour_Tales"
    header[60:68] = b"BOOKMOBI"
    struct.pack_into(">H", header, 76, count)
    offset = 78 + 8 * count + 2
    table = b""
    for i, rec in enumerate(records):
        table += struct.pack(">II", offset, i * 2)
        offset += len(rec)
    return bytes(header) + table + b"\0\0" + b"".join(records)


out = sys.argv[1]
with open(out + "/harbour.mobi", "wb") as f:
    f.write(mobi(0))
with open(out + "/harbour-drm.mobi", "wb") as f:
    f.write(mobi(2))
