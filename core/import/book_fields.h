// The library record's fields that follow from a book's metadata, from an
// OPDS entry, and from a ComicInfo.xml inside a comic ZIP.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "core/books/book.h"

namespace mirel::importer {

// Only present values: titleSort, author, authorSort, translator,
// illustrator, narrator, primaryLanguage, publisher, description,
// identifier, tags (non-empty), groupName + groupId (series, trimmed and
// lower-cased), seriesIndex, publishedAt (when the date parses).
nlohmann::json bookMetaFields(const books::BookMetadata& metadata);

// The same for an OPDS entry {publisher, summary, subjects, seriesName,
// seriesIndex, published}.
nlohmann::json opdsBookFields(const nlohmann::json& entry);

// Metadata from the first ComicInfo.xml (at any depth) of a ZIP; nothing
// for other files, archives without one, or one without known fields.
// The XML is scanned as text: no DTD, no entities beyond the predefined
// five and numeric references, nothing fetched.
std::optional<books::BookMetadata> readComicInfo(std::span<const std::uint8_t> file);

// Lays the non-empty fields of `over` onto `base`.
books::BookMetadata overlayMetadata(books::BookMetadata base, const books::BookMetadata& over);

}  // namespace mirel::importer
