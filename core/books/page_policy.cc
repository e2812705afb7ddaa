/*
 * Rewrites URLs found in a book's markup and stylesheets so each one either points into the book
 * under the reader's route, keeps a scheme allowed for its kind of load, or is refused.
 * cleanReference makes that decision for one URL. cleanSrcset splits an image candidate list and
 * rebuilds it from the candidates cleanReference keeps. StylesheetCleaner follows CSS tokenizing
 * rules to find every URL in a stylesheet and sends each one through cleanReference.
 * bookContentPolicy builds the Content-Security-Policy string whose script and image sources
 * follow the same two switches.
 */
#include "core/books/page_policy.h"

#include <vector>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/books/paths.h"

namespace mirel::books {
namespace {

bool oneOf(std::string_view value, std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    if (value == v) return true;
  }
  return false;
}

// The scheme of a URL that names one (lower-cased), "//" for a
// scheme-relative one, "" for a reference inside the book.
std::string schemeOf(const std::string& url) {
  // "//" is tested before isExternal so scheme-relative URLs get their own marker, which
  // cleanReference treats like http and https.
  if (url.starts_with("//")) return "//";
  if (!isExternal(url)) return "";
  return asciiLower(url.substr(0, url.find(':')));
}

}  // namespace

std::optional<std::string> cleanReference(std::string_view raw, LoadKind kind,
                                          const ReferenceContext& context) {
  std::string url = urlAsParsed(raw);
  // An empty reference or a fragment-only one such as "#note" is returned unchanged.
  if (url.empty() || url.front() == '#') return url;
  std::string scheme = schemeOf(url);
  if (scheme.empty()) {
    // A relative reference is resolved against basePath. It is refused when resolution fails;
    // otherwise it is rewritten under routeBase with its path percent-encoded and its fragment
    // kept.
    auto resolved = resolveHref(context.basePath, url);
    // The application's own routes are never a file of the book.
    if (!resolved || resolved->path == "__mirel" || resolved->path.starts_with("__mirel/")) {
      return std::nullopt;
    }
    return std::string(context.routeBase) + percentEncodePath(resolved->path) + resolved->fragment;
  }
  // Script schemes pass for every kind of load when allowScripts is set and are refused otherwise.
  if (scheme == "javascript" || scheme == "vbscript") {
    if (context.allowScripts) return url;
    return std::nullopt;
  }
  bool web = scheme == "http" || scheme == "https" || scheme == "//";
  // Navigation allows web, mailto and tel; images allow data URLs and, with allowRemoteImages, web
  // URLs; resources, which StylesheetCleaner uses for @import, refuse every external URL.
  switch (kind) {
    case LoadKind::kNavigation:
      if (web || scheme == "mailto" || scheme == "tel") return url;
      return std::nullopt;
    case LoadKind::kImage:
      if (scheme == "data" || (web && context.allowRemoteImages)) return url;
      return std::nullopt;
    case LoadKind::kResource:
      return std::nullopt;
  }
  // Reached only for a LoadKind value outside the three cases.
  return std::nullopt;
}

