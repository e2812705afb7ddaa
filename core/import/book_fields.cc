/*
 * Turns book metadata into the library record's JSON fields from three sources: a parsed
 * BookMetadata, an OPDS entry in JSON form, and a ComicInfo.xml inside a ZIP. The put helpers
 * write a key only when its value is present, so each object holds just the fields that were
 * found. readComicInfo finds the XML entry and scans it as lower-cased text with tagText, which
 * decodes references through decodeEntities and keeps CDATA as it is. The result is a BookMetadata
 * that overlayMetadata can lay over another.
 */
#include "core/import/book_fields.h"

#include <cmath>
#include <string_view>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/books/archive.h"
#include "core/books/reader_util.h"
#include "core/import/book_formats.h"
#include "core/import/date_parse.h"

namespace mirel::importer {
namespace {

using nlohmann::json;

void putText(json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

// The series is written twice: groupName keeps the text as given and groupId is trimmed and
// ASCII-lower-cased. So "  The Series " gives groupId "the series", and names differing only in
// spacing or case share a group.
void putSeries(json& out, const std::string& name) {
  if (name.empty()) return;
  out["groupName"] = name;
  out["groupId"] = asciiLower(trimWhite(name));
}

// A date that parseDateToEpochMs rejects, such as "sometime", adds no publishedAt key at all.
void putDate(json& out, const std::string& text) {
  if (auto ms = parseDateToEpochMs(text)) out["publishedAt"] = *ms;
}

// A missing key or a non-string value gives an empty string, which putText then drops, so a number
// under "summary" is ignored.
std::string textField(const json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// NUL, values past the Unicode maximum and the surrogate range cannot be valid UTF-8, so each
// becomes U+FFFD; "&#0;" therefore yields the replacement character.
void appendSafeUtf8(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  appendUtf8(out, static_cast<char32_t>(cp));
}

// Decodes only the five predefined references and decimal or hexadecimal numeric ones. Anything
// else, such as a DTD-declared "&a;", is copied unchanged, so no declared entity can expand.
std::string decodeEntities(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto semi = text.find(';', i);
    // Text longer than 12 bytes from "&" to ";" is treated as literal, which also bounds the digit
    // parsing below.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [entity, c] : kNamed) {
      if (name == entity) {
        out += c;
        done = true;
      }
    }
    // "#" alone is not a reference, and "#x" with no digits leaves digits empty, which fails
    // valid.
    if (!done && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      // With at most 8 digits, cp fits in 32 bits, and appendSafeUtf8 then replaces anything out
      // of range. Example: "#x69" gives digits "69", and cp = 6*16 + 9 = 105.
      bool valid = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        int v = -1;
        if (c >= '0' && c <= '9')
          v = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          v = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          v = c - 'A' + 10;
        if (v < 0)
          valid = false;
        else
          cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      if (valid) {
        appendSafeUtf8(out, cp);
        done = true;
      }
    }
    // On success scanning resumes after the semicolon. On failure only the "&" is emitted and the
    // rest of the reference follows as plain text.
    if (done) {
      i = semi;
    } else {
      out += '&';
    }
  }
  return out;
}

// The text of the first <tag> … </tag> (tag name matched case-insensitively).
std::string tagText(const std::string& xml, const std::string& lowerXml, std::string_view tag) {
  // Searching runs on lowerXml, which must be asciiLower(xml) of the same length, so offsets found
  // there index xml directly and the content keeps its case.
  const std::string open = "<" + asciiLower(tag);
  std::size_t at = 0;
  while ((at = lowerXml.find(open, at)) != std::string::npos) {
    const std::size_t after = at + open.size();
    if (after >= lowerXml.size()) return {};
    const char next = lowerXml[after];
    // The byte after the name must end it, so a search for "<title" passes over "<titlesort>" and
    // continues after that match.
    if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r' && next != '/') {
      at = after;
      continue;
    }
    const auto close = lowerXml.find('>', after);
    if (close == std::string::npos) return {};
    // A self-closing element gives empty text and ends the search instead of trying a later
    // element of the same name.
    if (lowerXml[close - 1] == '/') return {};  // <Tag/>
    const auto end = lowerXml.find("</" + asciiLower(tag), close);
    if (end == std::string::npos) return {};
    std::string_view inner(xml.data() + close + 1, end - close - 1);
    std::string text;
    // CDATA sections are kept verbatim; the rest has its references decoded.
    std::size_t pos = 0;
    while (pos < inner.size()) {
      const auto cdata = inner.find("<![CDATA[", pos);
      if (cdata == std::string_view::npos) {
        text += decodeEntities(inner.substr(pos));
        break;
      }
      text += decodeEntities(inner.substr(pos, cdata - pos));
      // An unterminated CDATA section keeps everything up to the closing tag as raw text.
      const auto cdataEnd = inner.find("]]>", cdata + 9);
      if (cdataEnd == std::string_view::npos) {
        text += inner.substr(cdata + 9);
        break;
      }
      text += inner.substr(cdata + 9, cdataEnd - cdata - 9);
      pos = cdataEnd + 3;
    }
    // Files declare UTF-8 but may hold any bytes; the fields end up in JSON.
    return books::toValidUtf8(trimWhite(text));
  }
  return {};
}

bool allDigits(const std::string& s, std::size_t minLen, std::size_t maxLen) {
  return s.size() >= minLen && s.size() <= maxLen &&
         s.find_first_not_of("0123456789") == std::string::npos;
}

// A number counts only when stod consumes everything but trailing white space and the result is
// finite. So "3" gives 3.0, while "x", "3a" and "inf" give nothing, and stod's exceptions are
// swallowed.
std::optional<double> numberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    double v = std::stod(text, &used);
    if (trimWhite(text.substr(used)).empty() && std::isfinite(v)) return v;
  } catch (...) {
  }
  return std::nullopt;
}

