// Importing a file named by its path on this machine (what the desktop
// window's file dialog answers), without holding a large file in memory.
//
// The file is copied into the content store in pieces and hashed while it
// is copied; its book object is opened from the file itself: a file up to
// kWholeFileProbeBytes is read whole, a larger ZIP book (EPUB, CBZ, FBZ) is
// read entry by entry, keeping the small entries (package, navigation,
// ComicInfo.xml, a cover) and reading a large one from the file only when it
// is asked for; a larger PDF is read by poppler from the file as it needs
// it. Other large files (MOBI, FB2) are read whole: their readers need all
// of it.
//
// Comic archives (CBR, CB7) are converted from the file into a CBZ beside
// the stored files, a page at a time, giving the bytes importBookFile's
// conversion gives; text and Markdown are converted in memory as
// importBookFile does. The stored file is the conversion.
//
// Progress and cancellation come through ImportOptions (onProgress,
// cancelled): a cancelled import answers code kImportCancelled and stores
// nothing.
//
// Failures, as ImportResult texts: a missing file "File not found"
// (books::kBookNotFound); a folder, device or pipe "File type not supported"
// (books::kUnsupportedType); the rest as importBookFile reports them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/books/book.h"
#include "core/import/import_book.h"
#include "core/storage/library_store.h"

namespace mirel::importer {

inline constexpr std::uint64_t kWholeFileProbeBytes = std::uint64_t{16} << 20;
// Entries kept in memory when a large ZIP is opened from its file.
inline constexpr std::uint64_t kKeptEntryBytes = std::uint64_t{256} << 10;
inline constexpr std::uint64_t kKeptTotalBytes = std::uint64_t{16} << 20;

// Never throws.
ImportResult importBookPath(LibraryStore& store, const std::filesystem::path& path,
                            const ImportOptions& options = {});

// The book object of a file on disk (see above) and its normalised metadata
// (ComicInfo.xml laid over a comic's own). `read` of the result may read
// from the file later, so the file must stay in place while it is used.
struct PathBook {
  books::OpenedBook opened;
  books::BookMetadata metadata;
};
// Error(books::kBookNotFound) for a missing file, Error(books::kUnsupportedType)
// for one that is not a regular file, else what makeBook raises. `name`
// (the file's own when empty) is the name makeBook is given.
PathBook openBookPath(const std::filesystem::path& path, std::string_view name = {});

}  // namespace mirel::importer