std::optional<std::string> cleanSrcset(std::string_view srcset, const ReferenceContext& context) {
  // The candidate list as the HTML parser splits it: a URL runs to white
  // space (trailing commas end the candidate), its descriptors to the next
  // comma outside parentheses.
  std::string out;
  std::size_t i = 0;
  const std::size_t n = srcset.size();
  while (true) {
    while (i < n && (isAsciiWhitespace(srcset[i], kHtmlWhitespace) || srcset[i] == ',')) ++i;
    if (i >= n) break;
    std::size_t start = i;
    while (i < n && !isAsciiWhitespace(srcset[i], kHtmlWhitespace)) ++i;
    std::string_view url = srcset.substr(start, i - start);
    std::string_view descriptors;
    // A URL ending in commas ends its candidate there with no descriptors, as in "a.png, b.png".
    // Otherwise descriptors run to the next comma, and a comma inside parentheses does not count.
    if (url.ends_with(',')) {
      while (url.ends_with(',')) url.remove_suffix(1);
    } else {
      while (i < n && isAsciiWhitespace(srcset[i], kHtmlWhitespace)) ++i;
      std::size_t from = i;
      bool inParens = false;
      while (i < n && (inParens || srcset[i] != ',')) {
        if (srcset[i] == '(') inParens = true;
        if (srcset[i] == ')') inParens = false;
        ++i;
      }
      descriptors = srcset.substr(from, i - from);
      while (!descriptors.empty() && isAsciiWhitespace(descriptors.back(), kHtmlWhitespace))
        descriptors.remove_suffix(1);
    }
    auto cleaned = cleanReference(url, LoadKind::kImage, context);
    if (!cleaned || cleaned->empty()) continue;
    if (!out.empty()) out += ", ";
    out += *cleaned;
    if (!descriptors.empty()) {
      out += ' ';
      out += descriptors;
    }
  }
  // With no candidate left, the whole attribute is refused.
  if (out.empty()) return std::nullopt;
  return out;
}

namespace {

// Reads CSS with the tokenizer's rules wherever they decide what is a URL
// (comments, strings, escapes, url tokens, function names) and copies
// everything else byte for byte.
class StylesheetCleaner {
 public:
  StylesheetCleaner(std::string_view css, const ReferenceContext& context)
      : css_(css), context_(context) {}

  // A single pass: comments are copied whole, an unclosed one to the end. Strings are rewritten
  // only after @import or directly inside a URL-taking function, and identifiers go to identLike.
  // Other characters are copied while tracking parentheses and the end of an @import rule. Call it
  // once, since it moves out_ away.
  std::string run() {
    out_.reserve(css_.size());
    while (i_ < css_.size()) {
      char c = css_[i_];
      if (c == '/' && at(i_ + 1) == '*') {
        std::size_t end = css_.find("*/", i_ + 2);
        end = end == std::string_view::npos ? css_.size() : end + 2;
        out_.append(css_.substr(i_, end - i_));
        i_ = end;
      } else if (c == '"' || c == '\'') {
        std::size_t start = i_;
        std::string value = consumeString();
        // parens_.back() is true only when the innermost open parenthesis belongs to a function
        // such as url( or image-set(, so a string inside plain parentheses or another function is
        // copied as written.
        if (importPending_ || (!parens_.empty() && parens_.back())) {
          appendUrlString(value);
        } else {
          out_.append(css_.substr(start, i_ - start));
        }
      } else if (c == '@' && startsIdent(i_ + 1)) {
        std::size_t start = i_++;
        std::string name = asciiLower(consumeIdent());
        // The at-rule name is compared after escapes are decoded and lower-cased; the URL that
        // follows @import is then loaded as a resource.
        if (name == "import") importPending_ = true;
        out_.append(css_.substr(start, i_ - start));
      } else if (startsIdent(i_)) {
        identLike();
      } else {
        if (c == '(') parens_.push_back(false);
        if (c == ')' && !parens_.empty()) parens_.pop_back();
        // ";", "{" or "}" ends the @import rule, so later strings are no longer taken as its URL.
        if (c == ';' || c == '{' || c == '}') importPending_ = false;
        out_ += c;
        ++i_;
      }
    }
    return std::move(out_);
  }

 private:
  // at returns a NUL past the end, so lookahead needs no separate bounds check.
  char at(std::size_t pos) const { return pos < css_.size() ? css_[pos] : '\0'; }
  bool atEnd(std::size_t pos) const { return pos >= css_.size(); }

  static bool newline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
  static bool hexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  // Bytes of 0x80 and above start names, so UTF-8 text stays inside identifiers.
  static bool nameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

  // A backslash starts an escape unless a line break follows it; one at the very end still counts.
  bool validEscape(std::size_t pos) const {
    return at(pos) == '\\' && (atEnd(pos + 1) || !newline(css_[pos + 1]));
  }

