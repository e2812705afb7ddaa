// The search indexer's view of a stored book through the headless book of
// the book formats area: sections, their text blocks, chapter titles from
// the table of contents, and CFIs of block ranges.
#pragma once

#include "core/books/book.h"
#include "core/library/indexer.h"

namespace mirel::library {

// Opens the stored file as "book." + the format's lower-cased extension.
// `readers` are the PDF and MOBI readers of other areas (formats without a
// reader fail, which records the book as "index-failed").
OpenBookText headlessBookOpener(books::FormatReaders readers = {});

// The label of the first contents entry (depth first) pointing at `href`
// (ignoring its fragment), or nothing.
std::optional<std::string> chapterTitleFor(const std::vector<books::TocItem>& toc,
                                           std::string_view href);

}  // namespace mirel::library
