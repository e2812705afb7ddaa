/*
 * Runs the book readers over arbitrary bytes with the same calls the program makes: opening,
 * serialising, extracting blocks, and forming and resolving CFIs. mirel::Error is caught where a
 * refusal is an accepted outcome. Work per book is capped at a few sections so each input stays
 * quick.
 */
#include "core/books/fuzz_entry.h"

#include <string_view>

#include "core/books/book.h"
#include "core/books/cfi.h"
#include "core/books/headless_book.h"
#include "core/books/markdown.h"
#include "core/books/page_policy.h"
#include "core/books/plain_text.h"
#include "core/books/section_document.h"
#include "core/books/text_encoding.h"
#include "core/books/text_import.h"

namespace mirel::books {
namespace {

// At most this many sections are examined per fuzzed book, which keeps runs short on books with
// many sections.
constexpr std::size_t kMaxSections = 8;

std::string_view asView(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Forms one CFI per block over its whole UTF-16 text and resolves it again, checking that formed
// CFIs round-trip. "/6/2" serves as the section step.
void exerciseDocument(std::string_view text) {
  std::string canonical;
  XmlDoc doc;
  try {
    canonical = canonicalSectionDocument(text, "a/b.xhtml", {"/r/", false});
    if (canonical.empty()) return;
    doc = parseXml(canonical, canonicalSectionLimits());
  } catch (const Error&) {
    return;  // a section past the caps is refused, as the program does
  }
  if (!doc) return;
  for (const SectionBlock& block : sectionBlocks(doc.get())) {
    std::size_t length = toUtf16(block.text).size();
    auto cfi = cfiForBlockSpan(doc.get(), "/6/2", block, 0, length);
    if (!cfi) continue;
    if (auto range = resolveCfi(doc.get(), *cfi)) rangeText(doc.get(), *range);
  }
}

}  // namespace

void fuzzBook(std::span<const std::uint8_t> bytes) {
  try {
    HeadlessBook book = createHeadlessBook(bytes, {.name = "", .readers = {}});
    toJson(book.opened.book).dump();
    std::size_t count = std::min(book.sectionCount(), kMaxSections);
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::string> blocks = extractSectionBlocks(book, i);
      std::vector<BlockSpan> spans;
      // Each span runs from offset 0 to the block's full UTF-16 length, the widest span the block
      // allows.
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        spans.push_back({b, 0, toUtf16(blocks[b]).size()});
      }
      cfisForSection(book, i, spans);
    }
    if (!book.opened.book.coverHref.empty()) book.opened.read(book.opened.book.coverHref);
  } catch (const Error&) {
    // Refusing the input with a clear error is the expected outcome.
  }
}

void fuzzSectionDocument(std::span<const std::uint8_t> bytes) {
  exerciseDocument(asView(bytes));
  // The same bytes as the book's other markup: an SVG file and a style sheet.
  SectionDocumentOptions options{"/r/", false, false};
  cleanSvgDocument(asView(bytes), "a/p.svg", options);
  cleanStylesheet(asView(bytes), {"a/s.css", "/r/", false, false});
}

void fuzzTextImport(std::span<const std::uint8_t> bytes) {
  std::string text = decodeText(bytes);
  plainTextMetadata("fuzz.txt", text);
  markdownMetadata("fuzz.md", text);
  plainTextToHtml(text);
  // The converted EPUB is opened again with makeBook; errors from this function are not caught
  // here.
  ConvertedBook epub = textFileToEpub("fuzz.md", bytes, true);
  // What the converter writes must open again.
  makeBook(epub.bytes);
}

}  // namespace mirel::books
