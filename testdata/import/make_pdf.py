"""Writes a two-page PDF with an info dictionary, text and an image."""
import sys
import zlib

title = "A Small Atlas"
author = "Mira Vell"


def build(media_box):
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    image = zlib.compress(bytes([255, 0, 0]) * 4)
    catalog = add(None)
    pages = add(None)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    img = add(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
              b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(image) +
              image + b"\nendstream")
    page_ids = []
    for n, text in enumerate([b"Hello atlas", b"Second page"]):
        draw = b"BT /F1 24 Tf 72 700 Td (" + text + b") Tj ET"
        if n == 0:
            draw += b" q 100 0 0 50 72 500 cm /Im1 Do Q"
        content = add(b"<< /Length %d >>\nstream\n" % len(draw) + draw + b"\nendstream")
        page_ids.append(add(
            b"<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Contents %d 0 R "
            b"/Resources << /Font << /F1 %d 0 R >> /XObject << /Im1 %d 0 R >> >> >>"
            % (pages, media_box, content, font, img)))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages
    kids = b" ".join(b"%d 0 R" % p for p in page_ids)
    objects[pages - 1] = b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % len(page_ids)
    info = add(b"<< /Title (" + title.encode() + b") /Author (" + author.encode() +
               b") /Subject (Maps of nowhere) /Keywords (maps; atlas, travel)"
               b" /CreationDate (D:20190405120000Z) >>")

    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += (b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, catalog, info, xref))
    return out


# An optional second argument sets the page size, as "0 0 width height".
box = sys.argv[2].encode() if len(sys.argv) > 2 else b"0 0 612 792"
with open(sys.argv[1], "wb") as f:
    f.write(build(box))
