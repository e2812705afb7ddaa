/*
 * Builds a minimal EPUB 3 from fixed markup plus XML-escaped metadata and the caller's body. The
 * OPF, container, nav and content documents are assembled as strings and then written as stored
 * ZIP entries with mimetype first. Optional metadata is emitted only when present, and the series
 * is written as a belongs-to-collection refined to the series type, the form the EPUB reader reads
 * back as a series. Nothing depends on time or randomness, so the bytes follow from the inputs
 * alone.
 */
#include "core/books/epub_packager.h"

#include <string>

#include "core/base/js_semantics.h"
#include "core/base/text_codec.h"
#include "core/books/archive.h"

namespace mirel::books {
namespace {

// Copies the chars byte for byte; no transcoding is done.
Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

Bytes packageTextEpub(const BookMetadata& meta, std::string_view bodyHtml) {
  std::string title = meta.title.empty() ? "Untitled" : meta.title;
  std::string language = meta.language.empty() ? "en" : meta.language;
  std::string identifier = meta.identifier.empty() ? "urn:mirel:text-import" : meta.identifier;
  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"bookid\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:identifier id=\"bookid\">" +
      escapeXml(identifier) +
      "</dc:identifier>\n"
      "<dc:title>" +
      escapeXml(title) +
      "</dc:title>\n"
      "<dc:language>" +
      escapeXml(language) + "</dc:language>\n";
  // Emits a dc element only for a non-empty value; each subject becomes its own dc:subject.
  auto optional = [&](const char* tag, const std::string& value) {
    if (!value.empty())
      opf += std::string("<dc:") + tag + ">" + escapeXml(value) + "</dc:" + tag + ">\n";
  };
  optional("creator", meta.author);
  optional("publisher", meta.publisher);
  optional("date", meta.publishedDate);
  optional("description", meta.description);
  for (const std::string& subject : meta.subjects) optional("subject", subject);
  // The series uses the fixed id "series01", which both refinements point at. collection-type
  // "series" and group-position are what the EPUB reader turns into a series and its index.
  if (!meta.seriesName.empty()) {
    opf += "<meta property=\"belongs-to-collection\" id=\"series01\">" +
           escapeXml(meta.seriesName) +
           "</meta>\n<meta refines=\"#series01\" property=\"collection-type\">series</meta>\n";
    if (meta.seriesIndex) {
      opf += "<meta refines=\"#series01\" property=\"group-position\">" +
             jsNumberText(*meta.seriesIndex) + "</meta>\n";
    }
  }
  // The nav item carries properties="nav" so the reader finds the table of contents, and only
  // content.xhtml is in the spine.
  opf +=
      "</metadata>\n<manifest>\n"
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/>\n"
      "<item id=\"content\" href=\"content.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
      "</manifest>\n<spine>\n<itemref idref=\"content\"/>\n</spine>\n</package>\n";
  // The container points at content.opf at the archive root, matching the entry name below.
  std::string container =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
      "<rootfiles>\n<rootfile full-path=\"content.opf\" "
      "media-type=\"application/oebps-package+xml\"/>\n"
      "</rootfiles>\n</container>\n";
  std::string nav =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
      "<head><meta charset=\"utf-8\"/><title>" +
      escapeXml(title) +
      "</title></head>\n"
      "<body><nav epub:type=\"toc\" id=\"toc\"><ol><li><a href=\"content.xhtml\">" +
      escapeXml(title) + "</a></li></ol></nav></body>\n</html>\n";
  // bodyHtml is inserted unescaped, so it must already be well-formed XHTML for the section to
  // parse.
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
      "<head><meta charset=\"utf-8\"/><title>" +
      escapeXml(title) +
      "</title></head>\n"
      "<body>\n" +
      std::string(bodyHtml) + "\n</body>\n</html>\n";
  // Entries are written in a fixed order with mimetype first, as the EPUB container format
  // requires.
  return writeStoredZip({{"mimetype", toBytes("application/epub+zip")},
                         {"META-INF/container.xml", toBytes(container)},
                         {"content.opf", toBytes(opf)},
                         {"nav.xhtml", toBytes(nav)},
                         {"content.xhtml", toBytes(content)}});
}

}  // namespace mirel::books
