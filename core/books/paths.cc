/*
 * Resolves and codes paths inside a book and guesses media types. resolveHref does the main work:
 * it uses isExternal to reject scheme and "//" references, splits off fragment and query, and
 * joins the rest onto the base document's folder or the book root. It then percent-decodes the
 * result and folds "." and ".." segments, refusing any climb above the root. mediaTypeFor trusts
 * the extension first and reads leading bytes only when the extension is unknown.
 */
#include "core/books/paths.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"

namespace mirel::books {
namespace {}  // namespace

// A scheme is a letter followed by letters, digits, "+", "-" or "." up to the first ":".
// "mailto:a" gives true at the colon, "../x" is false at once, "a b:c" is false at the space, and
// ":x" is false because the colon comes first. "C:/x" counts as external.
bool isExternal(std::string_view href) {
  if (href.starts_with("//")) return true;
  for (std::size_t i = 0; i < href.size(); ++i) {
    char c = href[i];
    if (c == ':') return i > 0;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) {
      return false;
    }
    if (i == 0 && !std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return false;
}

// "%XY" is decoded only when both following characters read as hex digits; anything else,
// including a "%" too near the end, is copied as is. Example: "a%20b%zz" gives "a b%zz".
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexDigitValue(text[i + 1]);
      int lo = hexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string percentEncodePath(std::string_view path) { return percentEncode(path, "/"); }

// The trailing slash is kept so a relative reference can be appended directly:
// "OEBPS/text/c.xhtml" gives "OEBPS/text/". A path without "/" gives "".
std::string directoryOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::optional<ResolvedHref> resolveHref(std::string_view base, std::string_view href) {
  if (isExternal(href)) return std::nullopt;
  ResolvedHref result;
  // The fragment is cut first, so a "?" inside it stays part of the fragment. The query is then
  // discarded and never reaches the result.
  std::size_t hash = href.find('#');
  if (hash != std::string_view::npos) {
    result.fragment = std::string(href.substr(hash));
    href = href.substr(0, hash);
  }
  std::size_t query = href.find('?');
  if (query != std::string_view::npos) href = href.substr(0, query);
  std::string joined;
  // An empty path, as in "#n1", names the base document itself. A leading "/" starts from the
  // book's root, not the base's folder.
  if (href.empty()) {
    joined = std::string(base);
  } else if (href.front() == '/') {
    joined = std::string(href.substr(1));
  } else {
    joined = directoryOf(base) + std::string(href);
  }
  // Decoding comes after the join and before splitting, so "%2F" acts as a separator and "%2E%2E"
  // as "..", and both are held to the same above-the-root rule.
  joined = percentDecode(joined);
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The "<=" gives the last, possibly empty, segment its turn. Empty segments and "." are skipped,
  // and ".." pops one; a ".." with nothing left to pop means the reference leaves the book.
  // Example: "OEBPS/text/../images/a b.png" folds to "OEBPS/images/a b.png".
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Segments are rejoined with single slashes, so the path never starts or ends with "/". A
  // reference that folds to nothing, such as "OEBPS/..", gives an empty path.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result.path += '/';
    result.path += parts[i];
  }
  return result;
}

std::string mediaTypeEssence(std::string_view type) {
  // The cut at the first ";" comes before trimming, so ";charset=utf-8" gives "". With no ";",
  // find returns npos and the whole string stays.
  type = type.substr(0, type.find(';'));
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!type.empty() && blank(type.front())) type.remove_prefix(1);
  while (!type.empty() && blank(type.back())) type.remove_suffix(1);
  return asciiLower(type);
}

std::string mediaTypeFor(std::string_view path, std::span<const std::uint8_t> bytes) {
  std::string name = asciiLower(path);
  std::size_t dot = name.rfind('.');
  // The extension is whatever follows the last "." anywhere in the lower-cased path. With no dot
  // it is "", and only the signature can decide.
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  static const std::pair<const char*, const char*> kTypes[] = {
      {"xhtml", "application/xhtml+xml"},
      {"xht", "application/xhtml+xml"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},
      {"avif", "image/avif"},
      {"jxl", "image/jxl"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"mp4", "video/mp4"},
      {"ogg", "audio/ogg"},
      {"smil", "application/smil+xml"},
      {"ncx", "application/x-dtbncx+xml"},
      {"opf", "application/oebps-package+xml"},
      {"xml", "application/xml"},
      {"txt", "text/plain"},
      {"js", "text/javascript"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  // True when the bytes begin with every byte of sig, compared as unsigned values so high bytes
  // match. Input shorter than the signature never matches.
  auto starts = [&](std::string_view sig) {
    return bytes.size() >= sig.size() &&
           std::equal(sig.begin(), sig.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  // Signatures are read only when the extension matched nothing in the table.
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG")) return "image/png";
  if (starts("GIF8")) return "image/gif";
  // The size check comes first because bytes 8 to 11 are indexed directly; "RIFF" alone is not
  // enough for WebP.
  if (bytes.size() >= 12 && starts("RIFF") && bytes[8] == 'W' && bytes[9] == 'E' &&
      bytes[10] == 'B' && bytes[11] == 'P') {
    return "image/webp";
  }
  if (starts("BM")) return "image/bmp";
  // An unknown extension with no matching signature gives "".
  return "";
}

}  // namespace mirel::books
