/*
 * Adapts a headless book to the indexer's BookText interface. HeadlessText owns one opened book.
 * Each section's extracted blocks become UTF-16 strings, and its title is looked up in the table
 * of contents by the section's href. Chunk spans are widened to size_t ranges before CFIs are
 * asked for. headlessBookOpener returns the OpenBookText closure that names the file after the
 * book's format and builds the headless book from the stored bytes.
 */
#include "core/library/headless_text.h"

#include <cctype>

#include "core/base/ascii.h"
#include "core/books/headless_book.h"
#include "core/lang/text.h"

namespace mirel::library {
namespace {

class HeadlessText : public BookText {
 public:
  explicit HeadlessText(books::HeadlessBook book) : book_(std::move(book)) {}

  bool isFixedLayout() const override { return book_.isFixedLayout; }
  int sectionCount() const override { return static_cast<int>(book_.sectionCount()); }

  SectionText section(int index) override {
    SectionText out;
    for (const auto& text : books::extractSectionBlocks(book_, static_cast<std::size_t>(index))) {
      out.blocks.push_back(lang::toUtf16(text));
    }
    const auto& sections = book_.opened.book.sections;
    // Only an index inside the spine list gets a title lookup; any other index leaves the title
    // empty.
    if (index >= 0 && static_cast<std::size_t>(index) < sections.size()) {
      out.title =
          chapterTitleFor(book_.opened.book.toc, sections[static_cast<std::size_t>(index)].href);
    }
    return out;
  }

  std::vector<std::optional<std::string>> cfisForSection(
      int index, const std::vector<BlockSpan>& spans) override {
    std::vector<books::BlockSpan> ranges;
    ranges.reserve(spans.size());
    for (const auto& s : spans) {
      // Fields are copied in block, start, end order and in span order, so result i is the CFI of
      // span i.
      ranges.push_back({static_cast<std::size_t>(s.block), static_cast<std::size_t>(s.start),
                        static_cast<std::size_t>(s.end)});
    }
    return books::cfisForSection(book_, static_cast<std::size_t>(index), ranges);
  }

 private:
  books::HeadlessBook book_;
};

std::string extensionOf(std::string_view format) { return asciiLower(format); }

}  // namespace

std::optional<std::string> chapterTitleFor(const std::vector<books::TocItem>& toc,
                                           std::string_view href) {
  for (const auto& item : toc) {
    std::string_view target = item.href;
    // The fragment is cut off before comparing, so "a.xhtml#x" becomes "a.xhtml"; without a '#'
    // the whole href stays.
    target = target.substr(0, target.find('#'));
    // An entry with no href or no label is skipped, but its subitems are still searched. A
    // matching parent wins over its children.
    if (!target.empty() && target == href && !item.label.empty()) return item.label;
    if (auto inner = chapterTitleFor(item.subitems, href)) return inner;
  }
  return std::nullopt;
}

OpenBookText headlessBookOpener(books::FormatReaders readers) {
  return [readers = std::move(readers)](const Book& book,
                                        const FileContent& file) -> std::unique_ptr<BookText> {
    auto format = book.find("format");
    books::HeadlessOptions options;
    // A missing or non-string format falls back to "epub", giving "book.epub"; "FB2" gives
    // "book.fb2".
    options.name = "book." + extensionOf(format != book.end() && format->is_string()
                                             ? format->get<std::string>()
                                             : std::string("epub"));
    options.readers = readers;
    return std::make_unique<HeadlessText>(books::createHeadlessBook(file.bytes, options));
  };
}

}  // namespace mirel::library
