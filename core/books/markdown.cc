/*
 * Converts a fixed Markdown subset to HTML and reads book metadata from a file's front matter.
 * markdownToHtml walks the lines once. It collects paragraph lines in a buffer and emits one HTML
 * string per block. Block text is XML-escaped before inline marks are added; fenced code is
 * escaped but gets no inline marks. inlineMarkdown hides code spans behind numbered placeholders,
 * runs the strong, star, underscore and link passes in that order, then puts the code back.
 * markdownMetadata parses front matter into a map of FrontValue entries and takes each field from
 * the first non-empty of several keys; the title falls back to a heading and then the file name.
 */
#include "core/books/markdown.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/books/plain_text.h"

namespace mirel::books {
namespace {

// ---- Markdown inline ---------------------------------------------------------
//
// Hand-written scanners rather than std::regex: libstdc++ recurses once per
// character matched, and a single long line exhausts the stack. Each pass
// reads one line of text (no line breaks) left to right, finds the leftmost
// match, resumes after it, and never looks back, so the work stays linear.

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isAsciiWhitespace(text[at])) ++at;
  return at;
}

// The first position at or after `from` whose character passes `test`, for
// positions asked in increasing order: an answer still ahead is reused, so
// each character is examined once however often the same search is asked.
template <typename Test>
class NextOf {
 public:
  NextOf(std::string_view text, Test test) : text_(text), test_(test) {}
  std::size_t operator()(std::size_t from) {
    // The cached answer holds while `from` lies between the previous question and that answer,
    // since nothing in that range passes the test. A step backwards, or past the answer, rescans
    // from `from`. For "a_b_c", asking 1 scans to 1, asking 1 again reuses it, and asking 2
    // rescans and finds 3.
    if (!known_ || from < asked_ || from > found_) {
      found_ = from;
      while (found_ < text_.size() && !test_(text_[found_])) ++found_;
      known_ = true;
    }
    asked_ = from;
    return found_;  // text.size() when there is none
  }

 private:
  std::string_view text_;
  Test test_;
  bool known_ = false;
  // asked_ and found_ bound the range of `from` values for which found_ is still the answer;
  // known_ is false until the first question, so the first call always scans.
  std::size_t asked_ = 0;
  std::size_t found_ = 0;
};

// "**strong**": the shortest non-empty text up to the next pair of stars.
std::string strongPass(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find("**", at);
    // Searching from open + 3 skips the opening pair plus one character, so strong text is never
    // empty. "****" has no match and stays as it is. In "a ** b ** c" the pair at 2 closes at 7
    // around " b ".
    const std::size_t close = open == std::string_view::npos ? open : text.find("**", open + 3);
    // When open is npos, close is npos too, so this one test ends the pass both when there is no
    // opening and when there is no closing.
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    out += "<strong>";
    out.append(text.substr(open + 2, close - open - 2));
    out += "</strong>";
    at = close + 2;
  }
  out.append(text.substr(at));
  return out;
}

// "*em*": a non-empty run without stars between two stars.
std::string emphasisPass(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  std::size_t open = text.find('*');
  while (open != std::string_view::npos) {
    const std::size_t close = text.find('*', open + 1);
    if (close == std::string_view::npos) break;
    if (close == open + 1) {  // "**" encloses nothing; the second star may open
      open = close;
      continue;
    }
    out.append(text.substr(at, open - at));
    out += "<em>";
    out.append(text.substr(open + 1, close - open - 1));
    out += "</em>";
    // The search resumes after the close, so a star used as a closer never opens. In "x *a**b* y"
    // the stars at 2 and 4 give <em>a</em>, then the star at 5 opens and the one at 7 closes,
    // giving <em>b</em>.
    at = close + 1;
    open = text.find('*', at);
  }
  out.append(text.substr(at));
  return out;
}

