"""Writes handmade EPUBs that exercise what pandoc does not make: fixed
layout, right-to-left progression, page list, landmarks, media overlays,
calibre series metadata, a cover, scripts and hostile archives."""
import zipfile

ZIP_DATE = (1980, 1, 1, 0, 0, 0)


def write(name, entries):
    with zipfile.ZipFile(name, "w") as z:
        for path, data, compress in entries:
            info = zipfile.ZipInfo(path, ZIP_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
            z.writestr(info, data)


CONTAINER = """<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>"""

OPF = """<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid" dir="rtl">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
<dc:identifier id="uid">urn:uuid:00000000-0000-4000-8000-000000000001</dc:identifier>
<dc:identifier id="isbn">9781234567897</dc:identifier>
<meta refines="#isbn" property="identifier-type" scheme="onix:codelist5">15</meta>
<dc:title id="t1">漫画の本</dc:title>
<meta refines="#t1" property="file-as">Manga no Hon</meta>
<dc:title id="t2">副題</dc:title>
<meta refines="#t2" property="title-type">subtitle</meta>
<dc:creator id="c1">山田 太郎</dc:creator>
<meta refines="#c1" property="role" scheme="marc:relators">aut</meta>
<meta refines="#c1" property="file-as">Yamada, Taro</meta>
<dc:creator id="c2">Jane Roe</dc:creator>
<meta refines="#c2" property="role" scheme="marc:relators">trl</meta>
<dc:language>ja</dc:language>
<dc:publisher>Test House</dc:publisher>
<dc:date>2019-07-01</dc:date>
<meta property="dcterms:modified">2020-01-01T00:00:00Z</meta>
<meta property="rendition:layout">pre-paginated</meta>
<meta property="rendition:spread">landscape</meta>
<meta property="rendition:orientation">portrait</meta>
<meta property="media:duration">0:00:10.000</meta>
<meta property="media:duration" refines="#ov1">0:00:10.000</meta>
<meta property="media:active-class">-epub-media-overlay-active</meta>
<meta name="calibre:series" content="Night Trains"/>
<meta name="calibre:series_index" content="4.5"/>
</metadata>
<manifest>
<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
<item id="cover" href="images/cover%20art.png" media-type="image/png" properties="cover-image"/>
<item id="p1" href="text/page1.xhtml" media-type="application/xhtml+xml" media-overlay="ov1"/>
<item id="p2" href="text/page2.xhtml" media-type="application/xhtml+xml"/>
<item id="notes" href="text/notes.xhtml" media-type="application/xhtml+xml"/>
<item id="ov1" href="smil/page1.smil" media-type="application/smil+xml"/>
<item id="css" href="style.css" media-type="text/css"/>
</manifest>
<spine page-progression-direction="rtl">
<itemref idref="p1" properties="page-spread-right"/>
<itemref idref="p2" properties="page-spread-left"/>
<itemref idref="notes" linear="no"/>
</spine>
</package>"""

NAV = """<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">
<head><title>nav</title></head><body>
<nav epub:type="toc"><ol>
<li><a href="text/page1.xhtml">第一頁</a><ol><li><a href="text/page1.xhtml#panel">コマ</a></li></ol></li>
<li><a href="text/page2.xhtml">第二頁</a></li></ol></nav>
<nav epub:type="page-list"><ol><li><a href="text/page1.xhtml#p1">1</a></li><li><a href="text/page2.xhtml#p2">2</a></li></ol></nav>
<nav epub:type="landmarks"><ol><li><a epub:type="cover" href="text/page1.xhtml">Cover</a></li>
<li><a epub:type="bodymatter" href="text/page2.xhtml">Start</a></li></ol></nav>
</body></html>"""

PAGE1 = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" onload="alert(1)">
<head><title>1</title><link rel="stylesheet" href="../style.css"/><script>alert('x')</script>
<meta name="viewport" content="width=600, height=800"/></head>
<body><p id="p1" onclick="steal()">One&nbsp;page <a href="javascript:alert(2)">link</a> <a href="notes.xhtml#n1">note</a>.</p>
<div id="panel"><img src="../images/cover%20art.png" alt="cover"/></div>
<a href="https://example.org/">outside</a> <img src="../../../etc/passwd" alt="escape"/>
</body></html>"""

PAGE2 = """<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>2</title></head>
<body><p id="p2">Second page text.</p><svg xmlns="http://www.w3.org/2000/svg"><script>bad()</script></svg></body></html>"""

NOTES = """<html><head><title>notes</title></head><body><p id=n1>A note <br> written as HTML</p></body></html>"""

SMIL = """<smil xmlns="http://www.w3.org/ns/SMIL" version="3.0"><body><par><text src="../text/page1.xhtml#p1"/>
<audio src="../audio/p1.mp3" clipBegin="0s" clipEnd="10s"/></par></body></smil>"""

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c63f8cfc0f00f0004850180848a8c21"
                    "0000000049454e44ae426082")

write("fixed-rtl.epub", [
    ("mimetype", "application/epub+zip", False),
    ("META-INF/container.xml", CONTAINER, True),
    ("OEBPS/content.opf", OPF, True),
    ("OEBPS/nav.xhtml", NAV, True),
    ("OEBPS/text/page1.xhtml", PAGE1, True),
    ("OEBPS/text/page2.xhtml", PAGE2, True),
    ("OEBPS/text/notes.xhtml", NOTES, True),
    ("OEBPS/smil/page1.smil", SMIL, True),
    ("OEBPS/style.css", "p { margin: 0 }", True),
    ("OEBPS/images/cover art.png", PNG, False),
])

# A comic ZIP with numeric names out of order.
write("pages.cbz", [
    ("p10.png", PNG, False), ("p2.png", PNG, False), ("p1.png", PNG, False),
    ("ComicInfo.xml", "<ComicInfo><Title>Pages</Title></ComicInfo>", True),
])

# Hostile inputs: every one must be refused with a clear error, quickly.
import os
os.makedirs("hostile", exist_ok=True)

# A container document padded to 64 MiB: a few dozen kilobytes on disk.
with zipfile.ZipFile("hostile/bomb.epub", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr(zipfile.ZipInfo("mimetype", ZIP_DATE), "application/epub+zip")
    info = zipfile.ZipInfo("META-INF/container.xml", ZIP_DATE)
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, CONTAINER.encode() + b" " * (64 << 20))

write("hostile/slip.epub", [
    ("mimetype", "application/epub+zip", False),
    ("META-INF/container.xml", CONTAINER, False),
    ("../../evil.xhtml", "<p>x</p>", False),
])

LAUGHS = """<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
<!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
<!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
<!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
<!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
<!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
<!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">]>
"""
write("hostile/laughs.epub", [
    ("mimetype", "application/epub+zip", False),
    ("META-INF/container.xml", CONTAINER, False),
    ("OEBPS/content.opf", LAUGHS + "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata><title>&lol9;</title></metadata></package>", False),
])
with open("hostile/laughs.fb2", "w") as f:
    f.write(LAUGHS + "<FictionBook><description><title-info><book-title>&lol9;</book-title></title-info></description><body><p>&lol9;</p></body></FictionBook>")

# An external entity that would read a local file if entities were loaded.
with open("hostile/xxe.fb2", "w") as f:
    f.write('<?xml version="1.0"?><!DOCTYPE x [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>'
            '<FictionBook><body><section><p>&xxe;</p></section></body></FictionBook>')

# A valid book whose spine points at a section with absurd nesting.
deep = "<div>" * 5000 + "deep" + "</div>" * 5000
write("hostile/deep.epub", [
    ("mimetype", "application/epub+zip", False),
    ("META-INF/container.xml", CONTAINER, False),
    ("OEBPS/content.opf", '<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/>'
     '<manifest><item id="a" href="a.xhtml" media-type="application/xhtml+xml"/></manifest>'
     '<spine><itemref idref="a"/></spine></package>', False),
    ("OEBPS/a.xhtml", '<html xmlns="http://www.w3.org/1999/xhtml"><body>' + deep + '</body></html>', True),
])

# Sections that are small on disk and enormous once parsed: tens of
# thousands of times their size past the section's size cap, and past its
# node cap within it.
SPINE_OF_ONE = ('<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/>'
                '<manifest><item id="a" href="a.xhtml" media-type="application/xhtml+xml"/></manifest>'
                '<spine><itemref idref="a"/></spine></package>')
for name, body in [("hostile/huge-section.epub", "<p>a</p>" * (2200 << 10)),
                   ("hostile/sprawl.epub", "<p>a</p>" * 320000)]:
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr(zipfile.ZipInfo("mimetype", ZIP_DATE), "application/epub+zip")
        for path, data in [("META-INF/container.xml", CONTAINER), ("OEBPS/content.opf", SPINE_OF_ONE),
                           ("OEBPS/a.xhtml", '<html xmlns="http://www.w3.org/1999/xhtml"><body>' + body + '</body></html>')]:
            info = zipfile.ZipInfo(path, ZIP_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)

# The head of a real book, cut off.
with open("story-epub3.epub", "rb") as src, open("hostile/truncated.epub", "wb") as dst:
    dst.write(src.read()[:1500])
