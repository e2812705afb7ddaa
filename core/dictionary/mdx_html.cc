// Preparing MDict entries for display: a small tag scanner rather than a
// full HTML parser, because only two elements are rewritten (links and
// images) and everything else is passed through for the sanitiser.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/base/utf8.h"
#include "core/dictionary/mdict.h"
#include "core/dictionary/sanitize.h"

namespace mirel::dict {
namespace {

// The name is lower-cased by parseStartTag. The value stays raw, with character references still
// encoded, until decodeAttribute reads it.
struct Attribute {
  std::string name;
  std::optional<std::string> value;  // none: a bare attribute
};

// A start tag as parseStartTag reads it. serialise writes it back normalised, so the original
// quoting and spacing of rewritten tags are lost.
struct Tag {
  std::string name;  // lower case
  std::vector<Attribute> attributes;
  // Set by any '/' found where an attribute would start, not only one just before '>'.
  bool selfClosing = false;
};

// Parses the start tag at `html[at]` == '<'; returns its end (after '>').
std::optional<std::size_t> parseStartTag(std::string_view html, std::size_t at, Tag& tag) {
  // The name runs from just after '<' up to whitespace, '>' or '/', so "<img/>" yields "img".
  std::size_t i = at + 1;
  const std::size_t nameStart = i;
  while (i < html.size() && !isAsciiWhitespace(html[i], kHtmlWhitespace) && html[i] != '>' &&
         html[i] != '/')
    ++i;
  tag.name = asciiLower(std::string(html.substr(nameStart, i - nameStart)));
  while (i < html.size()) {
    while (i < html.size() && isAsciiWhitespace(html[i], kHtmlWhitespace)) ++i;
    // Input that ends inside the tag leaves the tag unparsed, and the caller then copies it as
    // text.
    if (i >= html.size()) return std::nullopt;
    if (html[i] == '>') return i + 1;
    if (html[i] == '/') {
      tag.selfClosing = true;
      ++i;
      continue;
    }
    // A lone '=' here gives an empty name; its value is still consumed, and the attribute is
    // dropped below.
    const std::size_t n = i;
    while (i < html.size() && !isAsciiWhitespace(html[i], kHtmlWhitespace) && html[i] != '=' &&
           html[i] != '>' && html[i] != '/') {
      ++i;
    }
    Attribute attr{asciiLower(std::string(html.substr(n, i - n))), std::nullopt};
    while (i < html.size() && isAsciiWhitespace(html[i], kHtmlWhitespace)) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && isAsciiWhitespace(html[i], kHtmlWhitespace)) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        const auto close = html.find(quote, i);
        // An unclosed quote fails the whole tag rather than taking the rest of the page as a
        // value.
        if (close == std::string_view::npos) return std::nullopt;
        attr.value = std::string(html.substr(i, close - i));
        i = close + 1;
      } else {
        // An unquoted value ends only at whitespace or '>', so a '/' inside it stays part of the
        // value.
        const std::size_t v = i;
        while (i < html.size() && !isAsciiWhitespace(html[i], kHtmlWhitespace) && html[i] != '>')
          ++i;
        attr.value = std::string(html.substr(v, i - v));
      }
    }
    // Duplicate names are all kept; findAttribute acts on the first one.
    if (!attr.name.empty()) tag.attributes.push_back(std::move(attr));
  }
  return std::nullopt;
}