// "_em_" at the start or after white space, closed by the next underscore
// when white space, the end or punctuation follows it (snake_case stays).
std::string underscorePass(std::string_view text) {
  std::string out;
  // Openings are tried at increasing positions, which is the order NextOf needs to reuse its
  // answer.
  NextOf nextUnderscore(text, [](char c) { return c == '_'; });
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = std::string_view::npos;
    // An opening underscore counts only at the very start or right after white space, so x_y_
    // inside a word is never emphasis.
    if (i == 0 && text[0] == '_') {
      open = 0;
    } else if (isAsciiWhitespace(text[i]) && i + 1 < text.size() && text[i + 1] == '_') {
      open = i + 1;
    }
    if (open != std::string_view::npos) {
      const std::size_t close = nextUnderscore(open + 1);
      // The close must leave at least one character inside and be followed by the end, white space
      // or one of .,!?;: characters. In "_a_b_" the close at 2 is followed by b, so the first
      // underscore is copied as text and scanning moves on by one.
      if (close < text.size() && close > open + 1 &&
          (close + 1 == text.size() || isAsciiWhitespace(text[close + 1]) ||
           std::string_view(".,!?;:").find(text[close + 1]) != std::string_view::npos)) {
        // substr(i, open - i) is the white space in front of the opening underscore, or nothing
        // when the opening is at 0.
        out.append(text.substr(i, open - i));
        out += "<em>";
        out.append(text.substr(open + 1, close - open - 1));
        out += "</em>";
        i = close + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// "[label](target)": a non-empty label without "]" and a non-empty target
// without ")" or white space.
std::string linkPass(std::string_view text) {
  std::string out;
  // Both searches are asked at non-decreasing positions as open moves right, so each stays linear
  // over the pass.
  NextOf nextBracket(text, [](char c) { return c == ']'; });
  NextOf nextTargetEnd(text, [](char c) { return c == ')' || isAsciiWhitespace(c); });
  std::size_t at = 0;
  std::size_t open = text.find('[');
  while (open != std::string_view::npos) {
    const std::size_t label = nextBracket(open + 1);
    if (label >= text.size()) break;  // no "]" ahead: no later link either
    // The label must hold at least one character and be followed directly by "(". In "[[a](b)" the
    // "[" at 0 finds the "]" at 3, so the label is "[a" and the link is built from the outer
    // bracket.
    if (label > open + 1 && label + 1 < text.size() && text[label + 1] == '(') {
      const std::size_t end = nextTargetEnd(label + 2);
      // The target ends at the first ")" or white space, and only a ")" with at least one
      // character before it makes a link, so "[c](d e)" and "[f]()" stay text.
      if (end < text.size() && end > label + 2 && text[end] == ')') {
        out.append(text.substr(at, open - at));
        out += "<a href=\"";
        out.append(text.substr(label + 2, end - label - 2));
        out += "\">";
        out.append(text.substr(open + 1, label - open - 1));
        out += "</a>";
        at = end + 1;
        open = text.find('[', at);
        continue;
      }
    }
    // A failed opening moves on to the next "[" after itself, not after its "]", so a "[" inside a
    // failed label can still open a link.
    open = text.find('[', open + 1);
  }
  out.append(text.substr(at));
  return out;
}

std::string inlineMarkdown(const std::string& escaped) {
  // codes holds each code span's text, indexed by the number written into its placeholder.
  std::vector<std::string> codes;
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    // Code spans are cut out before the other passes, so marks inside them stay literal. While the
    // passes run, "use `a*b*c` here" reads as "use ", byte 1, "0", byte 2, " here".
    if (escaped[i] == '`') {
      std::size_t close = escaped.find('`', i + 1);
      // An empty pair of backticks, or a backtick without a partner, is kept as ordinary text.
      if (close != std::string::npos && close > i + 1) {
        text += "\x01" + std::to_string(codes.size()) + "\x02";
        codes.push_back(escaped.substr(i + 1, close - i - 1));
        i = close;
        continue;
      }
    }
    text.push_back(escaped[i]);
  }
  // Strong runs before single-star emphasis so a "**" pair is consumed whole. Links run last, so a
  // label may already carry marks or code placeholders from the earlier work.
  text = linkPass(underscorePass(emphasisPass(strongPass(text))));
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each byte 1 starts a placeholder; its number, up to byte 2, selects the code span to put
    // back inside <code>.
    if (text[i] == '\x01') {
      std::size_t close = text.find('\x02', i);
      std::size_t index = std::stoul(text.substr(i + 1, close - i - 1));
      out += "<code>" + codes[index] + "</code>";
      i = close;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// ---- Markdown lines ------------------------------------------------------------

// "# Title" (one to six marks, then white space): the level and the text.
std::optional<std::pair<std::size_t, std::string_view>> headingLine(std::string_view line) {
  std::size_t marks = 0;
  while (marks < line.size() && line[marks] == '#') ++marks;
  // The marks must start at column 0 and be followed by white space. "#" alone, seven marks, "#x"
  // or an indented heading give no heading.
  if (marks < 1 || marks > 6 || marks == line.size() || !isAsciiWhitespace(line[marks]))
    return std::nullopt;
  return std::pair{marks, line.substr(skipSpace(line, marks))};
}

// "---", "***" or "___", three or more.
bool ruleLine(std::string_view trimmed) {
  // Every character of the trimmed line must equal the first, so "- - -" is no rule; it is read as
  // a bullet item instead.
  return trimmed.size() >= 3 &&
         std::string_view("-*_").find(trimmed[0]) != std::string_view::npos &&
         trimmed.find_first_not_of(trimmed[0]) == std::string_view::npos;
}

// A marker from `markers` after optional white space, then white space: the rest.
std::optional<std::string_view> markedItem(std::string_view line, std::string_view markers) {
  const std::size_t at = skipSpace(line, 0);
  // A marker with nothing after it, such as a lone "-", is no item, because white space must
  // follow it.
  if (at + 1 >= line.size() || markers.find(line[at]) == std::string_view::npos ||
      !isAsciiWhitespace(line[at + 1])) {
    return std::nullopt;
  }
  return line.substr(skipSpace(line, at + 1));
}

std::optional<std::string_view> bulletItem(std::string_view line) {
  return markedItem(line, "-*+");
}

// "12. item".
std::optional<std::string_view> numberedItem(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  // The number must start the line and be followed by "." and white space; at + 2 > size rejects a
  // line such as "12." that ends at the dot.
  if (at == 0 || at + 2 > line.size() || line[at] != '.' || !isAsciiWhitespace(line[at + 1])) {
    return std::nullopt;
  }
  return line.substr(skipSpace(line, at + 1));
}

// "> quoted": the text after the mark and one optional space.
std::optional<std::string_view> quoteLine(std::string_view line) {
  std::size_t at = skipSpace(line, 0);
  if (at >= line.size() || line[at] != '>') return std::nullopt;
  ++at;
  // Only one space is dropped, so deeper indentation inside the quote is kept; ">more" gives
  // "more".
  if (at < line.size() && line[at] == ' ') ++at;
  return line.substr(at);
}

// "key: value" in front matter, the key made of letters, digits, "_" and "-".
std::optional<std::pair<std::string_view, std::string_view>> keyValueLine(std::string_view line) {
  std::size_t key = 0;
  auto keyChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  };
  while (key < line.size() && keyChar(line[key])) ++key;
  // White space may sit between key and colon, so "title : x" is read. A line starting with white
  // space has an empty key and is rejected, which lets indented "- item" lines reach the list
  // case.
  const std::size_t colon = skipSpace(line, key);
  if (key == 0 || colon >= line.size() || line[colon] != ':') return std::nullopt;
  return std::pair{line.substr(0, key), line.substr(skipSpace(line, colon + 1))};
}

// ---- front matter --------------------------------------------------------------

std::string unquote(std::string value) {
  // Outer white space goes first, then one matching pair of single or double quotes: " 'Bob' "
  // becomes Bob, while "'Bob" keeps its quote.
  value = trimAscii(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// One front-matter value: the scalar in text or, when isList is set, the items in list. joined()
// renders a list as "Ann, Bob".
struct FrontValue {
  std::string text;
  std::vector<std::string> list;
  bool isList = false;
  std::string joined() const {
    if (!isList) return text;
    std::string out;
    for (const std::string& item : list) {
      if (!out.empty()) out += ", ";
      out += item;
    }
    return out;
  }
};

}  // namespace

std::string markdownToHtml(std::string_view text) {
  std::vector<std::string> lines = textLines(text);
  std::vector<std::string> blocks;
  std::vector<std::string> buffer;
  // flush turns the pending paragraph lines into one <p>, joined by single spaces. It runs before
  // every other block and at blank lines, so a paragraph never spans them.
  auto flush = [&] {
    if (buffer.empty()) return;
    std::string joined;
    for (const std::string& line : buffer) {
      if (!joined.empty()) joined += " ";
      joined += line;
    }
    blocks.push_back("<p>" + inlineMarkdown(escapeXml(joined)) + "</p>");
    buffer.clear();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::string trimmed(trimAscii(line));
    // A fence line opens a code block whatever follows the backticks. Lines up to the next fence
    // line, or to the end, are escaped without inline marks, and i = j makes the loop step past
    // the closing fence.
    if (trimmed.starts_with("```")) {
      flush();
      std::string code;
      std::size_t j = i + 1;
      for (; j < lines.size() && !trimAscii(lines[j]).starts_with("```"); ++j) {
        if (j > i + 1) code += "\n";
        code += escapeXml(lines[j]);
      }
      blocks.push_back("<pre><code>" + code + "</code></pre>");
      i = j;
      continue;
    }
    if (auto heading = headingLine(line)) {
      flush();
      std::string level = std::to_string(heading->first);
      blocks.push_back("<h" + level + ">" + inlineMarkdown(escapeXml(trimAscii(heading->second))) +
                       "</h" + level + ">");
      continue;
    }
    if (ruleLine(trimmed)) {
      flush();
      blocks.push_back("<hr/>");
      continue;
    }
    // The list takes lines while they are items of the first line's kind; a line of the other kind
    // or any other line ends it. --i lets the outer increment land on that line, so "- a" then "1.
    // b" gives a <ul> and then an <ol>.
    if (bulletItem(line) || numberedItem(line)) {
      flush();
      bool isBullet = bulletItem(line).has_value();
      auto itemOf = isBullet ? bulletItem : numberedItem;
      std::string list = isBullet ? "<ul>" : "<ol>";
      for (; i < lines.size(); ++i) {
        auto item = itemOf(lines[i]);
        if (!item) break;
        list += "<li>" + inlineMarkdown(escapeXml(trimAscii(*item))) + "</li>";
      }
      --i;
      list += isBullet ? "</ul>" : "</ol>";
      blocks.push_back(list);
      continue;
    }
    // Consecutive quote lines become one paragraph inside the blockquote, joined by spaces, with
    // the same --i step back as lists.
    if (quoteLine(line)) {
      flush();
      std::string joined;
      for (; i < lines.size(); ++i) {
        auto quoted = quoteLine(lines[i]);
        if (!quoted) break;
        if (!joined.empty()) joined += " ";
        joined += *quoted;
      }
      --i;
      blocks.push_back("<blockquote><p>" + inlineMarkdown(escapeXml(joined)) + "</p></blockquote>");
      continue;
    }
    if (trimmed.empty()) {
      flush();
      continue;
    }
    // Paragraph lines are stored trimmed, so indentation never reaches the output.
    buffer.push_back(trimmed);
  }
  flush();
  std::string out;
  for (const std::string& block : blocks) {
    if (!out.empty()) out += "\n";
    out += block;
  }
  // An input with no blocks, such as "" or only blank lines, still yields an empty paragraph.
  return out.empty() ? "<p></p>" : out;
}

BookMetadata markdownMetadata(std::string_view fileName, std::string_view text) {
  BookMetadata meta;
  std::string body(text);
  // A leading UTF-8 byte order mark is dropped so the opening "---" can be recognised.
  if (body.starts_with("\xEF\xBB\xBF")) body = body.substr(3);
  std::vector<std::string> lines = textLines(body);
  std::map<std::string, FrontValue> front;
  std::size_t bodyStart = 0;
  // The opening line may carry outer white space, but the closing line must be exactly "---" or
  // "...". Without one nothing is front matter and bodyStart stays 0.
  if (!lines.empty() && trimAscii(lines[0]) == "---") {
    std::size_t close = 1;
    while (close < lines.size() && lines[close] != "---" && lines[close] != "...") ++close;
    if (close < lines.size()) {
      std::string lastKey;
      for (std::size_t i = 1; i < close; ++i) {
        const std::string& line = lines[i];
        // Blank lines and lines starting with "#" are skipped as comments.
        if (trimAscii(line).empty() || line.starts_with("#")) continue;
        if (auto keyValue = keyValueLine(line)) {
          // Keys are lower-cased and a repeated key replaces the earlier value; lastKey is the key
          // that following "- item" lines belong to.
          lastKey = asciiLower(keyValue->first);
          std::string value(trimAscii(keyValue->second));
          FrontValue v;
          // A value in brackets is an inline list: [a, "b", ] splits on commas into a and b, each
          // unquoted, with empty parts dropped.
          if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
            v.isList = true;
            std::stringstream in(value.substr(1, value.size() - 2));
            std::string part;
            while (std::getline(in, part, ',')) {
              std::string cleaned = unquote(part);
              if (!cleaned.empty()) v.list.push_back(cleaned);
            }
          } else {
            v.text = unquote(value);
          }
          front[lastKey] = v;
        } else if (auto item = markedItem(line, "-"); item && !lastKey.empty()) {
          FrontValue& v = front[lastKey];
          // Items turn a key with an empty scalar into a list, as "authors:" followed by "- Ann";
          // a key that already has a scalar ignores them. Block items are unquoted but kept even
          // when empty.
          if (!v.isList && v.text.empty()) v.isList = true;
          if (v.isList) v.list.push_back(unquote(std::string(*item)));
        }
      }
      // The body, where the heading fallback looks, starts after the closing line.
      bodyStart = close + 1;
    }
  }
  // first returns the value of the first listed key that is present and non-empty, with lists
  // joined by ", ", otherwise an empty string.
  auto first = [&](std::initializer_list<const char*> keys) -> std::string {
    for (const char* key : keys) {
      auto it = front.find(key);
      if (it != front.end()) {
        std::string value = it->second.joined();
        if (!value.empty()) return value;
      }
    }
    return {};
  };
  meta.title = first({"title"});
  meta.author = first({"author", "authors"});
  meta.publishedDate = first({"date", "published", "pubdate"});
  // Subjects come from the first of these keys that yields any non-empty entry. A scalar such as
  // "x, y" is split on commas and each part trimmed.
  for (const char* key : {"tags", "keywords", "categories"}) {
    auto it = front.find(key);
    if (it == front.end()) continue;
    std::vector<std::string> items = it->second.list;
    if (!it->second.isList) {
      std::stringstream in(it->second.text);
      std::string part;
      while (std::getline(in, part, ',')) items.push_back(part);
    }
    for (const std::string& raw : items) {
      std::string t(trimAscii(raw));
      if (!t.empty()) meta.subjects.push_back(t);
    }
    if (!meta.subjects.empty()) break;
  }
  meta.description = first({"description", "summary", "excerpt", "abstract"});
  meta.publisher = first({"publisher"});
  meta.language = first({"language", "lang"});
  meta.identifier = first({"identifier", "isbn", "uuid"});
  meta.seriesName = first({"series"});
  std::string index = first({"series_index", "seriesindex"});
  if (!index.empty()) {
    char* end = nullptr;
    // strtod reads the leading number, so "2.5" gives 2.5 and "3rd" gives 3. A value with no
    // number, or an infinite or NaN one, leaves seriesIndex untouched.
    double value = std::strtod(index.c_str(), &end);
    if (end != index.c_str() && std::isfinite(value)) meta.seriesIndex = value;
  }
  if (meta.title.empty()) {
    for (std::size_t i = bodyStart; i < lines.size(); ++i) {
      // Only a heading written as "# " at column 0 with non-empty text counts, so "## Part" is
      // passed over.
      if (lines[i].starts_with("# ") && !trimAscii(lines[i].substr(2)).empty()) {
        meta.title = trimAscii(lines[i].substr(2));
        break;
      }
    }
  }
  // Last resort: a name from the file name, as "My Notes.markdown" gives "My Notes".
  if (meta.title.empty()) meta.title = titleFromFileName(fileName);
  return meta;
}

}  // namespace mirel::books
