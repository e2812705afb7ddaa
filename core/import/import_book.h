// Turning a file the user picked into a library entry.
//
// The stored bytes are the picked file, or its conversion (CBR/CB7 to CBZ,
// text and Markdown to EPUB); the book is identified by the SHA-256 of the
// stored bytes, so importing the same content again finds the same record:
// its progress and edits are kept, and a record marked deleted is revived.
// Files that no reader can open are refused before anything is stored.
//
// Every change goes through the library store, whose change notifier tells
// pages and the integration push that the library changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/books/book.h"
#include "core/command_registry.h"
#include "core/storage/library_store.h"

namespace mirel::importer {

struct ImportFile {
  std::string name;  // as picked ("Dune.epub"); decides conversions
  std::string type;  // media type, may be empty
  Bytes bytes;
};

struct ImportOptions {
  bool enrichOnline = false;
  // Starts online completion for a new record without waiting for it
  // (see enrich.h); not called when absent.
  std::function<void(const std::string& hash)> startEnrich;
  std::function<std::int64_t()> now;  // ms since the epoch; default: the system clock
  // Imports from a path only. How far the work has come: `phase`
  // "converting" (bytes of a comic archive read) or "copying" (bytes
  // stored), `done` of `total` bytes.
  std::function<void(const char* phase, std::uint64_t done, std::uint64_t total)> onProgress;
  // Asked between pieces of work; true stops the import with
  // kImportCancelled, leaving nothing stored.
  std::function<bool()> cancelled;
};

inline constexpr const char* kImportCancelled = "cancelled";

struct ImportResult {
  bool ok = false;
  std::string hash;      // content hash of the stored file
  std::string fileName;  // the stored file's name (after conversion)
  std::string fileType;
  std::uint64_t fileSize = 0;
  bool audio = false;
  // Failures: a message key ("reader.comicEncrypted", "reader.comicFailed")
  // or the error's own text, and its code.
  std::string errorKey;
  std::string message;
  std::string code;
};

inline constexpr const char* kComicEncryptedKey = "reader.comicEncrypted";
inline constexpr const char* kComicFailedKey = "reader.comicFailed";

// The answer to an import whose comic archive could not be converted
// because of `e`: password-protected, cancelled, a file that could not be
// written, or an archive that could not be read.
ImportResult comicConversionFailure(const std::exception& e);

// Never throws.
ImportResult importBookFile(LibraryStore& store, const ImportFile& file,
                            const ImportOptions& options = {});

// The record step shared by every way of importing: a new record for a new
// hash (title from the metadata, else `pickedName`; online completion
// started when asked), a deleted one revived, an existing one untouched.
// `readMetadata` is only called for a new record; its failure leaves the
// metadata empty.
void recordImportedBook(LibraryStore& store, const std::string& hash, const std::string& format,
                        const std::string& pickedName, const ImportOptions& options,
                        const std::function<books::BookMetadata()>& readMetadata);

// The readers this area supplies to books::makeBook (PDF, MOBI/KF8).
books::FormatReaders formatReaders();

// The normalised metadata of a file (with a comic's ComicInfo.xml laid over
// the book's own), or nothing when no reader can open it.
std::optional<books::BookMetadata> readBookMetadata(std::span<const std::uint8_t> file,
                                                    const std::string& name = {},
                                                    const std::string& type = {});

// Media type of a stored file by its format code ("" when unknown).
std::string mediaTypeForFormat(std::string_view format);

}  // namespace mirel::importer
