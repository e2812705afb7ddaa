// Plain text and Markdown: decoding, conversion to HTML, title and author
// heuristics, and packaging as a deterministic EPUB 3 (same input, same
// bytes, same content hash, so a re-import never duplicates a book).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/books/book.h"

namespace mirel::books {

inline constexpr std::size_t kTextSampleBytes = 8192;

// UTF-8 text from the bytes of a text file: byte-order marks, then the
// UTF-16 zero-byte guess on the first 8,192 bytes, then strict UTF-8, then
// the better scoring of GB18030 and Big5 (GB18030 on a tie).
std::string decodeText(std::span<const std::uint8_t> bytes);

// The guess's name for tests and logs: "utf-8", "utf-16le", "utf-16be",
// "gb18030" or "big5".
std::string detectTextEncoding(std::span<const std::uint8_t> bytes);

// Paragraphs at blank lines, line breaks within them, HTML-escaped.
std::string plainTextToHtml(std::string_view text);
// The fixed Markdown subset (headings, rules, lists, quotes, fenced code,
// strong, emphasis, code spans, links).
std::string markdownToHtml(std::string_view text);

// Title and author from a plain-text file's name and first lines.
BookMetadata plainTextMetadata(std::string_view fileName, std::string_view text);
// Front matter, else the first "# " heading, else the file name.
BookMetadata markdownMetadata(std::string_view fileName, std::string_view text);

// The EPUB 3 of a converted text: entries mimetype, META-INF/container.xml,
// content.opf, nav.xhtml, content.xhtml, stored, dated 1980-01-01.
Bytes packageTextEpub(const BookMetadata& metadata, std::string_view bodyHtml);

struct ConvertedBook {
  std::string name;  // title + ".epub"
  std::string type;  // "application/epub+zip"
  Bytes bytes;
};

// Decodes, converts and packages a ".txt" or ".md"/".markdown" file.
ConvertedBook textFileToEpub(std::string_view fileName, std::span<const std::uint8_t> bytes,
                             bool markdown);

}  // namespace mirel::books
