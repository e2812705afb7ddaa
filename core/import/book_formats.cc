/*
 * Maps file names and media types to the library's format codes and picker rules by
 * case-insensitive suffix matching over fixed tables, and trims or hides text for display. The
 * helpers endsWith and lastExtension do the matching. trimWhite, also used by the metadata
 * readers, strips ASCII white space and a few multi-byte UTF-8 spaces from both ends.
 */
#include "core/import/book_formats.h"

#include <algorithm>
#include <cctype>

#include "core/base/ascii.h"

namespace mirel::importer {
namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lastExtension(std::string_view lowerName) {
  auto dot = lowerName.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(lowerName.substr(dot + 1));
}

// Space, plus bytes 9 through 13 (tab to carriage return).
bool isJsWhite(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string trimWhite(std::string_view text) {
  // Also trims the UTF-8 no-break space and BOM, as a JavaScript trim would.
  auto isSpaceAt = [&](std::size_t i, bool back) -> std::size_t {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (!back) {
      if (isJsWhite(at(i))) return 1;
      if (i + 1 < text.size() && at(i) == 0xC2 && at(i + 1) == 0xA0) return 2;
      if (i + 2 < text.size() && at(i) == 0xEF && at(i + 1) == 0xBB && at(i + 2) == 0xBF) return 3;
      if (i + 2 < text.size() && at(i) == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;
      return 0;
    }
    if (isJsWhite(at(i))) return 1;
    if (i >= 1 && at(i - 1) == 0xC2 && at(i) == 0xA0) return 2;
    if (i >= 2 && at(i - 2) == 0xEF && at(i - 1) == 0xBB && at(i) == 0xBF) return 3;
    if (i >= 2 && at(i - 2) == 0xE3 && at(i - 1) == 0x80 && at(i) == 0x80) return 3;
    return 0;
  };
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    auto n = isSpaceAt(begin, false);
    if (!n) break;
    begin += n;
  }
  while (end > begin) {
    auto n = isSpaceAt(end - 1, true);
    // n > end - begin stops a backward match from reaching into bytes before begin.
    if (!n || n > end - begin) break;
    end -= n;
  }
  return std::string(text.substr(begin, end - begin));
}

bool hasAcceptedExtension(std::string_view name) {
  const std::string lower = asciiLower(name);
  std::string_view accept = BOOK_ACCEPT;
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    const std::string_view extension = accept.substr(0, comma);
    // lower.size() > extension.size() requires text before the dot, so ".txt" alone is refused. A
    // trailing slash, as in "dir.epub/", also fails the suffix test.
    if (!extension.empty() && lower.size() > extension.size() && endsWith(lower, extension)) {
      return true;
    }
    // Once no comma is left, accept becomes empty after the last item is tried, which ends the
    // loop.
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
  }
  return false;
}

std::optional<std::string> formatFromFilename(std::string_view name) {
  const std::string lower = asciiLower(name);
  // This is checked before the single extension, because lastExtension of "s.fb2.zip" is "zip".
  if (endsWith(lower, ".fb2.zip")) return "FBZ";
  const std::string ext = lastExtension(lower);
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"epub", "EPUB"}, {"mobi", "MOBI"}, {"azw", "AZW"}, {"azw3", "AZW3"}, {"fb2", "FB2"},
      {"fbz", "FBZ"},   {"cbz", "CBZ"},   {"pdf", "PDF"}, {"txt", "TXT"},   {"md", "MD"}};
  for (const auto& [extension, code] : kCodes) {
    if (ext == extension) return std::string(code);
  }
  return std::nullopt;
}

// FBZ is reopened under two extensions. Codes are compared exactly, and unknown ones fall back to
// "epub".
std::string reopenExtension(std::string_view format) {
  if (format == "FBZ") return "fb2.zip";
  static constexpr std::string_view kKnown[] = {"EPUB", "MOBI", "AZW", "AZW3", "FB2",
                                                "CBZ",  "PDF",  "TXT", "MD"};
  for (auto code : kKnown) {
    if (code == format) return asciiLower(code);
  }
  return "epub";
}

// Codes are compared exactly, so "pdf" is not fixed layout.
bool isFixedLayout(std::string_view format) {
  return std::find(FIXED_LAYOUT_FORMATS.begin(), FIXED_LAYOUT_FORMATS.end(), format) !=
         FIXED_LAYOUT_FORMATS.end();
}

std::string stripBookFileExtension(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {"epub", "pdf", "mobi",    "azw", "azw3",
                                                     "fb2",  "fbz", "cbz",     "cbr", "cb7",
                                                     "txt",  "md",  "markdown"};
  const std::string lower = asciiLower(name);
  // Only the first matching suffix is removed, once, so "x.pdf.pdf" keeps "x.pdf". The original
  // name is sliced, so its case survives.
  for (auto ext : kExtensions) {
    const std::string suffix = "." + std::string(ext);
    if (endsWith(lower, suffix)) return trimWhite(name.substr(0, name.size() - suffix.size()));
  }
  return trimWhite(name);
}

std::optional<std::string> archiveComicKind(std::string_view name) {
  const std::string ext = lastExtension(asciiLower(name));
  if (ext == "cbr" || ext == "cb7") return ext;
  return std::nullopt;
}

bool isAudioFile(std::string_view name, std::string_view type) {
  // rfind at position 0 tests for a prefix.
  if (asciiLower(type).rfind("audio/", 0) == 0) return true;
  const std::string lower = asciiLower(name);
  static constexpr std::string_view kEndings[] = {"mp3", "m4a",  "m4b",  "aac", "ogg",
                                                  "oga", "opus", "flac", "wav", "wave"};
  for (auto ending : kEndings) {
    if (endsWith(lower, ending)) return true;
  }
  return false;
}

bool looksLikeUrl(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isJsWhite(static_cast<unsigned char>(text[i]))) ++i;
  const std::string rest = asciiLower(text.substr(i));
  for (std::string_view prefix : {"http://", "https://", "www."}) {
    if (rest.rfind(prefix, 0) == 0 && rest.size() > prefix.size() &&
        !isJsWhite(static_cast<unsigned char>(rest[prefix.size()]))) {
      return true;
    }
  }
  return false;
}

std::string displayAuthor(std::string_view author) {
  return looksLikeUrl(author) ? std::string() : std::string(author);
}

std::string displayTitle(std::string_view title) { return stripBookFileExtension(title); }

}  // namespace mirel::importer
