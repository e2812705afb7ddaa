// Format codes of the library and the file-name rules around them: which
// files the picker offers, which format a name stands for, what is audio,
// and how titles and authors are shown in library rows.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::importer {

// The file picker's filter.
inline constexpr const char* BOOK_ACCEPT =
    ".epub,.mobi,.azw,.azw3,.fb2,.fbz,.cbz,.cbr,.cb7,.pdf,.txt,.md,.mp3,.m4a,.m4b,.aac,.ogg,"
    ".oga,.opus,.flac,.wav,.wave";

// Whether `name` ends in one of BOOK_ACCEPT's extensions (any case).
bool hasAcceptedExtension(std::string_view name);

inline constexpr std::array<std::string_view, 2> FIXED_LAYOUT_FORMATS = {"PDF", "CBZ"};

// "EPUB", "MOBI", "AZW", "AZW3", "FB2", "FBZ", "CBZ", "PDF", "TXT" or "MD" from
// the last extension (case-insensitive; ".fb2.zip" is FBZ); nothing otherwise.
std::optional<std::string> formatFromFilename(std::string_view name);

// The extension a stored file of this format is reopened under ("fb2.zip"
// for FBZ); "epub" for an unknown code.
std::string reopenExtension(std::string_view format);

bool isFixedLayout(std::string_view format);

// Removes one trailing book-file extension (epub, pdf, mobi, azw, azw3, fb2,
// fbz, cbz, cbr, cb7, txt, md, markdown; any case) and trims.
std::string stripBookFileExtension(std::string_view name);

// "cbr" or "cb7" for archives that must be converted to CBZ, else nothing.
std::optional<std::string> archiveComicKind(std::string_view name);

// A media type starting "audio/" or an audio file-name ending.
bool isAudioFile(std::string_view name, std::string_view type = {});

// Optional white space, then "http://", "https://" or "www." and a non-space.
bool looksLikeUrl(std::string_view text);

// An author that looks like a URL is hidden (empty).
std::string displayAuthor(std::string_view author);
std::string displayTitle(std::string_view title);

// ASCII helpers shared by the readers of this area.
std::string trimWhite(std::string_view text);

}  // namespace mirel::importer
