/*
 * Converts a text or Markdown file into an EPUB. The decoded bytes go through the converter that
 * the flag picks, for both the metadata and the HTML, and the result is then packaged.
 */
#include "core/books/text_import.h"

#include "core/books/epub_packager.h"
#include "core/books/markdown.h"
#include "core/books/plain_text.h"
#include "core/books/text_encoding.h"

namespace mirel::books {

ConvertedBook textFileToEpub(std::string_view fileName, std::span<const std::uint8_t> bytes,
                             bool markdown) {
  std::string text = decodeText(bytes);
  BookMetadata meta =
      markdown ? markdownMetadata(fileName, text) : plainTextMetadata(fileName, text);
  std::string html = markdown ? markdownToHtml(text) : plainTextToHtml(text);
  ConvertedBook out;
  out.bytes = packageTextEpub(meta, html);
  // An empty title gives "Untitled.epub"; apart from that, the title becomes the file name as it
  // stands.
  out.name = (meta.title.empty() ? std::string("Untitled") : meta.title) + ".epub";
  out.type = "application/epub+zip";
  return out;
}

}  // namespace mirel::books
