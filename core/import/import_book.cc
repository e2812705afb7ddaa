/*
 * Turns a picked file into stored bytes and a library record. Audio is refused, comic archives
 * become CBZ, and text or Markdown become EPUB. makeBook must open the result before anything is
 * written. The stored bytes are then hashed and written, and recordImportedBook creates, revives
 * or leaves alone the record for that hash, reading metadata lazily through a callback. Every
 * exception caught in importBookFile becomes a failed ImportResult.
 */
#include "core/import/import_book.h"

#include <chrono>

#include "core/base/ascii.h"
#include "core/books/text_import.h"
#include "core/error.h"
#include "core/import/book_fields.h"
#include "core/import/book_formats.h"
#include "core/import/comic_archive.h"
#include "core/import/mobi_book.h"
#include "core/import/pdf_book.h"
#include "core/storage/hash.h"

namespace mirel::importer {
namespace {

using nlohmann::json;

// Milliseconds since the Unix epoch; used only when ImportOptions::now is absent.
std::int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ImportResult failure(const std::string& code, const std::string& message,
                     const std::string& key = {}) {
  ImportResult r;
  r.code = code;
  r.message = message;
  r.errorKey = key;
  return r;
}

// Deleted means a deletedAt that is present and not null, which is why revival writes null instead
// of erasing the field.
bool isTombstoned(const json& record) {
  auto it = record.find("deletedAt");
  return it != record.end() && !it->is_null();
}

// ComicInfo read from the same bytes is laid over the normalised metadata, so its fields win;
// without one, the normalised metadata is returned as it is.
books::BookMetadata metadataOf(const books::OpenedBook& opened,
                               std::span<const std::uint8_t> bytes) {
  books::BookMetadata m = books::normalizeMetadata(opened.book.metadata);
  if (auto comic = readComicInfo(bytes)) m = overlayMetadata(std::move(m), *comic);
  return m;
}

// Plain text and Markdown become an EPUB; other files are stored as they are.
std::optional<ImportFile> convertTextFile(const ImportFile& file) {
  // Matching is done on a lowercased copy, so "Notes.TXT" converts too; the converted name and
  // type replace the picked ones.
  const std::string lower = asciiLower(file.name);
  const bool markdown = lower.ends_with(".md") || lower.ends_with(".markdown");
  if (!markdown && !lower.ends_with(".txt")) return std::nullopt;
  books::ConvertedBook epub = books::textFileToEpub(file.name, file.bytes, markdown);
  return ImportFile{std::move(epub.name), std::move(epub.type), std::move(epub.bytes)};
}

}  // namespace

// Exact, case-sensitive match: "PDF" gives application/pdf, while "pdf" or an unlisted code gives
// an empty string.
std::string mediaTypeForFormat(std::string_view format) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"EPUB", "application/epub+zip"},
      {"MOBI", "application/x-mobipocket-ebook"},
      {"AZW", "application/vnd.amazon.ebook"},
      {"AZW3", "application/vnd.amazon.ebook"},
      {"FB2", "application/x-fictionbook+xml"},
      {"FBZ", "application/x-zip-compressed-fb2"},
      {"CBZ", "application/vnd.comicbook+zip"},
      {"PDF", "application/pdf"},
      {"TXT", "text/plain"},
      {"MD", "text/markdown"}};
  for (const auto& [code, type] : kTypes) {
    if (code == format) return std::string(type);
  }
  return {};
}

books::FormatReaders formatReaders() {
  books::FormatReaders readers;
  readers.pdf = [](std::span<const std::uint8_t> bytes) { return openPdfBook(bytes); };
  readers.mobi = [](std::span<const std::uint8_t> bytes) { return openMobiBook(bytes); };
  return readers;
}

// Opens the bytes as an import would but stores nothing; any exception becomes nullopt, so the
// causes are not told apart.
std::optional<books::BookMetadata> readBookMetadata(std::span<const std::uint8_t> file,
                                                    const std::string& name,
                                                    const std::string& type) {
  try {
    books::MakeBookOptions options{name, type, formatReaders()};
    return metadataOf(books::makeBook(file, options), file);
  } catch (...) {
    return std::nullopt;
  }
}

