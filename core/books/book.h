// The book object: what a format reader makes of a stored file, and what the
// reader engine, the headless book and the metadata reader work from.
//
// A book is plain data (`Book`) plus a way to read the files inside it
// (`OpenedBook::read`). Paths inside a book are always relative to the root
// of the container ("OEBPS/text/ch1.xhtml"), never to the package document;
// section documents and their images, styles and fonts are served at
//   /__mirel/book/<hash>/<percent-encoded path>
// (see section_server.h), so `Book::toJson` lists paths and the reader engine
// prefixes them with that base.
//
// Formats without a package document (FB2, MOBI, comics, PDF) get
// synthetic paths ("section-0001.xhtml", "binary/<id>") and the CFI step
// "/6/N" with N = (index + 1) × 2, as EPUB spine items do.
//
// Failures are mirel::Error with these codes (the message is the text shown
// to people, exactly as written here):
//   kBookNotFound     "File not found"           (empty input)
//   kUnsupportedType  "File type not supported"  (no reader for the content)
//   kBookFormat       what is wrong with the file ("Invalid EPUB: …")
//   kBookTooLarge     a cap of archive.h was exceeded (hostile input)
//   kNotAvailable     a format whose reader is not given (see FormatReaders)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_registry.h"  // Bytes
#include "core/error.h"

namespace mirel::books {

inline constexpr const char* kBookNotFound = "not_found";
inline constexpr const char* kUnsupportedType = "unsupported_type";
inline constexpr const char* kBookFormat = "book_format";
inline constexpr const char* kBookTooLarge = "book_too_large";

// ---------------------------------------------------------------------------
// Raw metadata, as the book states it (before normalisation).

struct Contributor {
  std::string name;
  std::string sortAs;              // may be empty
  std::vector<std::string> roles;  // MARC relator codes ("aut", "trl", "ill", "nrt"…)
};

struct AltIdentifier {
  std::string scheme;  // "ISBN", "uuid", … (may be empty)
  std::string value;
};

struct SeriesEntry {
  std::string name;
  std::string position;  // as written ("3", "2.5"); may be empty
};

struct RawMetadata {
  std::string title;
  std::string subtitle;
  std::string titleSortAs;
  std::vector<Contributor> authors;
  std::vector<Contributor> translators;
  std::vector<Contributor> illustrators;
  std::vector<Contributor> narrators;
  std::vector<Contributor> contributors;  // other roles
  std::vector<std::string> publishers;
  std::vector<std::string> languages;
  std::string published;  // as written
  std::string modified;
  std::vector<std::string> subjects;
  std::string description;
  std::string identifier;  // the package's unique identifier
  std::vector<AltIdentifier> altIdentifiers;
  std::vector<SeriesEntry> series;  // EPUB 3 collections, calibre meta, FB2 <sequence>
  std::string rights;
  std::string source;
};

// ---------------------------------------------------------------------------
// Structure.

struct Section {
  std::string id;                       // spine idref / synthetic id
  std::string href;                     // path inside the book
  std::string mediaType;                // "application/xhtml+xml", "image/jpeg" (comics)…
  std::uint64_t size = 0;               // bytes, for progress
  bool linear = true;                   // false for spine items with linear="no"
  std::string cfi;                      // "/6/N"
  std::string mediaOverlay;             // path of the SMIL document, or empty
  std::vector<std::string> properties;  // spine and manifest properties ("page-spread-left"…)
};

struct TocItem {
  std::string label;
  std::string href;  // path inside the book, optionally "#fragment"; may be empty
  std::vector<TocItem> subitems;
};

struct Landmark {
  std::string label;
  std::string href;
  std::vector<std::string> type;  // epub:type words ("bodymatter", "toc"…)
};

struct Rendition {
  std::string layout;       // "reflowable" or "pre-paginated"
  std::string spread;       // "auto", "none", "landscape", "both", or empty
  std::string orientation;  // "auto", "portrait", "landscape", or empty
};

struct MediaOverlayInfo {
  std::string duration;             // media:duration of the package, as written
  std::string narrator;             // media:narrator
  std::string activeClass;          // media:active-class
  std::string playbackActiveClass;  // media:playback-active-class
};

struct ManifestItem {
  std::string id;
  std::string href;  // path inside the book
  std::string mediaType;
  std::vector<std::string> properties;
  std::string mediaOverlay;  // id of its SMIL item, or empty
};

struct Book {
  std::string format;  // "EPUB", "FB2", "FBZ", "CBZ", "PDF", "MOBI"…
  RawMetadata metadata;
  std::vector<Section> sections;
  std::vector<TocItem> toc;
  std::vector<TocItem> pageList;
  std::vector<Landmark> landmarks;
  Rendition rendition;
  std::string dir;        // "rtl", "ltr" or empty (page-progression-direction)
  std::string coverHref;  // path of the cover image, or empty
  MediaOverlayInfo media;
  std::vector<ManifestItem> manifest;  // every resource the book declares
  std::string packagePath;             // "OEBPS/content.opf"; empty without a package

