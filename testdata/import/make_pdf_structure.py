"""Writes PDFs whose image placement and outline are known exactly.

outline-images.pdf: three 612 x 792 pt pages.
  Page 1: an image XObject at (72, 500) 100 x 50, an inline image at
  (400, 100) 30 x 40, the XObject again at (500, 700) 20 x 20, once wholly
  below the page and once hanging over its bottom-right corner at (562, -50)
  100 x 100. Page 2: a form XObject (matrix: move by 200, 300) that draws the
  image 50 x 80, placed with the x axis doubled; a stencil mask at (50, 50)
  10 x 10; an image with a soft mask at (300, 600) 60 x 30. Page 3 is turned
  by 90 degrees and draws the image at (72, 500) 100 x 50.
  Outline: "Kapitel Über" -> page 2, with children "Opening" (GoTo action
  to the named destination "intro", page 1) and "Sideways" (the name
  /turned of the catalog's Dests, page 3); then "Nowhere" (no destination),
  "Elsewhere" (a URI action) and "Missing name" (a name that is not defined).

damaged-outline.pdf: one page; the outline's items link into loops (A and B
  are each other's /Next, A is its own first child, C its own /Next) and A has
  no destination; B leads to page 1, C to an object that is no page.

All coordinates are PDF user space (origin bottom-left, points).
"""
import os
import sys
import zlib


class Writer:
    def __init__(self):
        self.objects = []

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, num, body):
        self.objects[num - 1] = body

    def add(self, body):
        num = self.reserve()
        self.set(num, body)
        return num

    def stream(self, head, data):
        return self.add(b"<< " + head + b" /Length %d >>\nstream\n" % len(data) + data +
                        b"\nendstream")

    def build(self, catalog):
        out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
        offsets = []
        for i, body in enumerate(self.objects, start=1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for off in offsets:
            out += b"%010d 00000 n \n" % off
        out += (b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                % (len(self.objects) + 1, catalog, xref))
        return out


def utf16_title(text):
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


def red_image(w):
    data = zlib.compress(bytes([255, 0, 0]) * 4)
    return w.stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                    b"/BitsPerComponent 8 /Filter /FlateDecode", data)


def outline_images():
    w = Writer()
    catalog = w.reserve()
    pages = w.reserve()
    img = red_image(w)
    mask = w.stream(b"/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true "
                    b"/BitsPerComponent 1", bytes([0b10101010]))
    smask = w.stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                     b"/BitsPerComponent 8", bytes([0, 128, 255, 64]))
    soft = w.stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                    b"/BitsPerComponent 8 /SMask %d 0 R" % smask, bytes([0, 0, 255]) * 4)
    form = w.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 200 300] "
                    b"/Resources << /XObject << /Im1 %d 0 R >> >>" % img,
                    b"q 50 0 0 80 0 0 cm /Im1 Do Q")
    # Binary inline data that holds an "EI" look-alike: the parser must skip it by length.
    inline = bytes([0x45, 0x49, 0x20, 0, 255, 0, 0, 255, 0x45, 0x49, 0x0A, 7])
    contents = [
        b"q 100 0 0 50 72 500 cm /Im1 Do Q\n"
        b"q 30 0 0 40 400 100 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID " + inline + b"\nEI Q\n"
        b"q 20 0 0 20 500 700 cm /Im1 Do Q\n"
        b"q 50 0 0 50 -100 -100 cm /Im1 Do Q\n"
        b"q 100 0 0 100 562 -50 cm /Im1 Do Q\n",
        b"q 2 0 0 1 0 0 cm /Fm1 Do Q\n"
        b"q 0 0 1 rg 10 0 0 10 50 50 cm /Mk1 Do Q\n"
        b"q 60 0 0 30 300 600 cm /Sm1 Do Q\n",
        b"q 100 0 0 50 72 500 cm /Im1 Do Q\n",
    ]
    resources = (b"<< /XObject << /Im1 %d 0 R /Mk1 %d 0 R /Sm1 %d 0 R /Fm1 %d 0 R >> >>"
                 % (img, mask, soft, form))
    page_ids = []
    for n, draw in enumerate(contents):
        content = w.stream(b"", draw)
        rotate = b" /Rotate 90" if n == 2 else b""
        page_ids.append(w.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792]%s "
                              b"/Contents %d 0 R /Resources %s >>"
                              % (pages, rotate, content, resources)))
    p1, p2, p3 = page_ids

    root = w.reserve()
    chapter, opening, sideways, nowhere, elsewhere, missing = (w.reserve() for _ in range(6))
    w.set(root, b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 6 >>" % (chapter, missing))
    w.set(chapter, b"<< /Title %s /Parent %d 0 R /Next %d 0 R /First %d 0 R /Last %d 0 R "
          b"/Count 2 /Dest [%d 0 R /XYZ 0 792 0] >>"
          % (utf16_title("Kapitel Über"), root, nowhere, opening, sideways, p2))
    w.set(opening, b"<< /Title (Opening) /Parent %d 0 R /Next %d 0 R "
          b"/A << /S /GoTo /D (intro) >> >>" % (chapter, sideways))
    w.set(sideways, b"<< /Title (Sideways) /Parent %d 0 R /Prev %d 0 R /Dest /turned >>"
          % (chapter, opening))
    w.set(nowhere, b"<< /Title (Nowhere) /Parent %d 0 R /Prev %d 0 R /Next %d 0 R >>"
          % (root, chapter, elsewhere))
    w.set(elsewhere, b"<< /Title (Elsewhere) /Parent %d 0 R /Prev %d 0 R /Next %d 0 R "
          b"/A << /S /URI /URI (https://example.org/) >> >>" % (root, nowhere, missing))
    w.set(missing, b"<< /Title (Missing name) /Parent %d 0 R /Prev %d 0 R /Dest (nosuch) >>"
          % (root, elsewhere))

    kids = b" ".join(b"%d 0 R" % p for p in page_ids)
    w.set(pages, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % len(page_ids))
    w.set(catalog, b"<< /Type /Catalog /Pages %d 0 R /Outlines %d 0 R "
          b"/Names << /Dests << /Names [(intro) [%d 0 R /Fit]] >> >> "
          b"/Dests << /turned [%d 0 R /Fit] >> >>" % (pages, root, p1, p3))
    return w.build(catalog)


def damaged_outline():
    w = Writer()
    catalog = w.reserve()
    pages = w.reserve()
    content = w.stream(b"", b"BT /F1 12 Tf 72 700 Td (Loops) Tj ET")
    font = w.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    page = w.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                 b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (pages, content, font))
    w.set(pages, b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    root = w.reserve()
    a, b, c = w.reserve(), w.reserve(), w.reserve()
    w.set(root, b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 99999 >>" % (a, b))
    w.set(a, b"<< /Title (A) /Parent %d 0 R /Next %d 0 R /First %d 0 R /Last %d 0 R /Count 1 >>"
          % (root, b, a, a))
    w.set(b, b"<< /Title (B) /Parent %d 0 R /Next %d 0 R /First %d 0 R /Last %d 0 R /Count 1 "
          b"/Dest [%d 0 R /Fit] >>" % (root, a, c, c, page))
    w.set(c, b"<< /Title (C) /Parent %d 0 R /Next %d 0 R /Dest [%d 0 R /Fit] >>"
          % (b, c, font))
    w.set(catalog, b"<< /Type /Catalog /Pages %d 0 R /Outlines %d 0 R >>" % (pages, root))
    return w.build(catalog)


out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
for name, build in [("outline-images.pdf", outline_images), ("damaged-outline.pdf", damaged_outline)]:
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(build())