  // A digit never starts a name. "-" starts one only before another "-", a name start or a valid
  // escape.
  bool startsIdent(std::size_t pos) const {
    if (atEnd(pos)) return false;
    char c = css_[pos];
    if (c == '-') {
      char next = at(pos + 1);
      return next == '-' || (!atEnd(pos + 1) && nameStart(next)) || validEscape(pos + 1);
    }
    return nameStart(c) || validEscape(pos);
  }

  // After a backslash that starts a valid escape: appends what it stands for.
  void consumeEscape(std::string& into) {
    ++i_;  // the backslash
    if (atEnd(i_)) {
      appendUtf8(into, U'\uFFFD');
      return;
    }
    if (!hexDigit(css_[i_])) {
      into += css_[i_++];
      return;
    }
    // Up to six hex digits form a code point, and one following white space ends the escape, with
    // CR LF taken as one. So "\41 x" gives "A" followed by "x". A non-hex character after the
    // backslash stands for itself.
    char32_t value = 0;
    for (int k = 0; k < 6 && hexDigit(at(i_)); ++k, ++i_) {
      char h = css_[i_];
      value = value * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : asciiLower(h) - 'a' + 10);
    }
    if (at(i_) == '\r' && at(i_ + 1) == '\n') {
      i_ += 2;
    } else if (!atEnd(i_) && isAsciiWhitespace(css_[i_], kHtmlWhitespace)) {
      ++i_;
    }
    // Zero, surrogates and values above 0x10FFFF become U+FFFD, the replacement character.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = U'\uFFFD';
    appendUtf8(into, value);
  }

  // Names come back decoded, so an escaped spelling of url or import compares equal to the plain
  // one while the output keeps the original bytes.
  std::string consumeIdent() {
    std::string name;
    while (!atEnd(i_)) {
      if (nameChar(css_[i_])) {
        name += css_[i_++];
      } else if (validEscape(i_)) {
        consumeEscape(name);
      } else {
        break;
      }
    }
    return name;
  }

  // At a quote: the string's value; i_ ends after the closing quote, or
  // before the line break that ends an unterminated string.
  std::string consumeString() {
    char quote = css_[i_++];
    std::string value;
    while (!atEnd(i_)) {
      char c = css_[i_];
      if (c == quote) {
        ++i_;
        break;
      }
      // A line break ends an unterminated string without being consumed, and the main loop then
      // copies it.
      if (newline(c)) break;
      // A backslash before a line break continues the string and adds nothing; one at the very end
      // is dropped.
      if (c == '\\') {
        if (atEnd(i_ + 1)) {
          ++i_;
        } else if (css_[i_ + 1] == '\r' && at(i_ + 2) == '\n') {
          i_ += 3;
        } else if (newline(css_[i_ + 1])) {
          i_ += 2;
        } else {
          consumeEscape(value);
        }
        continue;
      }
      value += c;
      ++i_;
    }
    return value;
  }

  void identLike() {
    std::size_t start = i_;
    std::string name = asciiLower(consumeIdent());
    // Without a following "(" the identifier is copied as written.
    if (at(i_) != '(') {
      out_.append(css_.substr(start, i_ - start));
      return;
    }
    // Only url( followed by something other than a quote is an unquoted URL token; url("...") is
    // handled below as a function.
    if (name == "url") {
      std::size_t j = i_ + 1;
      while (!atEnd(j) && isAsciiWhitespace(css_[j], kHtmlWhitespace)) ++j;
      if (at(j) != '"' && at(j) != '\'') {
        i_ = j;
        unquotedUrl();
        return;
      }
    }
    // url("…") is a function whose string is the URL.
    bool urlStrings = oneOf(name, {"url", "image-set", "-webkit-image-set", "image",
                                   "-webkit-image", "src", "cross-fade", "-webkit-cross-fade"});
    // The entry pushed on parens_ says whether strings directly inside this function are URLs; the
    // matching ")" pops it in run.
    parens_.push_back(urlStrings);
    ++i_;
    out_.append(css_.substr(start, i_ - start));
  }

