// A ".txt" or ".md" file as a book: decoded (text_encoding.h), converted
// (plain_text.h or markdown.h) and packaged (epub_packager.h) into an EPUB
// that the rest of the library treats like any other.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/books/book.h"

namespace mirel::books {

struct ConvertedBook {
  std::string name;  // title + ".epub"
  std::string type;  // "application/epub+zip"
  Bytes bytes;
};

// Decodes, converts and packages a ".txt" or ".md"/".markdown" file.
ConvertedBook textFileToEpub(std::string_view fileName, std::span<const std::uint8_t> bytes,
                             bool markdown);

}  // namespace mirel::books
