// The fixed Markdown subset a ".md" file is read with, and the metadata of
// its YAML-like front matter. Conversion is linear in the input however the
// marks nest or fail to close: no regular expressions, no recursion.
#pragma once

#include <string>
#include <string_view>

#include "core/books/book.h"

namespace mirel::books {

// Headings, rules, lists, quotes, fenced code, strong, emphasis, code spans
// and links, as HTML; the text itself is escaped.
std::string markdownToHtml(std::string_view text);

// Front matter ("---" to "---" or "..."), else the first "# " heading, else
// the file name.
BookMetadata markdownMetadata(std::string_view fileName, std::string_view text);

}  // namespace mirel::books
