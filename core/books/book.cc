/*
 * Picks a reader for a stored file and turns its results into JSON and library records. makeBook
 * checks, in a fixed order, for a ZIP signature, PDF and MOBI magic, and FictionBook XML. Inside a
 * ZIP it uses the name and type hints first and falls back to the entries the archive holds. The
 * toJson overloads build the reader-engine and metadata JSON, each ending with a pass that makes
 * every string valid UTF-8. normalizeMetadata flattens RawMetadata into one-value fields, and the
 * BookMetadata toJson writes only the fields that are set.
 */
#include "core/books/book.h"

#include <cmath>
#include <cstring>

#include "core/base/ascii.h"
#include "core/books/archive.h"
#include "core/books/paths.h"
#include "core/books/reader_util.h"

namespace mirel::books {
namespace {

// JSON texts must be UTF-8; paths and names from archives need not be.
void makeTextsValid(nlohmann::json& value) {
  // Descends arrays and objects and rewrites string values only; a string is reassigned only when
  // the conversion changed it.
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::string valid = toValidUtf8(text);
    if (valid != text) value = valid;
  } else if (value.is_structured()) {
    for (auto& item : value) makeTextsValid(item);
  }
}

// An empty value leaves the key out altogether, which is how empty texts disappear from the
// metadata JSON.
void putText(nlohmann::json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

nlohmann::json contributorsJson(const std::vector<Contributor>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const Contributor& c : list) {
    // "name" is always written, even when empty; "role" is an array of the relator codes.
    nlohmann::json item = {{"name", c.name}};
    if (!c.sortAs.empty()) item["sortAs"] = c.sortAs;
    if (!c.roles.empty()) item["role"] = c.roles;
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::json tocJson(const std::vector<TocItem>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const TocItem& item : items) {
    nlohmann::json entry = {{"label", item.label}, {"href", item.href}};
    if (!item.subitems.empty()) entry["subitems"] = tocJson(item.subitems);
    out.push_back(std::move(entry));
  }
  return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only the first 4096 bytes are searched, and the match is case-sensitive, so a root element
// behind a longer prolog is not seen.
bool looksLikeFb2(std::span<const std::uint8_t> bytes) {
  std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                        std::min<std::size_t>(bytes.size(), 4096));
  return head.find("<FictionBook") != std::string_view::npos;
}

std::string joinNames(const std::vector<Contributor>& list) {
  std::string out;
  for (const Contributor& c : list) {
    // Empty names are skipped so no ", , " appears: ["A", "", "B"] gives "A, B".
    if (c.name.empty()) continue;
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

std::string joinTexts(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) {
    if (s.empty()) continue;
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

std::optional<std::size_t> Book::sectionIndexOf(std::string_view href) const {
  // Everything from the first '#' is dropped, so "OEBPS/ch1.xhtml#p3" matches the section
  // "OEBPS/ch1.xhtml". The search is linear and returns the first exact match.
  std::size_t hash = href.find('#');
  if (hash != std::string_view::npos) href = href.substr(0, hash);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].href == href) return i;
  }
  return std::nullopt;
}

nlohmann::json toJson(const RawMetadata& m) {
  nlohmann::json out = nlohmann::json::object();
  putText(out, "title", m.title);
  putText(out, "subtitle", m.subtitle);
  putText(out, "sortAs", m.titleSortAs);
  if (!m.authors.empty()) out["author"] = contributorsJson(m.authors);
  if (!m.translators.empty()) out["translator"] = contributorsJson(m.translators);
  if (!m.illustrators.empty()) out["illustrator"] = contributorsJson(m.illustrators);
  if (!m.narrators.empty()) out["narrator"] = contributorsJson(m.narrators);
  if (!m.contributors.empty()) out["contributor"] = contributorsJson(m.contributors);
  if (!m.publishers.empty()) out["publisher"] = m.publishers;
  if (!m.languages.empty()) out["language"] = m.languages;
  putText(out, "published", m.published);
  putText(out, "modified", m.modified);
  if (!m.subjects.empty()) out["subject"] = m.subjects;
  putText(out, "description", m.description);
  putText(out, "identifier", m.identifier);
  if (!m.altIdentifiers.empty()) {
    nlohmann::json ids = nlohmann::json::array();
    for (const AltIdentifier& id : m.altIdentifiers) {
      ids.push_back({{"scheme", id.scheme}, {"value", id.value}});
    }
    out["altIdentifier"] = std::move(ids);
  }
  if (!m.series.empty()) {
    nlohmann::json series = nlohmann::json::array();
    for (const SeriesEntry& s : m.series) {
      // The position stays the string as written ("2.5"); only normalizeMetadata turns it into a
      // number.
      series.push_back({{"name", s.name}, {"position", s.position}});
    }
    out["belongsTo"] = {{"series", std::move(series)}};
  }
  putText(out, "rights", m.rights);
  putText(out, "source", m.source);
  makeTextsValid(out);
  return out;
}

nlohmann::json toJson(const Book& book) {
  nlohmann::json sections = nlohmann::json::array();
  for (const Section& s : book.sections) {
    nlohmann::json item = {{"id", s.id},
                           {"href", s.href},
                           {"mediaType", s.mediaType},
                           {"size", s.size},
                           {"linear", s.linear ? "yes" : "no"},
                           {"cfi", s.cfi}};
    // Unlike metadata, section keys are always present; an empty overlay path becomes JSON null
    // rather than being left out.
    item["mediaOverlay"] =
        s.mediaOverlay.empty() ? nlohmann::json(nullptr) : nlohmann::json(s.mediaOverlay);
    item["properties"] = s.properties;
    sections.push_back(std::move(item));
  }
  nlohmann::json landmarks = nlohmann::json::array();
  for (const Landmark& l : book.landmarks) {
    landmarks.push_back({{"label", l.label}, {"href", l.href}, {"type", l.type}});
  }
  nlohmann::json out = {
      {"format", book.format},
      {"metadata", toJson(book.metadata)},
      {"sections", std::move(sections)},
      {"toc", tocJson(book.toc)},
      {"pageList", tocJson(book.pageList)},
      {"landmarks", std::move(landmarks)},
      {"rendition",
       {{"layout", book.rendition.layout},
        {"spread", book.rendition.spread},
        {"orientation", book.rendition.orientation}}},
      {"dir", book.dir},
      {"cover", book.coverHref.empty() ? nlohmann::json(nullptr) : nlohmann::json(book.coverHref)},
      {"media",
       {{"duration", book.media.duration},
        {"narrator", book.media.narrator},
        {"activeClass", book.media.activeClass},
        {"playbackActiveClass", book.media.playbackActiveClass}}},
      {"fixedLayout", book.isFixedLayout()}};
  makeTextsValid(out);
  return out;
}

Error notFoundError() { return Error(kBookNotFound, "File not found"); }
Error unsupportedTypeError() { return Error(kUnsupportedType, "File type not supported"); }

// An empty input is "not found", not unsupported. The ZIP signature is tested first, so a ZIP
// named ".fb2" still takes the ZIP branch. Name hints are compared lowercased (".CBZ" matches),
// while makeComicBook receives the name unchanged.
OpenedBook makeBook(std::span<const std::uint8_t> bytes, const MakeBookOptions& options) {
  if (bytes.empty()) throw notFoundError();
  std::string name = asciiLower(options.name);
  if (looksLikeZip(bytes)) {
    // One shared copy of the bytes is handed to whichever reader is chosen, so the returned book
    // owns them.
    auto owned = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
    if (options.type == "application/vnd.comicbook+zip" || endsWith(name, ".cbz")) {
      return makeComicBook(owned, options.name);
    }
    if (options.type == "application/x-zip-compressed-fb2" || endsWith(name, ".fb2.zip") ||
        endsWith(name, ".fbz")) {
      return makeFbzBook(owned);
    }
    // No hint: tell the kinds of ZIP apart by what they hold.
    auto zip = ZipArchive::open(owned);
    if (zip->find("META-INF/container.xml") != nullptr || zip->find("mimetype") != nullptr) {
      return makeEpubBook(owned);
    }
    bool hasFb2 = false;
    bool hasImage = false;
    // Every entry is scanned. An FB2 file wins over images, so a ZIP holding both an .fb2 and its
    // illustrations opens as FBZ.
    for (const ZipEntry& entry : zip->entries()) {
      std::string lowered = asciiLower(entry.name);
      if (endsWith(lowered, ".fb2")) hasFb2 = true;
      std::string type = mediaTypeFor(lowered);
      if (type.starts_with("image/")) hasImage = true;
    }
    if (hasFb2) return makeFbzBook(owned);
    if (hasImage) return makeComicBook(owned, options.name);
    // A ZIP with neither marker still goes to the EPUB reader, which then reports what is wrong
    // with it.
    return makeEpubBook(owned);
  }
  if (bytes.size() >= 5 && std::memcmp(bytes.data(), "%PDF-", 5) == 0) {
    if (!options.readers.pdf) throw Error(kNotAvailable, "PDF books are not available yet");
    return options.readers.pdf(bytes);
  }
  // "BOOKMOBI" is checked at offset 60 and needs 68 bytes in all; a shorter file skips the test
  // instead of reading past the end.
  if (bytes.size() >= 68 && std::memcmp(bytes.data() + 60, "BOOKMOBI", 8) == 0) {
    if (!options.readers.mobi) throw Error(kNotAvailable, "MOBI books are not available yet");
    return options.readers.mobi(bytes);
  }
  // FB2 is tried last, by type, by name, or by sniffing content; anything else is unsupported.
  if (options.type == "application/x-fictionbook+xml" || endsWith(name, ".fb2") ||
      looksLikeFb2(bytes)) {
    return makeFb2Book(bytes);
  }
  throw unsupportedTypeError();
}

BookMetadata normalizeMetadata(const RawMetadata& raw) {
  BookMetadata m;
  m.title = raw.title;
  m.subtitle = raw.subtitle;
  m.titleSort = raw.titleSortAs;
  // Author, translator, illustrator and narrator become comma-joined names, while authorSort and
  // language take only the first entry.
  m.author = joinNames(raw.authors);
  if (!raw.authors.empty()) m.authorSort = raw.authors.front().sortAs;
  m.translator = joinNames(raw.translators);
  m.illustrator = joinNames(raw.illustrators);
  m.narrator = joinNames(raw.narrators);
  m.publisher = joinTexts(raw.publishers);
  if (!raw.languages.empty()) m.language = raw.languages.front();
  m.publishedDate = raw.published;
  m.subjects = raw.subjects;
  m.description = raw.description;
  // The first alternative identifier that qualifies wins. A value already starting with
  // "urn:isbn:" (any case) is kept as is; otherwise a scheme containing "isbn", such as "ISBN-13",
  // with a non-empty value "123" gives "urn:isbn:123".
  for (const AltIdentifier& id : raw.altIdentifiers) {
    if (asciiLower(id.value).starts_with("urn:isbn:")) {
      m.identifier = id.value;
      break;
    }
    if (asciiLower(id.scheme).find("isbn") != std::string::npos && !id.value.empty()) {
      m.identifier = "urn:isbn:" + id.value;
      break;
    }
  }
  // Without an ISBN the package's own identifier is used.
  if (m.identifier.empty()) m.identifier = raw.identifier;
  if (!raw.series.empty()) {
    m.seriesName = raw.series.front().name;
    const std::string& position = raw.series.front().position;
    if (!position.empty()) {
      char* end = nullptr;
      // strtod reads a leading number: "2.5" gives 2.5 and "3rd" gives 3. For "x" no character is
      // consumed, so no index is set, and infinities and NaN are refused.
      double value = std::strtod(position.c_str(), &end);
      if (end != position.c_str() && std::isfinite(value)) m.seriesIndex = value;
    }
  }
  return m;
}

nlohmann::json toJson(const BookMetadata& m) {
  // Title and author are written even when empty; the other texts appear only when set.
  nlohmann::json out = {{"title", m.title}, {"author", m.author}};
  putText(out, "subtitle", m.subtitle);
  putText(out, "titleSort", m.titleSort);
  putText(out, "authorSort", m.authorSort);
  putText(out, "translator", m.translator);
  putText(out, "illustrator", m.illustrator);
  putText(out, "narrator", m.narrator);
  putText(out, "publisher", m.publisher);
  putText(out, "language", m.language);
  putText(out, "publishedDate", m.publishedDate);
  if (!m.subjects.empty()) out["subjects"] = m.subjects;
  putText(out, "description", m.description);
  putText(out, "identifier", m.identifier);
  putText(out, "seriesName", m.seriesName);
  // The index is written whenever it is set, including 0.
  if (m.seriesIndex) out["seriesIndex"] = *m.seriesIndex;
  makeTextsValid(out);
  return out;
}

}  // namespace mirel::books
