// MOBI, AZW and AZW3 (KF8, hybrid files included) through libmobi: the
// text reconstructed into sections whose links libmobi rewrites to the
// part, flow and resource names below, metadata from the EXTH header, and
// the cover from its EXTH cover offset.
//
// Names inside the book: "part00000.html" (text parts, the sections),
// "flow00001.css" (styles and other flows), "resource00003.jpg" (images,
// fonts), numbered by libmobi's own ids.
//
// Failures: Error(kDrmProtected) for DRM-protected files, Error(books::kBookFormat)
// "Invalid MOBI: …" for damaged ones, Error(books::kBookTooLarge) past the caps.
#pragma once

#include <cstdint>
#include <span>

#include "core/books/book.h"

namespace mirel::importer {

inline constexpr const char* kDrmProtected = "drm_protected";
inline constexpr std::uint64_t kMobiMaxFileSize = 512ull << 20;
inline constexpr std::uint64_t kMobiMaxTextSize = 1024ull << 20;  // reconstructed parts

// The reader behind books::FormatReaders::mobi.
books::OpenedBook openMobiBook(std::span<const std::uint8_t> bytes);

// Whether the Palm database record list (a big-endian count at byte 76, then
// 8-byte entries starting with the record's offset) lies inside the file with
// offsets that never go back and never pass the end. libmobi sizes a record
// as the distance to the next offset, so a list that breaks this makes it
// ask for gigabytes on behalf of a small file; such files are not handed to it.
bool mobiRecordListFits(std::span<const std::uint8_t> bytes);

// Splits libmobi's joined EXTH values ("A; B") into names.
std::vector<std::string> splitMobiList(std::string_view joined);

}  // namespace mirel::importer
