#!/bin/sh
# Remakes the import fixtures: small comic archives made with zip and 7z,
# and a small PDF written object by object with an info dictionary.
# Also converts EPUBs to MOBI, AZW3 (KF8) and hybrid MOBI with calibre's
# ebook-convert (apt-get install calibre): heavy, so this is run once and the
# outputs are committed; calibre stamps a random ASIN, so reruns differ.
# Run from anywhere; needs python3, zip, 7z (p7zip-full), pandoc and calibre.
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
python3 "$here/make_pdf_structure.py" "$here"
# The pages themselves, for comparing converted archives with their source.
for page in page10.png page2.PNG Page1.jpg; do
  lower=$(echo "$page" | sed 's/PNG$/png/')
  cp "$page" "$here/pages-$lower"
done
python3 "$here/make_mobi.py" "$here"

# MOBI/KF8 made by a real converter: the pandoc story as it is (no cover),
# and a French book with a cover, a footnote and links between chapters.
export SOURCE_DATE_EPOCH=1600000000 QT_QPA_PLATFORM=offscreen
cat > "$work/tide.md" <<'MD'
---
title: Tide Tables
author: Ines Harrow
lang: fr
publisher: Gull Press
date: 2019-07-14
---

# Low Water

The sea drew back past the last rock.[^1] See [High Water](#high-water) for
what came next.

# High Water {#high-water}

By noon the harbour was full again. Back to [Low Water](#low-water).

[^1]: The rock is called the Keeper.
MD
python3 "$here/make_cover.py" "$work/cover.png"
pandoc "$work/tide.md" -o "$work/tide.epub" -t epub3 --epub-cover-image="$work/cover.png"
story="$here/../books/story-epub3.epub"
for book in story tide; do
  if [ "$book" = story ]; then source="$story"; else source="$work/tide.epub"; fi
  ebook-convert "$source" "$here/$book.mobi" --mobi-file-type old > /dev/null
  ebook-convert "$source" "$here/$book-hybrid.mobi" --mobi-file-type both > /dev/null
  ebook-convert "$source" "$here/$book.azw3" > /dev/null
done
