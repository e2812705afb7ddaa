/*
 * Turns plain text into book HTML and guesses a title and author from the file name and opening
 * lines. The paragraph builder and textLines both first fold "\r\n" and lone "\r" into "\n", so
 * every later split sees one kind of break. plainTextMetadata tries a fixed sequence of file-name
 * patterns, then scans at most 20 non-blank short lines for title and author lines, with an author
 * from the name taking precedence. toUtf32 is used only to count code points and test their
 * ranges.
 */
#include "core/books/plain_text.h"

#include <regex>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/lang/text.h"

namespace mirel::books {
namespace {

// nextCodePoint advances i past one or two UTF-16 units, so a surrogate pair becomes one char32_t
// and lengths measured on the result count characters, not bytes.
std::u32string toUtf32(std::string_view utf8) {
  const std::u16string u16 = lang::toUtf16(utf8);
  std::u32string out;
  for (std::size_t i = 0; i < u16.size();) out.push_back(lang::nextCodePoint(u16, i));
  return out;
}

// Example: "a\r\nb\rc" gives "a\nb\nc"; the pair counts as one break, not two.
std::string normalizeNewlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// At least one line always comes back: "" gives [""] and "a\n" gives ["a", ""].
std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string normalized = normalizeNewlines(text);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = normalized.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(normalized.substr(start));
      break;
    }
    lines.push_back(normalized.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Cutting at the last "/" or "\" makes "dir\Book.TXT" give "Book". The suffix is matched on a
// lower-cased copy but removed from the original, so the title keeps its case, and only the first
// matching suffix goes.
std::string titleFromFileName(std::string_view name) {
  std::string base(name);
  std::size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string lowered = asciiLower(base);
  for (const char* ext : {".markdown", ".txt", ".md"}) {
    std::string e(ext);
    if (lowered.size() >= e.size() && lowered.substr(lowered.size() - e.size()) == e) {
      base = base.substr(0, base.size() - e.size());
      break;
    }
  }
  return std::string(trimAscii(base));
}

// Blocks split at "\n\n", and the skip loop swallows every newline after it, so extra blank lines
// still make one break. Each block is trimmed, empty ones are dropped, and the block is escaped
// before "<br/>" goes in, so the inserted tags stay unescaped. Example: "a\nb\n\n\nc" gives
// "<p>a<br/>b</p>\n<p>c</p>".
std::string plainTextToHtml(std::string_view text) {
  std::string normalized = normalizeNewlines(text);
  std::vector<std::string> blocks;
  std::size_t start = 0;
  while (start <= normalized.size()) {
    std::size_t end = normalized.find("\n\n", start);
    if (end == std::string::npos) end = normalized.size();
    blocks.push_back(normalized.substr(start, end - start));
    start = end;
    while (start < normalized.size() && normalized[start] == '\n') ++start;
    // Without this break the loop would never end: once the last block is taken, start equals the
    // size and the loop test still holds.
    if (end == normalized.size()) break;
  }
  std::string out;
  for (const std::string& raw : blocks) {
    std::string block(trimAscii(raw));
    if (block.empty()) continue;
    std::string escaped = escapeXml(block);
    std::string html;
    for (char c : escaped) {
      if (c == '\n')
        html += "<br/>";
      else
        html.push_back(c);
    }
    if (!out.empty()) out += "\n";
    out += "<p>" + html + "</p>";
  }
  // Text with no non-blank content still yields one empty paragraph.
  return out.empty() ? "<p></p>" : out;
}

BookMetadata plainTextMetadata(std::string_view fileName, std::string_view text) {
  BookMetadata meta;
  std::string name = titleFromFileName(fileName);
  std::string title;
  std::string author;
  // The first pattern that matches the whole name wins, tried in this order: 《title》 then author,
  // author then 《title》, 《title》 alone, then an author in square or lenticular brackets before the
  // title. The lazy groups end the title at its first 》.
  static const std::regex titleFirst(R"(^《(.+?)》[\s_\-]*(.+)$)");
  static const std::regex titleLast(R"(^(.+?)[\s_\-]*《(.+?)》$)");
  static const std::regex titleOnly(R"(^《(.+)》$)");
  static const std::regex bracketAuthor(R"(^(?:\[(.+?)\]|【(.+?)】)[\s_\-]*(.+)$)");
  std::smatch m;
  if (std::regex_match(name, m, titleFirst)) {
    title = trimAscii(m[1].str());
    author = trimAscii(m[2].str());
  } else if (std::regex_match(name, m, titleLast)) {
    author = trimAscii(m[1].str());
    title = trimAscii(m[2].str());
  } else if (std::regex_match(name, m, titleOnly)) {
    title = trimAscii(m[1].str());
  } else if (std::regex_match(name, m, bracketAuthor)) {
    // Only one of the two bracket groups takes part in a match, and the matched flag picks the one
    // holding the author.
    author = trimAscii(m[1].matched ? m[1].str() : m[2].str());
    title = trimAscii(m[3].str());
  } else {
    // With no pattern matched, the part after the last "_" (or, failing that, the last space or
    // tab) becomes the author. This happens only if it has an ideograph, at most 8 code points,
    // and no space, tab or ideographic space. "Some Book_作者" splits; "My Book" stays whole as the
    // title.
    std::size_t cut = std::string::npos;
    std::size_t underscore = name.rfind('_');
    std::size_t space = name.find_last_of(" \t");
    std::string finalPart;
    if (underscore != std::string::npos) {
      cut = underscore;
      finalPart = name.substr(underscore + 1);
    } else if (space != std::string::npos) {
      cut = space;
      finalPart = name.substr(space + 1);
    }
    std::u32string chars = toUtf32(finalPart);
    bool ideograph = false;
    bool whitespace = false;
    for (char32_t c : chars) {
      // Only the block from 0x4E00 to 0x9FFF counts as ideographs here.
      if (c >= 0x4E00 && c <= 0x9FFF) ideograph = true;
      if (c == ' ' || c == '\t' || c == 0x3000) whitespace = true;
    }
    if (cut != std::string::npos && !finalPart.empty() && ideograph && chars.size() <= 8 &&
        !whitespace) {
      author = finalPart;
      title = trimAscii(name.substr(0, cut));
    } else {
      title = name;
    }
  }
  // When the name gave an author, its title also stands, and title lines in the text are ignored.
  bool authorFromName = !author.empty();
  static const std::regex cjkAuthor(R"(^(?:作者|著者)\s*(?::|：)\s*(.+)$)");
  static const std::regex latinAuthor(R"(^author\s*:\s*(.+)$)", std::regex::icase);
  static const std::regex cjkTitle(R"(^(?:书名|書名|标题|題名)\s*(?::|：)\s*(.+)$)");
  static const std::regex latinTitle(R"(^title\s*:\s*(.+)$)", std::regex::icase);
  // seen counts only non-blank lines, and the 21st stops the scan. Lines over 40 code points are
  // counted but never matched.
  int seen = 0;
  for (const std::string& raw : textLines(text)) {
    std::string line(trimAscii(raw));
    if (line.empty()) continue;
    if (++seen > 20) break;
    if (toUtf32(line).size() > 40) continue;
    // The first author line wins, since later ones find the author already set. A title line
    // overwrites any earlier one, so the last title line scanned wins.
    if (author.empty()) {
      if (std::regex_match(line, m, cjkAuthor) || std::regex_match(line, m, latinAuthor)) {
        author = trimAscii(m[1].str());
      }
    }
    if (!authorFromName) {
      if (std::regex_match(line, m, cjkTitle) || std::regex_match(line, m, latinTitle)) {
        title = trimAscii(m[1].str());
      }
    }
  }
  // A title that trims to empty, as from "《 》", falls back to the cleaned file name.
  meta.title = title.empty() ? name : title;
  meta.author = author;
  return meta;
}

}  // namespace mirel::books
