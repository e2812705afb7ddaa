#!/usr/bin/env python3
"""Writes the small MDict dictionaries the dictionary tests read.

An independent writer of the public MDict layout (header, key index, record
blocks), so that the reader is checked against files it did not make:
  v2.mdx        version 2.0, UTF-8, zlib blocks, encrypted key index,
                several record blocks, a style sheet, redirects
  v1-lzo.mdx    version 1.2, GBK, LZO1X blocks (literal runs)
  v2-utf16.mdx  version 2.0, UTF-16, stored blocks
  images.mdd    resources for v2.mdx (UTF-16 keys)

Run: python3 make_mdict.py <output folder>
"""
import struct
import sys
import zlib
from pathlib import Path


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def ripemd128(data):
    r1 = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
          7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
          3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
          1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2]
    r2 = [5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
          6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
          15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
          8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14]
    s1 = [11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
          7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
          11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
          11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12]
    s2 = [8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
          9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
          9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
          15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8]
    k1 = [0, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC]
    k2 = [0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0]
    fs = [lambda x, y, z: x ^ y ^ z,
          lambda x, y, z: (x & y) | (~x & z),
          lambda x, y, z: (x | ~y) ^ z,
          lambda x, y, z: (x & z) | (y & ~z)]
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    msg = bytearray(data) + b'\x80'
    while len(msg) % 64 != 56:
        msg.append(0)
    msg += struct.pack('<Q', len(data) * 8)
    for off in range(0, len(msg), 64):
        x = struct.unpack('<16I', msg[off:off + 64])
        a, b, c, d = h
        ar, br, cr, dr = h
        for j in range(64):
            rnd = j // 16
            t = rol((a + (fs[rnd](b, c, d) & 0xFFFFFFFF) + x[r1[j]] + k1[rnd]) & 0xFFFFFFFF, s1[j])
            a, d, c, b = d, c, b, t
            t = rol((ar + (fs[3 - rnd](br, cr, dr) & 0xFFFFFFFF) + x[r2[j]] + k2[rnd]) & 0xFFFFFFFF, s2[j])
            ar, dr, cr, br = dr, cr, br, t
        t = (h[1] + c + dr) & 0xFFFFFFFF
        h[1] = (h[2] + d + ar) & 0xFFFFFFFF
        h[2] = (h[3] + a + br) & 0xFFFFFFFF
        h[3] = (h[0] + b + cr) & 0xFFFFFFFF
        h[0] = t
    return struct.pack('<4I', *h)


def lzo_literals(data):
    """LZO1X stream of one literal run and the end marker."""
    n = len(data)
    if n == 0:
        return b'\x11\x00\x00'
    if n <= 238:
        head = bytes([17 + n])
    else:
        rest = n - 18
        zeros = (rest - 1) // 255
        head = b'\x00' + b'\x00' * zeros + bytes([rest - 255 * zeros])
    return head + data + b'\x11\x00\x00'


def block(data, kind):
    payload = {0: lambda d: d, 1: lzo_literals, 2: zlib.compress}[kind](data)
    return struct.pack('<I', kind) + struct.pack('>I', zlib.adler32(data) & 0xFFFFFFFF) + payload


def obfuscate(blk):
    key = ripemd128(blk[4:8] + struct.pack('<I', 0x3695))
    out = bytearray(blk[:8])
    prev = 0x36
    for i, p in enumerate(blk[8:]):
        t = p ^ prev ^ (i & 0xFF) ^ key[i % 16]
        c = ((t >> 4) | (t << 4)) & 0xFF
        out.append(c)
        prev = c
    return bytes(out)


def escape(v):
    return v.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;')


def header(attrs):
    text = '<Dictionary ' + ' '.join('%s="%s"' % (k, escape(v)) for k, v in attrs) + '/>\r\n\x00'
    raw = text.encode('utf-16-le')
    return struct.pack('>I', len(raw)) + raw + struct.pack('<I', zlib.adler32(raw) & 0xFFFFFFFF)


