#!/bin/sh
# Remakes the import fixtures: small comic archives made with zip and 7z,
# and a small PDF written object by object with an info dictionary.
# Run from anywhere; needs python3, zip and 7z (p7zip-full).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_images.py" "$work/pages"
cat > "$work/pages/ComicInfo.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ComicInfo>
  <Title>The Lighthouse &amp; the Sea</Title>
  <Series>Harbour Tales</Series>
  <Number>3</Number>
  <Writer>Ada Quill</Writer>
  <Publisher><![CDATA[Gull & Tern]]></Publisher>
  <Genre>Adventure, Sea ,</Genre>
  <Year>2021</Year>
  <Month>3</Month>
  <LanguageISO>en</LanguageISO>
</ComicInfo>
XML

cd "$work/pages"
# Archive order differs from page order on purpose: conversion sorts pages.
rm -f "$here/comic.cbz" "$here/comic.cb7" "$here/comic-encrypted.cb7" \
      "$here/comic-locked-names.cb7" "$here/no-images.cb7"
zip -q -X "$here/comic.cbz" page10.png ComicInfo.xml page2.PNG Page1.jpg
7z a -bd -bso0 "$here/comic.cb7" page10.png ComicInfo.xml page2.PNG Page1.jpg
7z a -bd -bso0 -psecret "$here/comic-encrypted.cb7" page10.png page2.PNG Page1.jpg
7z a -bd -bso0 -psecret -mhe=on "$here/comic-locked-names.cb7" page10.png Page1.jpg
7z a -bd -bso0 "$here/no-images.cb7" ComicInfo.xml

python3 "$here/make_pdf.py" "$here/two-pages.pdf"
python3 "$here/make_pdf.py" "$here/huge-page.pdf" "0 0 14400 14400"
# The pages themselves, for comparing converted archives with their source.
for page in page10.png page2.PNG Page1.jpg; do
  lower=$(echo "$page" | sed 's/PNG$/png/')
  cp "$page" "$here/pages-$lower"
done
python3 "$here/make_mobi.py" "$here"
