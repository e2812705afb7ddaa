// The headless book: text and CFIs of a book's sections without a web view,
// for library search and the book assistant's index (background threads).
//
// It reads the same canonical section documents that the reader loads
// (section_document.h), so a CFI formed here resolves in the reader to the
// same text.
//
// Text blocks of a section: the elements p, li, h1–h6, blockquote,
// figcaption, dd, dt, div, td, th, caption inside the body that are not
// inside code, pre, kbd, samp, var, tt, math, script, style, svg, textarea or
// an inserted translation (`data-mirel-tx`), that contain no other element of
// that list, and whose text has at least one letter. A block's text is the
// text of its descendants, leaving out inserted translations, comments and
// processing instructions. Offsets into a block's text are UTF-16 units.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/books/book.h"
#include "core/books/xml.h"

namespace mirel::books {

struct HeadlessBook {
  OpenedBook opened;
  BookMetadata metadata;
  bool isFixedLayout = false;
  std::size_t sectionCount() const { return opened.book.sections.size(); }
};

struct HeadlessOptions {
  std::string name;  // file name hint for makeBook
  FormatReaders readers;
};

// Opens the book (makeBook's errors).
HeadlessBook createHeadlessBook(std::span<const std::uint8_t> bytes,
                                const HeadlessOptions& options = {});
HeadlessBook createHeadlessBook(OpenedBook opened);

// The texts (UTF-8) of the section's blocks; empty for fixed-layout books,
// missing sections and sections that cannot be parsed.
std::vector<std::string> extractSectionBlocks(const HeadlessBook& book, std::size_t index);

struct BlockSpan {
  std::size_t block = 0;  // index into extractSectionBlocks
  std::size_t start = 0;  // UTF-16 offsets into that block's text
  std::size_t end = 0;
};

// The CFI of each span's range, or nothing when it cannot be formed (empty
// or out-of-range spans, fixed-layout books).
std::vector<std::optional<std::string>> cfisForSection(const HeadlessBook& book, std::size_t index,
                                                       const std::vector<BlockSpan>& spans);

// The same two over one parsed canonical document (what the functions above
// use; exposed for tests and callers that hold a document).
struct SectionBlock {
  const xmlNode* element = nullptr;
  std::vector<const xmlNode*> textNodes;  // in document order
  std::string text;                       // UTF-8
};
std::vector<SectionBlock> sectionBlocks(const xmlDoc* doc);
std::optional<std::string> cfiForBlockSpan(const xmlDoc* doc, std::string_view sectionCfi,
                                           const SectionBlock& block, std::size_t start,
                                           std::size_t end);

}  // namespace mirel::books
