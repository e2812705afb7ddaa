#!/bin/sh
# Makes the book fixtures of this folder. Needs pandoc, iconv, zip and python3.
# Outputs are committed; rerun only to change them (pandoc versions differ,
# so the bytes will not be identical from machine to machine).
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/story.md" <<'MD'
---
title: The Lighthouse Keeper
author: Mara Quill
lang: en
publisher: Mirel Test Press
date: 2021-05-04
identifier: urn:isbn:9780000000002
belongs-to-collection: Coastal Tales
group-position: 2
subject: Fiction
description: A short story written for tests.
---

# Chapter One

The lamp turned all night. *Nobody* came to the island, and the keeper
wrote in his **log** every hour.

# Chapter Two

In the morning a boat appeared. The keeper waved and went down to the pier.
MD

# Fixed-date builds so that the package does not change on every run.
export SOURCE_DATE_EPOCH=1600000000
pandoc "$work/story.md" -o story-epub3.epub -t epub3 --toc
pandoc "$work/story.md" -o story-epub2.epub -t epub2 --toc
pandoc "$work/story.md" -o story.fb2 -t fb2

cat >"$work/ru.fb2" <<'FB2'
<?xml version="1.0" encoding="UTF-8"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" xmlns:l="http://www.w3.org/1999/xlink">
<description><title-info><genre>prose_classic</genre>
<author><first-name>Иван</first-name><last-name>Петров</last-name></author>
<book-title>Тихая река</book-title><lang>ru</lang><sequence name="Речные истории" number="3"/>
<annotation><p>Короткий рассказ для тестов.</p></annotation>
<coverpage><image l:href="#cover.png"/></coverpage></title-info>
<publish-info><publisher>Тестовое издательство</publisher><year>2020</year><isbn>978-5-00-000000-1</isbn></publish-info>
<document-info><id>ru-river-1</id></document-info></description>
<body><title><p>Тихая река</p></title>
<section id="s1"><title><p>Глава первая</p></title><p>Река текла <emphasis>медленно</emphasis>, и лодка плыла к берегу<a l:href="#n1" type="note">1</a>.</p></section>
<section id="s2"><title><p>Глава вторая</p></title><p>Утром пришёл рыбак.</p><image l:href="#cover.png"/></section>
</body>
<body name="notes"><section id="n1"><title><p>1</p></title><p>Примечание автора.</p></section></body>
<binary id="cover.png" content-type="image/png">iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==</binary>
</FictionBook>
FB2
sed 's/encoding="UTF-8"/encoding="windows-1251"/' "$work/ru.fb2" | iconv -f UTF-8 -t WINDOWS-1251 >ru-cp1251.fb2
cp "$work/ru.fb2" "$work/river.fb2"
(cd "$work" && rm -f river.fb2.zip && zip -X -q river.fb2.zip river.fb2)
cp "$work/river.fb2.zip" river.fb2.zip

printf '第一章\n\n我爱北京。北京很大。\n这是一个测试文本。\n' >"$work/zh.txt"
cp "$work/zh.txt" zh-utf8.txt
iconv -f UTF-8 -t GBK "$work/zh.txt" >zh-gbk.txt
printf '第一章\n\n我愛臺灣。臺灣很美麗。\n這是一個測試文本。\n' | iconv -f UTF-8 -t BIG5 >zh-big5.txt
printf 'Title: Plain Words\nAuthor: Ann Lee\n\nA first paragraph\nwith two lines.\n\nA second one.\n' |
  iconv -f UTF-8 -t UTF-16LE >plain-utf16le.txt

python3 make-handmade-epub.py
