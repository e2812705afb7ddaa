"""Writes the import benchmark's books: EPUB 3 files with a PNG cover and
text chapters, most of them small, a few large with many images. The same
arguments always give the same files (seeded, fixed ZIP dates).

usage: make_epubs.py OUT_DIR [COUNT=200] [LARGE=3] [LARGE_MB=50]"""
import os
import random
import struct
import sys
import zipfile
import zlib

WORDS = ("harbour tide keeper lamp boat rope gull stone island wind morning "
         "night sea shore light wave sail anchor pier fog bell salt net").split()
DATE = (1980, 1, 1, 0, 0, 0)


def png(width, height, seed):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(
        b"\0" + b"".join(bytes(((x * 3 + seed) % 256, (y * 2) % 256, seed % 256))
                         for x in range(width))
        for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def add(z, name, data, stored=False):
    info = zipfile.ZipInfo(name, DATE)
    info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    z.writestr(info, data)


def paragraph(rng, words):
    return " ".join(rng.choice(WORDS) for _ in range(words)).capitalize() + "."


def book(path, index, large_bytes):
    rng = random.Random(index)
    title = f"Book {index:03d}: The {rng.choice(WORDS).title()} {rng.choice(WORDS).title()}"
    author = f"{rng.choice(['Ada', 'Ines', 'Ola', 'Mara', 'Tom'])} {rng.choice(['Quill', 'Harrow', 'Brine', 'Stone'])}"
    chapters = rng.randint(3, 12)
    images = []
    if large_bytes:
        per = 1 << 20
        images = [f"images/plate{i:03d}.jpg" for i in range(max(1, large_bytes // per))]
    manifest = ['<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
                '<item id="cover" href="images/cover.png" media-type="image/png" properties="cover-image"/>']
    spine = []
    for c in range(chapters):
        manifest.append(f'<item id="c{c}" href="text/c{c}.xhtml" media-type="application/xhtml+xml"/>')
        spine.append(f'<itemref idref="c{c}"/>')
    for i, image in enumerate(images):
        manifest.append(f'<item id="p{i}" href="{image}" media-type="image/jpeg"/>')
    opf = f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="id">urn:uuid:00000000-0000-4000-8000-{index:012d}</dc:identifier>
<dc:title>{title}</dc:title><dc:creator>{author}</dc:creator><dc:language>en</dc:language>
<dc:publisher>Bench Press</dc:publisher><dc:date>20{index % 25:02d}-0{index % 9 + 1}-1{index % 9}</dc:date>
<meta property="dcterms:modified">2020-01-01T00:00:00Z</meta><meta name="cover" content="cover"/>
</metadata><manifest>{''.join(manifest)}</manifest><spine>{''.join(spine)}</spine></package>"""
    with zipfile.ZipFile(path, "w") as z:
        add(z, "mimetype", "application/epub+zip", stored=True)
        add(z, "META-INF/container.xml", '<?xml version="1.0"?><container version="1.0" '
            'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile '
            'full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
            '</rootfiles></container>')
        add(z, "OEBPS/content.opf", opf)
        nav = "".join(f'<li><a href="text/c{c}.xhtml">Chapter {c + 1}</a></li>' for c in range(chapters))
        add(z, "OEBPS/nav.xhtml", '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml" '
            'xmlns:epub="http://www.idpf.org/2007/ops"><body><nav epub:type="toc"><ol>'
            f'{nav}</ol></nav></body></html>')
        add(z, "OEBPS/images/cover.png", png(60, 90, index), stored=True)
        per_chapter = (len(images) + chapters - 1) // chapters if images else 0
        for c in range(chapters):
            body = "".join(f"<p>{paragraph(rng, rng.randint(40, 120))}</p>"
                           for _ in range(rng.randint(20, 80)))
            body += "".join(f'<img src="../{image}" alt=""/>'
                            for image in images[c * per_chapter:(c + 1) * per_chapter])
            add(z, f"OEBPS/text/c{c}.xhtml", '<?xml version="1.0" encoding="utf-8"?><html '
                f'xmlns="http://www.w3.org/1999/xhtml"><head><title>Chapter {c + 1}</title></head>'
                f"<body><h1>Chapter {c + 1}</h1>{body}</body></html>")
        for image in images:
            # Photographs do not compress: stored, as real books store them.
            add(z, f"OEBPS/{image}", b"\xff\xd8\xff\xe0" + rng.randbytes((1 << 20) - 4), stored=True)


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    large = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    large_mb = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    os.makedirs(out, exist_ok=True)
    for i in range(count):
        # The large ones are spread through the run, not all at the end.
        is_large = large > 0 and i % (count // large) == count // large // 2 and i // (count // large) < large
        book(os.path.join(out, f"book-{i:03d}.epub"), i, (large_mb << 20) if is_large else 0)


if __name__ == "__main__":
    main()