  bool isFixedLayout() const { return rendition.layout == "pre-paginated"; }
  // The section whose path is `href` (fragment ignored), or nothing.
  std::optional<std::size_t> sectionIndexOf(std::string_view href) const;
};

// The JSON the reader engine receives:
// { format, metadata: {title, subtitle, sortAs, author:[{name,sortAs,role}], translator,
//   illustrator, narrator, contributor, publisher:[…], language:[…], published, modified,
//   subject:[…], description, identifier, altIdentifier:[{scheme,value}],
//   belongsTo:{series:[{name,position}]}, rights, source},
//   sections:[{id, href, mediaType, size, linear:"yes"|"no", cfi, mediaOverlay, properties}],
//   toc:[{label,href,subitems}], pageList, landmarks:[{label,href,type}],
//   rendition:{layout,spread,orientation}, dir, cover (href or null),
//   media:{duration,narrator,activeClass,playbackActiveClass}, fixedLayout (bool) }
// Empty texts are left out of `metadata`.
nlohmann::json toJson(const RawMetadata& metadata);
nlohmann::json toJson(const Book& book);

// ---------------------------------------------------------------------------
// Opening.

struct Resource {
  std::string mediaType;  // by extension or signature; may be empty
  Bytes bytes;
};

// A book with access to its files. `read` returns the raw bytes of a path
// inside the book (synthetic section paths included), or nothing. Safe to
// call from several threads.
struct OpenedBook {
  Book book;
  std::function<std::optional<Resource>(std::string_view path)> read;
};

// Readers that live in other areas (PDF, MOBI/KF8); without one, that format
// raises Error(kNotAvailable).
struct FormatReaders {
  std::function<OpenedBook(std::span<const std::uint8_t> bytes)> pdf;
  std::function<OpenedBook(std::span<const std::uint8_t> bytes)> mobi;
};

struct MakeBookOptions {
  std::string name;  // file name, when known (".cbz", ".fbz", ".fb2.zip", ".fb2" hints)
  std::string type;  // media type, when known
  FormatReaders readers;
};

// Detects the format by content (ZIP, %PDF-, BOOKMOBI at 60, FictionBook
// XML) and opens the book. The bytes are copied; the result owns them.
OpenedBook makeBook(std::span<const std::uint8_t> bytes, const MakeBookOptions& options = {});

// The individual readers (makeBook picks one of them).
OpenedBook makeEpubBook(std::shared_ptr<const Bytes> bytes);
OpenedBook makeFb2Book(std::span<const std::uint8_t> xml, std::string format = "FB2");
OpenedBook makeFbzBook(std::shared_ptr<const Bytes> bytes);
OpenedBook makeComicBook(std::shared_ptr<const Bytes> bytes, std::string_view name);

// "File not found" / "File type not supported".
Error notFoundError();
Error unsupportedTypeError();

// ---------------------------------------------------------------------------
// Normalised metadata (what the library record is built from).

struct BookMetadata {
  std::string title;
  std::string subtitle;
  std::string titleSort;
  std::string author;  // every author, joined with ", "
  std::string authorSort;
  std::string translator;
  std::string illustrator;
  std::string narrator;
  std::string publisher;
  std::string language;
  std::string publishedDate;
  std::vector<std::string> subjects;
  std::string description;
  std::string identifier;  // "urn:isbn:…" when an ISBN is known
  std::string seriesName;
  std::optional<double> seriesIndex;
};

BookMetadata normalizeMetadata(const RawMetadata& raw);
// Only present fields; `title` and `author` always (may be empty).
nlohmann::json toJson(const BookMetadata& metadata);

}  // namespace mirel::books
