// Plain text as a book: paragraphs as HTML, and the title and author that a
// text file's name and first lines give. The line and file-name helpers are
// shared with the Markdown conversion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/books/book.h"

namespace mirel::books {

// Paragraphs at blank lines, line breaks within them, HTML-escaped.
std::string plainTextToHtml(std::string_view text);

// Title and author from a plain-text file's name ("《Title》Author",
// "[Author]Title", "Title_作者" and the like) and from "Title:"/"Author:"
// lines (or their Chinese forms) among its first 20 non-blank lines.
BookMetadata plainTextMetadata(std::string_view fileName, std::string_view text);

// The lines of `text`, broken at "\n", "\r\n" or "\r" (a final empty line
// when the text ends with a break).
std::vector<std::string> textLines(std::string_view text);

// A file name as a title: no folders, no ".txt", ".md" or ".markdown" (any
// case), no white space at either end.
std::string titleFromFileName(std::string_view fileName);

}  // namespace mirel::books
