/*
 * Finds the text blocks of a book's reflowable sections and turns UTF-16 spans within them into
 * CFIs without a web view. A section is read through the book's reader, made canonical and parsed
 * again. The tree is then walked from body to collect leaf blocks with their text nodes in
 * document order. A span's offsets are mapped onto those text nodes and passed to cfiFromRange.
 * Recursion stops at depth 512, and the parse limits can make extraction throw mirel::Error.
 */
#include "core/books/headless_book.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/books/cfi.h"
#include "core/books/reader_util.h"
#include "core/books/section_document.h"
#include "core/books/xml.h"

namespace mirel::books {
namespace {

constexpr std::string_view kBlockNames[] = {"p",   "li", "h1",         "h2",         "h3", "h4",
                                            "h5",  "h6", "blockquote", "figcaption", "dd", "dt",
                                            "div", "td", "th",         "caption"};
constexpr std::string_view kExcludedNames[] = {"code", "pre",    "kbd",   "samp", "var",     "tt",
                                               "math", "script", "style", "svg",  "textarea"};

bool isBlockElement(const xmlNode* node) {
  std::string_view name = localName(node);
  return std::find(std::begin(kBlockNames), std::end(kBlockNames), name) != std::end(kBlockNames);
}

bool isExcluded(const xmlNode* node) {
  std::string_view name = localName(node);
  return hasAttribute(node, "data-mirel-tx") ||
         std::find(std::begin(kExcludedNames), std::end(kExcludedNames), name) !=
             std::end(kExcludedNames);
}

// Past depth 512 the search reports no block inside, so a very deep element is treated as a leaf.
bool containsBlock(const xmlNode* node, int depth) {
  if (depth > 512) return false;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (isBlockElement(child) || containsBlock(child, depth + 1)) return true;
  }
  return false;
}

// Inside a block, excluded names such as code are still collected; only inserted translations are
// skipped. Comments and processing instructions are neither text nor element, so they add nothing.
void collectText(const xmlNode* node, SectionBlock& block, int depth) {
  if (depth > 512) return;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      block.textNodes.push_back(child);
      if (child->content != nullptr) block.text += reinterpret_cast<const char*>(child->content);
    } else if (child->type == XML_ELEMENT_NODE && !hasAttribute(child, "data-mirel-tx")) {
      collectText(child, block, depth + 1);
    }
  }
}

// Surrogate pairs are joined into one code point first, so letters outside the Basic Multilingual
// Plane count.
bool hasLetter(std::string_view utf8) {
  std::u16string text = toUtf16(utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    UChar32 c = text[i];
    if (U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(text[i], text[i + 1]);
      ++i;
    }
    if (u_isalpha(c)) return true;
  }
  return false;
}

void findBlocks(const xmlNode* node, std::vector<SectionBlock>& out, int depth) {
  if (depth > 512) return;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || isExcluded(child)) continue;
    // A block that holds another block is not taken; the walk goes into it instead, so a div of
    // paragraphs yields the paragraphs. A leaf whose text has no letter, such as "123 456", is
    // dropped.
    if (isBlockElement(child) && !containsBlock(child, 0)) {
      SectionBlock block;
      block.element = child;
      collectText(child, block, 0);
      if (hasLetter(block.text)) out.push_back(std::move(block));
      continue;
    }
    findBlocks(child, out, depth + 1);
  }
}

std::size_t utf16Size(const xmlNode* text) {
  return text->content == nullptr ? 0
                                  : toUtf16(reinterpret_cast<const char*>(text->content)).size();
}

XmlDoc sectionTree(const HeadlessBook& book, std::size_t index) {
  // Fixed-layout books and out-of-range indices give no tree, and so no blocks or CFIs.
  if (book.isFixedLayout || index >= book.opened.book.sections.size()) return nullptr;
  const Section& section = book.opened.book.sections[index];
  auto resource = book.opened.read(section.href);
  if (!resource) return nullptr;
  // Round-trip through the serialised form: the reader parses that text, so
  // the text nodes here are exactly the ones it sees.
  std::string canonical =
      canonicalSectionDocument(asText(resource->bytes), section.href, {"/", false});
  resource.reset();  // the source is not needed for the second parse
  if (canonical.empty()) return nullptr;
  return parseXml(canonical, canonicalSectionLimits());
}

}  // namespace

// Metadata and layout are read before opened is moved into the result.
HeadlessBook createHeadlessBook(OpenedBook opened) {
  HeadlessBook book;
  book.metadata = normalizeMetadata(opened.book.metadata);
  book.isFixedLayout = opened.book.isFixedLayout();
  book.opened = std::move(opened);
  return book;
}

HeadlessBook createHeadlessBook(std::span<const std::uint8_t> bytes,
                                const HeadlessOptions& options) {
  MakeBookOptions make;
  make.name = options.name;
  make.readers = options.readers;
  return createHeadlessBook(makeBook(bytes, make));
}

std::vector<SectionBlock> sectionBlocks(const xmlDoc* doc) {
  std::vector<SectionBlock> out;
  const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  const xmlNode* body = firstChild(root, "body");
  if (body != nullptr) findBlocks(body, out, 0);
  return out;
}

std::optional<std::string> cfiForBlockSpan(const xmlDoc* doc, std::string_view sectionCfi,
                                           const SectionBlock& block, std::size_t start,
                                           std::size_t end) {
  if (start >= end) return std::nullopt;
  // Maps a UTF-16 offset in the block's text to a text node and local offset. The end is taken as
  // the last unit plus one, so it lands at the end of the node holding that unit, not at offset 0
  // of the next node. For "item" followed by " end", span 0–8 ends at the second node's offset 4.
  auto pointAt = [&](std::size_t index, bool after) -> std::optional<DomPoint> {
    std::size_t base = 0;
    for (const xmlNode* node : block.textNodes) {
      std::size_t size = utf16Size(node);
      if (index < base + size) return DomPoint{node, index - base + (after ? 1 : 0)};
      base += size;
    }
    return std::nullopt;
  };
  auto first = pointAt(start, false);
  auto last = pointAt(end - 1, true);
  // An offset past the block's text on either end gives no CFI.
  if (!first || !last) return std::nullopt;
  return cfiFromRange(doc, sectionCfi, {*first, *last});
}

std::vector<std::string> extractSectionBlocks(const HeadlessBook& book, std::size_t index) {
  std::vector<std::string> out;
  XmlDoc doc = sectionTree(book, index);
  if (!doc) return out;
  for (SectionBlock& block : sectionBlocks(doc.get())) out.push_back(std::move(block.text));
  return out;
}

std::vector<std::optional<std::string>> cfisForSection(const HeadlessBook& book, std::size_t index,
                                                       const std::vector<BlockSpan>& spans) {
  // Every result starts empty, and a span naming a block that does not exist stays empty. The
  // section is parsed once for all spans.
  std::vector<std::optional<std::string>> out(spans.size());
  XmlDoc doc = sectionTree(book, index);
  if (!doc) return out;
  std::vector<SectionBlock> blocks = sectionBlocks(doc.get());
  const std::string& sectionCfi = book.opened.book.sections[index].cfi;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const BlockSpan& span = spans[i];
    if (span.block >= blocks.size()) continue;
    out[i] = cfiForBlockSpan(doc.get(), sectionCfi, blocks[span.block], span.start, span.end);
  }
  return out;
}

}  // namespace mirel::books