void recordImportedBook(LibraryStore& store, const std::string& hash, const std::string& format,
                        const std::string& pickedName, const ImportOptions& options,
                        const std::function<books::BookMetadata()>& readMetadata) {
  // Read once, so a new record's createdAt and updatedAt are equal.
  const std::int64_t now = options.now ? options.now() : systemNow();
  // A tombstoned record is revived with its fields kept, a missing one is created, and a live one
  // is left untouched, so edits survive a re-import.
  auto existing = store.getBook(hash);
  if (existing && isTombstoned(*existing)) {
    json revived = *existing;
    revived["deletedAt"] = nullptr;
    // A record without the field becomes 1, and one at 1 becomes 2.
    revived["reincarnation"] = revived.value("reincarnation", 0) + 1;
    revived["updatedAt"] = now;
    store.putBook(revived);
  } else if (!existing) {
    books::BookMetadata metadata;
    try {
      metadata = readMetadata();
    } catch (...) {
      // Metadata never fails an import: the file name stands in.
    }
    // The fields set below overwrite any of the same name from bookMetaFields.
    json record = bookMetaFields(metadata);
    record["hash"] = hash;
    record["format"] = format;
    record["title"] = stripBookFileExtension(metadata.title.empty() ? pickedName : metadata.title);
    record["createdAt"] = now;
    record["updatedAt"] = now;
    record["readingStatus"] = "reading";
    store.putBook(record);
    // Called after putBook, so the record exists when completion starts; it needs both the flag
    // and a callback.
    if (options.enrichOnline && options.startEnrich) options.startEnrich(hash);
  }
}

// An encrypted archive keeps its own code and gets the encrypted key, and I/O and cancel errors
// pass through unkeyed. Anything else becomes kComicFailed with the generic key and loses its own
// text.
ImportResult comicConversionFailure(const std::exception& e) {
  if (const auto* encrypted = dynamic_cast<const EncryptedComicError*>(&e)) {
    return failure(encrypted->code(),
                   "This comic archive is password-protected and can’t be opened.",
                   kComicEncryptedKey);
  }
  if (const auto* error = dynamic_cast<const Error*>(&e);
      error && (error->code() == kIoError || error->code() == kImportCancelled)) {
    return failure(error->code(), error->what());
  }
  return failure(kComicFailed, "Couldn’t open this comic archive. Try converting it to CBZ (ZIP).",
                 kComicFailedKey);
}

ImportResult importBookFile(LibraryStore& store, const ImportFile& picked,
                            const ImportOptions& options) {
  try {
    if (isAudioFile(picked.name, picked.type)) {
      // Audiobooks have their own import, which does not exist yet.
      return failure(kNotAvailable, "Importing audiobooks is not available yet.");
    }

    ImportFile stored = picked;
    if (archiveComicKind(picked.name)) {
      try {
        ConvertedFile cbz = comicArchiveToCbz(picked.bytes, picked.name);
        stored = {cbz.name, cbz.type, std::move(cbz.bytes)};
      } catch (const std::exception& e) {
        return comicConversionFailure(e);
      }
    } else if (auto text = convertTextFile(picked)) {
      stored = std::move(*text);
    }

    // A file no reader can open is refused before it is stored: it could
    // only ever show an error in the reader.
    books::MakeBookOptions makeOptions{stored.name, stored.type, formatReaders()};
    const books::OpenedBook opened = books::makeBook(stored.bytes, makeOptions);

    // The name's format wins over makeBook's, and EPUB is used when both are empty; the type is
    // filled only when none came with the file.
    std::string format = formatFromFilename(stored.name).value_or(opened.book.format);
    if (format.empty()) format = "EPUB";
    if (stored.type.empty()) stored.type = mediaTypeForFormat(format);

    // Hashing the stored bytes makes a converted file's identity depend on the conversion output,
    // not on the picked file.
    const std::string hash = hashBlob(stored.bytes);
    // Always written, so a re-import restores a file that went missing.
    store.putBookFile(hash, stored.bytes, stored.type);

    // The callback references opened and stored, which live until this function returns.
    recordImportedBook(store, hash, format, picked.name, options,
                       [&] { return metadataOf(opened, stored.bytes); });

    ImportResult result;
    result.ok = true;
    result.hash = hash;
    result.fileName = stored.name;
    result.fileType = stored.type;
    result.fileSize = stored.bytes.size();
    return result;
  } catch (const Error& e) {
    return failure(e.code(), e.what());
  } catch (const std::exception& e) {
    return failure(kInternal, e.what());
  }
}

}  // namespace mirel::importer