std::string pad2(const std::string& digits) { return digits.size() == 1 ? "0" + digits : digits; }

}  // namespace

// The title and subtitle are not copied into these fields.
json bookMetaFields(const books::BookMetadata& m) {
  json out = json::object();
  putText(out, "titleSort", m.titleSort);
  putText(out, "author", m.author);
  putText(out, "authorSort", m.authorSort);
  putText(out, "translator", m.translator);
  putText(out, "illustrator", m.illustrator);
  putText(out, "narrator", m.narrator);
  putText(out, "primaryLanguage", m.language);
  putText(out, "publisher", m.publisher);
  putText(out, "description", m.description);
  putText(out, "identifier", m.identifier);
  if (!m.subjects.empty()) out["tags"] = m.subjects;
  putSeries(out, m.seriesName);
  if (m.seriesIndex && std::isfinite(*m.seriesIndex)) out["seriesIndex"] = *m.seriesIndex;
  putDate(out, m.publishedDate);
  return out;
}

// Anything but an object gives an empty object. The OPDS keys summary and published map to
// description and publishedAt.
json opdsBookFields(const json& entry) {
  json out = json::object();
  if (!entry.is_object()) return out;
  putText(out, "publisher", textField(entry, "publisher"));
  putText(out, "description", textField(entry, "summary"));
  // Non-string subjects are dropped one by one, so {"a", 1, "b"} gives ["a","b"], and a list with
  // no strings adds no tags key.
  if (auto it = entry.find("subjects"); it != entry.end() && it->is_array() && !it->empty()) {
    json tags = json::array();
    for (const auto& s : *it) {
      if (s.is_string()) tags.push_back(s);
    }
    if (!tags.empty()) out["tags"] = tags;
  }
  putSeries(out, textField(entry, "seriesName"));
  if (auto it = entry.find("seriesIndex"); it != entry.end() && it->is_number()) {
    const double v = it->get<double>();
    if (std::isfinite(v)) out["seriesIndex"] = v;
  }
  putDate(out, textField(entry, "published"));
  return out;
}

