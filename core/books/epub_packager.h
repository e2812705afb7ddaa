// A converted text as a deterministic EPUB 3: the same metadata and body give
// the same bytes, so the same content hash, and a re-import never duplicates
// a book.
#pragma once

#include <string_view>

#include "core/books/book.h"

namespace mirel::books {

// Entries mimetype, META-INF/container.xml, content.opf, nav.xhtml and
// content.xhtml (the body, one section), stored, dated 1980-01-01. An empty
// title, language or identifier becomes "Untitled", "en" or
// "urn:mirel:text-import".
Bytes packageTextEpub(const BookMetadata& metadata, std::string_view bodyHtml);

}  // namespace mirel::books
