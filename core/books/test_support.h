// Helpers for the books tests: reading files of testdata/, making books.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/books/archive.h"
#include "core/command_registry.h"

namespace mirel::books::testing {

// Builds paths under the testdata directory of the source tree named by MIREL_SOURCE_DIR.
inline std::filesystem::path testdata(const std::string& relative) {
  return std::filesystem::path(MIREL_SOURCE_DIR) / "testdata" / relative;
}

inline Bytes readFile(const std::filesystem::path& path) {
  // If the file cannot be opened, the stream yields nothing and the result is an empty Bytes, not
  // an error.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::filesystem::path& path) {
  Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

inline std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  // Reserves the exact final size; a count of zero gives an empty string.
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// An XHTML page around `body`.
inline std::string xhtmlPage(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" +
         std::string(body) + "</body></html>";
}

inline constexpr const char* kOneSectionPath = "OEBPS/s.xhtml";

// A stored (uncompressed) EPUB whose only section, at kOneSectionPath, holds
// `section` as it is.
inline Bytes oneSectionEpub(std::string_view section) {
  auto bytesOf = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  // The manifest href "s.xhtml" resolves against OEBPS/content.opf to kOneSectionPath. If one of
  // them changes, the other must change too, or the section will not be found.
  return writeStoredZip(
      {{"mimetype", bytesOf("application/epub+zip")},
       {"META-INF/container.xml",
        bytesOf("<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                "<rootfile full-path=\"OEBPS/content.opf\" "
                "media-type=\"application/oebps-package+xml\"/></rootfiles></container>")},
       {"OEBPS/content.opf",
        bytesOf("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                "version=\"3.0\" unique-identifier=\"id\"><metadata "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">x"
                "</dc:identifier><dc:title>Bomb</dc:title><dc:language>en</dc:language>"
                "</metadata><manifest><item id=\"s\" href=\"s.xhtml\" "
                "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref "
                "idref=\"s\"/></spine></package>")},
       {kOneSectionPath, bytesOf(section)}});
}

}  // namespace mirel::books::testing