// The "PK" and four-byte check turns away other files, such as a PDF, before any archive parsing.
// Any exception from opening or reading the archive also gives nothing.
std::optional<books::BookMetadata> readComicInfo(std::span<const std::uint8_t> file) {
  if (file.size() < 4 || file[0] != 'P' || file[1] != 'K') return std::nullopt;
  Bytes xmlBytes;
  try {
    auto zip = books::ZipArchive::open(std::make_shared<const Bytes>(file.begin(), file.end()));
    const books::ZipEntry* found = nullptr;
    // Only the base name is compared, in any case, so "Vol 1/ComicInfo.xml" matches; the first
    // match in the archive's listing wins.
    for (const auto& entry : zip->entries()) {
      const auto slash = entry.name.rfind('/');
      const std::string base =
          slash == std::string::npos ? entry.name : entry.name.substr(slash + 1);
      if (asciiLower(base) == "comicinfo.xml") {
        found = &entry;
        break;
      }
    }
    // A metadata file has no reason to be large; a huge one is not read.
    if (!found || found->size > (4u << 20)) return std::nullopt;
    auto read = zip->read(found->name);
    if (!read) return std::nullopt;
    xmlBytes = std::move(*read);
  } catch (...) {
    return std::nullopt;
  }
  const std::string xml(xmlBytes.begin(), xmlBytes.end());
  const std::string lower = asciiLower(xml);
  auto tag = [&](std::string_view name) { return tagText(xml, lower, name); };

  books::BookMetadata m;
  bool any = false;
  // any records whether at least one field was filled. Empty values neither overwrite a field nor
  // count.
  auto set = [&](std::string& field, std::string value) {
    if (value.empty()) return;
    field = std::move(value);
    any = true;
  };
  set(m.title, tag("Title"));
  set(m.seriesName, tag("Series"));
  if (auto n = numberOf(tag("Number"))) {
    m.seriesIndex = *n;
    any = true;
  }
  // Penciller is tried only when Writer is empty. A URL-like Writer is dropped without falling
  // back to Penciller.
  std::string author = tag("Writer");
  if (author.empty()) author = tag("Penciller");
  if (!looksLikeUrl(author)) set(m.author, author);
  set(m.publisher, tag("Publisher"));
  set(m.description, tag("Summary"));
  set(m.language, tag("LanguageISO"));
  const std::string genre = tag("Genre");
  std::size_t start = 0;
  // Splits on commas, trims each item and skips empty ones. start <= size lets the item after the
  // last comma be read, and start then becomes size + 1, which ends the loop.
  while (!genre.empty() && start <= genre.size()) {
    auto comma = genre.find(',', start);
    if (comma == std::string::npos) comma = genre.size();
    std::string item = trimWhite(std::string_view(genre).substr(start, comma - start));
    if (!item.empty()) m.subjects.push_back(item);
    start = comma + 1;
  }
  if (!m.subjects.empty()) any = true;
  const std::string year = tag("Year");
  // The month is used only after a valid year, and the day only after a valid month. So Year 2020
  // with Day 7 gives "2020", and Year 999, Month 12, Day 7 gives "999-12-07".
  if (allDigits(year, 1, 4)) {
    std::string date = year;
    const std::string month = tag("Month");
    if (allDigits(month, 1, 2)) {
      date += "-" + pad2(month);
      const std::string day = tag("Day");
      if (allDigits(day, 1, 2)) date += "-" + pad2(day);
    }
    set(m.publishedDate, date);
  }
  std::string identifier = tag("GTIN");
  if (identifier.empty()) identifier = tag("Web");
  set(m.identifier, identifier);
  // With no field found, nothing is returned, so a blank Title alone gives no metadata.
  if (!any) return std::nullopt;
  return m;
}

// base is taken by value, so the caller's copy is untouched. subjects are replaced as a whole
// list, and seriesIndex is replaced whenever it is set, even to 0.
books::BookMetadata overlayMetadata(books::BookMetadata base, const books::BookMetadata& over) {
  auto lay = [](std::string& to, const std::string& from) {
    if (!from.empty()) to = from;
  };
  lay(base.title, over.title);
  lay(base.subtitle, over.subtitle);
  lay(base.titleSort, over.titleSort);
  lay(base.author, over.author);
  lay(base.authorSort, over.authorSort);
  lay(base.translator, over.translator);
  lay(base.illustrator, over.illustrator);
  lay(base.narrator, over.narrator);
  lay(base.publisher, over.publisher);
  lay(base.language, over.language);
  lay(base.publishedDate, over.publishedDate);
  if (!over.subjects.empty()) base.subjects = over.subjects;
  lay(base.description, over.description);
  lay(base.identifier, over.identifier);
  lay(base.seriesName, over.seriesName);
  if (over.seriesIndex) base.seriesIndex = over.seriesIndex;
  return base;
}

}  // namespace mirel::importer