def write(path, attrs, entries, version=2, encoding='utf-8', kind=2, encrypt_keys=False,
          keys_per_block=3, records_per_block=3, raw_records=False):
    v2 = version >= 2
    num = '>Q' if v2 else '>I'
    nul = b'\x00\x00' if encoding == 'utf-16-le' else b'\x00'
    # Records and their offsets in the decompressed record stream.
    records, offsets, pos = [], [], 0
    for key, value in entries:
        body = value if raw_records else value.encode(encoding) + nul
        offsets.append(pos)
        records.append(body)
        pos += len(body)
    # Key blocks.
    key_blocks, key_info = b'', b''
    for i in range(0, len(entries), keys_per_block):
        chunk = list(range(i, min(i + keys_per_block, len(entries))))
        raw = b''.join(struct.pack(num, offsets[j]) + entries[j][0].encode(encoding) + nul
                       for j in chunk)
        blk = block(raw, kind)
        key_blocks += blk
        first, last = entries[chunk[0]][0], entries[chunk[-1]][0]
        info = struct.pack(num, len(chunk))
        for k in (first, last):
            enc = k.encode(encoding)
            chars = len(enc) // 2 if encoding == 'utf-16-le' else len(enc)
            if v2:
                info += struct.pack('>H', chars) + enc + nul
            else:
                info += struct.pack('>B', chars) + enc
        info += struct.pack(num, len(blk)) + struct.pack(num, len(raw))
        key_info += info
    nblocks = (len(entries) + keys_per_block - 1) // keys_per_block
    if v2:
        info_block = block(key_info, 2)
        if encrypt_keys:
            info_block = obfuscate(info_block)
        head = struct.pack('>5Q', nblocks, len(entries), len(key_info), len(info_block), len(key_blocks))
        key_section = head + struct.pack('>I', zlib.adler32(head) & 0xFFFFFFFF) + info_block + key_blocks
    else:
        key_section = struct.pack('>4I', nblocks, len(entries), len(key_info), len(key_blocks)) + key_info + key_blocks
    # Record blocks.
    rec_blocks, rec_info, count = b'', b'', 0
    for i in range(0, len(records), records_per_block):
        raw = b''.join(records[i:i + records_per_block])
        blk = block(raw, kind)
        rec_blocks += blk
        rec_info += struct.pack(num, len(blk)) + struct.pack(num, len(raw))
        count += 1
    rec_section = (struct.pack(num, count) + struct.pack(num, len(entries)) +
                   struct.pack(num, len(rec_info)) + struct.pack(num, len(rec_blocks)) +
                   rec_info + rec_blocks)
    Path(path).write_bytes(header(attrs) + key_section + rec_section)


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    chain = [('chain%d' % i, '@@@LINK=chain%d' % (i + 1)) for i in range(6)]
    write(out / 'v2.mdx',
          [('GeneratedByEngineVersion', '2.0'), ('RequiredEngineVersion', '2.0'), ('Format', 'Html'),
           ('KeyCaseSensitive', 'No'), ('Encrypted', '2'), ('Encoding', 'UTF-8'),
           ('Title', ' Test MDict & Co '), ('Description', '<b>small</b> test'),
           ('StyleSheet', '1\n<i>\n</i>\n2\n<b>\n</b>\nx\n<u>\n</u>\n')],
          [('Apple', 'A company\r\n'),
           ('apple', '`1`a fruit`2`, <img src="img/apple.png"> see '
                     '<a href="entry://red%20fruit">red fruit</a>\r\n'),
           ('alias', '@@@LINK= red fruit \r\n'),
           ('red fruit', 'a fruit that is red'),
           ('čaj', 'tea')] + chain + [('chain6', 'end of the chain'), ('loop', '@@@LINK=loop')],
          encrypt_keys=True)
    write(out / 'v1-lzo.mdx',
          [('GeneratedByEngineVersion', '1.2'), ('Encrypted', 'No'), ('Encoding', 'GBK'),
           ('Title', 'Version One')],
          [('茶', '<p>tea</p>'), ('big', 'x' * 700), ('zebra', 'striped')],
          version=1, encoding='gbk', kind=1)
    write(out / 'v2-utf16.mdx',
          [('GeneratedByEngineVersion', '2.0'), ('Encoding', 'UTF-16'), ('Title', 'Ünicode'),
           ('KeyCaseSensitive', 'Yes')],
          [('Straße', 'street'), ('straße', 'lower street')],
          encoding='utf-16-le', kind=0)
    png = b'\x89PNG\r\n\x1a\n' + bytes(range(40))
    write(out / 'images.mdd',
          [('GeneratedByEngineVersion', '2.0'), ('Title', 'images'), ('Encoding', '')],
          [('\\img\\apple.png', png), ('\\pic.jpg', b'\xff\xd8\xff\xe0jpeg')],
          encoding='utf-16-le', raw_records=True)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