// Attribute values as the page reads them: the few references MDict entries use.
std::string decodeAttribute(std::string_view value) {
  // Only the five references listed are decoded, and any other '&' sequence is copied unchanged.
  // For example, "it&amp;s" becomes "it&s".
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '&') {
      static const std::pair<const char*, char> refs[] = {
          {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
      bool matched = false;
      for (const auto& [ref, ch] : refs) {
        if (value.substr(i).starts_with(ref)) {
          out += ch;
          // Skips the rest of the reference; the loop's own ++i steps past its last character.
          i += std::string_view(ref).size() - 1;
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    out += value[i];
  }
  return out;
}

std::string serialise(const Tag& tag) {
  std::string out = "<" + tag.name;
  for (const Attribute& a : tag.attributes) {
    out += " " + a.name;
    if (a.value) {
      out += "=\"";
      // Values are always double-quoted and escaped again, so a target decoded from "it&amp;s"
      // reappears as "it&amp;s".
      appendHtmlEscaped(out, *a.value, true);
      out += '"';
    }
  }
  out += tag.selfClosing ? " />" : ">";
  return out;
}

// Compares names as stored, in lower case, so callers pass lower-case names.
Attribute* findAttribute(Tag& tag, std::string_view name) {
  for (Attribute& a : tag.attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// decodeURIComponent: none when an escape is malformed or not UTF-8.
std::optional<std::string> uriDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // An escape needs two hex digits after '%'. A trailing "%4" or a "%zz" rejects the whole
    // string.
    if (i + 2 >= s.size() || hexDigitValue(s[i + 1]) < 0 || hexDigitValue(s[i + 2]) < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
    i += 2;
  }
  // UTF-8 is checked only after every escape is decoded, because one character can span several
  // escapes, as in "%E8%8C%B6".
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

// "entry:" or "bword:" (any case), up to two "/", then the target.
std::optional<std::string> crossReference(const std::string& href) {
  const std::string h(trimAscii(href, kHtmlWhitespace));
  // The lower-cased copy is used only to match the scheme, so the target keeps its case.
  const std::string l = asciiLower(h);
  std::size_t at;
  if (l.starts_with("entry:")) {
    at = 6;
  } else if (l.starts_with("bword:")) {
    at = 6;
  } else {
    return std::nullopt;
  }
  for (int k = 0; k < 2 && at < h.size() && h[at] == '/'; ++k) ++at;
  if (at >= h.size()) return std::nullopt;
  std::string target = h.substr(at);
  target.erase(0, target.find_first_not_of('/'));
  // A malformed or non-UTF-8 escape keeps the target as written.
  if (auto decoded = uriDecode(target)) return *decoded;
  return target;
}

bool hasScheme(std::string_view src) {
  if (src.starts_with("//")) return true;
  // A scheme is a letter followed by letters, digits, '+', '-' or '.', ending at ':'. "a.png"
  // never reaches a ':' and so is a resource path.
  if (src.empty() || !std::isalpha(static_cast<unsigned char>(src[0]))) return false;
  for (std::size_t i = 1; i < src.size(); ++i) {
    const char c = src[i];
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return false;
}

std::string mimeFor(const std::string& path) {
  const auto dot = path.rfind('.');
  // The extension after the last dot, lower-cased. A missing or unknown extension falls back to
  // image/png.
  const std::string ext = dot == std::string::npos ? "" : asciiLower(path.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  if (ext == "svg") return "image/svg+xml";
  return "image/png";
}

std::string base64(const Bytes& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes gives four characters; for example, "PNG" gives "UE5H".
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += table[(v >> k) & 63];
  }
  // Leftover bytes are padded. For {1, 2}, v = 66048, and shifting by 18, 12 and 6 gives 0, 16 and
  // 8, so the result is "AQI=".
  if (i < bytes.size()) {
    std::uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string inlineMdxResources(
    std::string_view html,
    const std::function<std::optional<Bytes>(const std::string& path)>& readResource) {
  std::string out;
  int resourceImages = 0;
  std::size_t total = 0;
  std::size_t i = 0;
  // A single forward scan with no stack, so nesting depth has no cost. Text between tags is copied
  // verbatim.
  while (i < html.size()) {
    const auto lt = html.find('<', i);
    // With no '<' left, lt is npos and this copies the rest of the input before the loop ends.
    out += html.substr(i, lt - i);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt).starts_with("<!--")) {
      const auto end = html.find("-->", lt + 4);
      // An unterminated comment runs to the end of the input, so nothing after it is rewritten.
      const std::size_t stop = end == std::string_view::npos ? html.size() : end + 3;
      out += html.substr(lt, stop - lt);
      i = stop;
      continue;
    }
    Tag tag;
    const bool startTag =
        lt + 1 < html.size() && std::isalpha(static_cast<unsigned char>(html[lt + 1]));
    auto end = startTag ? parseStartTag(html, lt, tag) : std::nullopt;
    // Only a and img are rebuilt. For other tags, end tags, "<!" constructs and text like "a < b",
    // only the '<' is emitted and the scan resumes after it, so the original bytes pass through as
    // text.
    if (!end || (tag.name != "a" && tag.name != "img")) {
      out += '<';
      i = lt + 1;
      continue;
    }
    i = *end;
    if (tag.name == "a") {
      Attribute* href = findAttribute(tag, "href");
      if (href && href->value) {
        // A cross-reference points at "#" and carries its target in data-entry, replacing any
        // existing data-entry value.
        if (auto target = crossReference(decodeAttribute(*href->value))) {
          href->value = "#";
          if (Attribute* existing = findAttribute(tag, "data-entry")) {
            existing->value = *target;
          } else {
            tag.attributes.push_back({"data-entry", *target});
          }
        }
      }
      out += serialise(tag);
      continue;
    }
    Attribute* src = findAttribute(tag, "src");
    const std::string value =
        src && src->value ? std::string(trimAscii(decodeAttribute(*src->value), kHtmlWhitespace))
                          : "";
    // Images that are already inline are kept.
    if (asciiLower(value).starts_with("data:")) {
      out += serialise(tag);
      continue;
    }
    // Empty and external sources drop the tag. The counter is bumped before the read, so missing
    // or oversized images also use up the image limit.
    if (value.empty() || hasScheme(value) || ++resourceImages > kMdxMaxImages) continue;
    std::optional<Bytes> bytes;
    try {
      bytes = readResource(value);
    } catch (...) {
      bytes.reset();  // an unreadable resource drops its image like a missing one
    }
    // A skipped image does not stop the scan, so later, smaller ones can still fit under the
    // total.
    if (!bytes || bytes->size() > kMdxMaxImageBytes || total + bytes->size() > kMdxMaxImageTotal) {
      continue;
    }
    total += bytes->size();
    // src is non-null here, because a missing src gives an empty value, which was dropped above.
    // The MIME type comes from the path, not the bytes.
    src->value = "data:" + mimeFor(value) + ";base64," + base64(*bytes);
    out += serialise(tag);
  }
  return out;
}

}  // namespace mirel::dict