  // After "url(" and its white space, the URL written without quotes.
  void unquotedUrl() {
    std::string value;
    bool bad = false;
    // The value ends at ")", or at white space that runs to ")" or the end. Other white space, a
    // quote, "(", a control character or an invalid backslash makes the token bad.
    while (!atEnd(i_)) {
      char c = css_[i_];
      unsigned char u = static_cast<unsigned char>(c);
      if (c == ')') {
        ++i_;
        break;
      }
      if (isAsciiWhitespace(c, kHtmlWhitespace)) {
        while (!atEnd(i_) && isAsciiWhitespace(css_[i_], kHtmlWhitespace)) ++i_;
        if (atEnd(i_) || css_[i_] == ')') {
          if (!atEnd(i_)) ++i_;
          break;
        }
        bad = true;
        break;
      }
      if (c == '"' || c == '\'' || c == '(' || u < 0x09 || u == 0x0B || (u >= 0x0E && u < 0x20) ||
          u == 0x7F) {
        bad = true;
        break;
      }
      if (c == '\\') {
        if (!validEscape(i_)) {
          bad = true;
          break;
        }
        consumeEscape(value);
        continue;
      }
      value += c;
      ++i_;
    }
    if (bad) {
      // The rest up to ")" is what the browser skips as a broken url token.
      while (!atEnd(i_) && css_[i_] != ')') {
        if (validEscape(i_)) {
          std::string ignored;
          consumeEscape(ignored);
        } else {
          ++i_;
        }
      }
      // A bad token is replaced by none, so none of its text reaches the output.
      if (!atEnd(i_)) ++i_;
      out_ += "none";
      importPending_ = false;
      return;
    }
    // Loaded as a resource after @import, otherwise as an image. A refused URL becomes none, and
    // an allowed one is written back quoted inside url().
    auto cleaned = cleanReference(value, kind(), context_);
    importPending_ = false;
    if (!cleaned) {
      out_ += "none";
      return;
    }
    out_ += "url(";
    appendQuoted(*cleaned);
    out_ += ')';
  }

  void appendUrlString(const std::string& value) {
    auto cleaned = cleanReference(value, kind(), context_);
    importPending_ = false;
    // A refused string URL is replaced by the quoted text about:invalid.
    appendQuoted(cleaned ? *cleaned : std::string("about:invalid"));
  }

  // An @import target counts as a resource, which cleanReference allows only inside the book;
  // every other URL counts as an image.
  LoadKind kind() const { return importPending_ ? LoadKind::kResource : LoadKind::kImage; }

  void appendQuoted(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (char c : value) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (u < 0x20 || u == 0x7F) {
        out_ += '\\';
        if (u >= 16) out_ += kHex[u >> 4];
        out_ += kHex[u & 15];
        out_ += ' ';
      } else {
        out_ += c;
      }
    }
    out_ += '"';
  }

  std::string_view css_;
  // Held by reference, so the context must outlive the cleaner; cleanStylesheet uses it within one
  // call.
  const ReferenceContext& context_;
  std::size_t i_ = 0;
  std::string out_;
  std::vector<bool> parens_;  // per open parenthesis: whether its strings are URLs
  // Set by @import, cleared at the first URL after it or at the end of the rule.
  bool importPending_ = false;
};

}  // namespace

std::string cleanStylesheet(std::string_view css, const ReferenceContext& context) {
  return StylesheetCleaner(css, context).run();
}

// Builds a Content-Security-Policy string whose script and image sources vary. Scripts are 'none'
// unless allowScripts is set, and http: and https: images are added only with allowRemoteImages.
std::string bookContentPolicy(bool allowScripts, bool allowRemoteImages) {
  std::string policy = "default-src 'self'; script-src ";
  policy += allowScripts ? "'self' 'unsafe-inline'" : "'none'";
  policy += "; object-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:";
  if (allowRemoteImages) policy += " http: https:";
  policy +=
      "; font-src 'self' data:; media-src 'self'; frame-src 'self'; connect-src 'none'; "
      "form-action 'none'; base-uri 'none'";
  return policy;
}

}  // namespace mirel::books
