/*
 * Imports a book named by a local path and opens book objects from files without loading large
 * ones whole. openBookPath picks one of three routes from the file's size and first bytes: a whole
 * read, a PDF read from its file, or a slim copy of a large ZIP whose big entries are left empty
 * and are read back from the file on demand through a wrapped `read`. importBookPath checks the
 * path, then sends audio, text and comic archives to importBookFile or a CBZ conversion; any other
 * book is opened before its file is copied into the store under its hash. Cancellation is checked
 * inside the progress callbacks and raised as an Error, which becomes a failed ImportResult.
 */
#include "core/import/import_path.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_set>

#include "core/base/ascii.h"
#include "core/books/archive.h"
#include "core/books/paths.h"
#include "core/error.h"
#include "core/import/book_fields.h"
#include "core/import/book_formats.h"
#include "core/import/comic_archive.h"
#include "core/import/pdf_book.h"

namespace mirel::importer {
namespace {

namespace fs = std::filesystem;

// Frees a libarchive reader when its ArchivePtr goes out of scope, including when the code below
// throws.
struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

// Seekable reading takes the entry list from the central directory and
// skips the data of entries that are not read.
ArchivePtr openZipFile(const fs::path& path) {
  ArchivePtr a(archive_read_new());
  if (!a) throw Error(kInternal, "Out of memory");
  archive_read_support_format_zip_seekable(a.get());
  // Reads in 64 KiB blocks. A file libarchive cannot open as a ZIP becomes a book-format Error,
  // not a libarchive code.
  if (archive_read_open_filename(a.get(), path.c_str(), 64 << 10) != ARCHIVE_OK) {
    throw Error(books::kBookFormat, "Not a readable ZIP archive");
  }
  return a;
}

// The current entry's data; nothing when it cannot be read (damaged,
// encrypted); Error past `cap`, which stops a bomb early.
std::optional<Bytes> readEntryData(struct archive* a, std::uint64_t cap) {
  Bytes out;
  std::array<std::uint8_t, 64 << 10> buffer;
  // Reads 64 KiB at a time until libarchive reports the end (0) or a failure (negative). The cap
  // is checked on bytes actually read, so an entry that inflates past its declared size still
  // stops: with a cap of 100, 80 bytes already read and a block of 30, it throws before appending.
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (out.size() + static_cast<std::uint64_t>(n) > cap) {
      throw Error(books::kBookTooLarge, "Archive entry too large");
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

// Finds `name` by a fresh scan of the file on each call and reads the first entry with that name,
// capped at the ZIP limit for one entry. It returns nullopt when no entry matches or the data
// cannot be read.
std::optional<Bytes> readZipEntry(const fs::path& path, std::string_view name) {
  ArchivePtr a = openZipFile(path);
  struct archive_entry* entry = nullptr;
  while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
    const char* entryName = archive_entry_pathname(entry);
    if (entryName != nullptr && name == entryName) {
      return readEntryData(a.get(), books::ZipLimits{}.maxEntryBytes);
    }
  }
  return std::nullopt;
}

// Package, container and navigation files are needed to open the book
// whatever their size (up to the markup cap).
bool alwaysKept(std::string_view name) {
  // Compared lower-cased, so "META-INF/container.xml", "content.OPF" and "ComicInfo.xml" all
  // qualify.
  const std::string lower = asciiLower(name);
  return lower == "mimetype" || lower.starts_with("meta-inf/") || lower.ends_with(".opf") ||
         lower.ends_with(".ncx") || lower.ends_with(".xml");
}

// Shared between openBookPath and the `read` it installs, so the path and the left-out sizes
// outlive the call. The transparent std::less<> lets `contains` take a string_view without
// building a string.
struct LeftOut {
  fs::path path;
  std::map<std::string, std::uint64_t, std::less<>> sizes;  // entry name → declared size
};

// The ZIP with its large entries left empty, and which those are. The
// archive limits are checked on the declared sizes, as for a ZIP in memory.
Bytes slimZip(const fs::path& path, LeftOut& leftOut) {
  const books::ZipLimits limits;
  ArchivePtr a = openZipFile(path);
  std::vector<books::ZipWriteEntry> entries;
  std::unordered_set<std::string> seen;
  std::uint64_t total = 0;
  std::uint64_t kept = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still gives a usable header. A bad header before any entry means the file is
    // not a ZIP; after some entries, the list read so far is used.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      if (entries.empty()) throw Error(books::kBookFormat, "Not a readable ZIP archive");
      break;
    }
    // Folders and links are skipped before the entry limit is checked, so they never count toward
    // it.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* rawName = archive_entry_pathname(entry);
    std::string name = rawName != nullptr ? rawName : "";
    if (entries.size() >= limits.maxEntries) {
      throw Error(books::kBookTooLarge, "Too many entries in archive");
    }
    // An entry with no declared size is counted at the one-entry maximum, so it cannot slip past
    // the total limit.
    const std::uint64_t size = archive_entry_size_is_set(entry)
                                   ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                   : limits.maxEntryBytes;
    if (size > limits.maxEntryBytes) throw Error(books::kBookTooLarge, "Archive entry too large");
    // The limits are applied before the duplicate check, so a repeated name still adds to `total`.
    total += size;
    if (total > limits.maxTotalBytes) {
      throw Error(books::kBookTooLarge, "Archive too large when unpacked");
    }
    // The reader keeps the first of duplicate names; so does this copy.
    if (!seen.insert(name).second) continue;
    // Package files are kept up to the markup cap. Other entries are kept only up to
    // kKeptEntryBytes each, while the kept total stays within kKeptTotalBytes. For example, with
    // 100 ordinary entries of 256 KiB and no package files, the first 64 use up the 16 MiB and the
    // other 36 are left out. Package files count toward the total too.
    const bool keep = alwaysKept(name) ? size <= books::kMaxMarkupBytes
                                       : size <= kKeptEntryBytes && kept + size <= kKeptTotalBytes;
    Bytes data;
    if (keep) {
      // Reading at most the declared size means an entry holding more than it declared is refused
      // as too large.
      auto read = readEntryData(a.get(), std::min(size, limits.maxEntryBytes));
      // A damaged or encrypted entry is kept with empty data and is not listed as left out.
      if (read) data = std::move(*read);
      kept += data.size();
    } else {
      leftOut.sizes.emplace(name, size);
    }
    // Every first-named regular entry is written, empty when left out, so makeBook still sees the
    // whole name list.
    entries.push_back({std::move(name), std::move(data)});
  }
  return books::writeStoredZip(entries);
}

// Returns up to the first five bytes, fewer for a shorter file: enough to compare with "%PDF-" or
// with the ZIP local-header signature "PK\3\4".
std::string headOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

Bytes readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw books::notFoundError();
  // Sized from the file's size, then cut to what was actually read in case the file shrank in the
  // meantime.
  Bytes bytes(fs::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

books::BookMetadata metadataOf(const books::OpenedBook& opened,
                               std::span<const std::uint8_t> bytes) {
  books::BookMetadata m = books::normalizeMetadata(opened.book.metadata);
  // ComicInfo.xml, when the bytes hold one, is laid over the book's own metadata.
  if (auto comic = readComicInfo(bytes)) m = overlayMetadata(std::move(m), *comic);
  return m;
}

void requireRegularFile(const fs::path& path) {
  std::error_code ec;
  // The error_code form does not throw: a path whose status cannot be read counts as not existing.
  // Because the status is checked before anything is opened, a pipe is refused without waiting on
  // it.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) throw books::notFoundError();
  if (!fs::is_regular_file(status)) throw books::unsupportedTypeError();
}

bool convertedOnImport(const std::string& name) {
  const std::string lower = asciiLower(name);
  // archiveComicKind gets the name as given; the text extensions are matched lower-cased.
  return archiveComicKind(name).has_value() || lower.ends_with(".txt") || lower.ends_with(".md") ||
         lower.ends_with(".markdown");
}

ImportResult failure(const std::string& code, const std::string& message) {
  ImportResult r;
  r.code = code;
  r.message = message;
  return r;
}

}  // namespace

PathBook openBookPath(const fs::path& path, std::string_view givenName) {
  requireRegularFile(path);
  // The name goes into makeBook's options, so a given name, such as a converted ".cbz", decides
  // how the file is read.
  const std::string name = givenName.empty() ? path.filename().string() : std::string(givenName);
  books::MakeBookOptions options{name, "", formatReaders()};
  const std::string head = headOf(path);
  // A file of at most kWholeFileProbeBytes (16 MiB) is read whole, whatever it is. A larger PDF is
  // opened by path and a larger ZIP is slimmed. Any other larger file, such as MOBI or FB2, is
  // read whole.
  const bool large = fs::file_size(path) > kWholeFileProbeBytes;
  if (large && head == "%PDF-") {
    // The PDF reader reads the file itself, so only the normalised metadata is taken here, with no
    // ComicInfo overlay.
    PathBook book{openPdfBook(PdfDocument::openFile(path)), {}};
    book.metadata = books::normalizeMetadata(book.opened.book.metadata);
    return book;
  }
  if (!large || !head.starts_with("PK\3\4")) {
    const Bytes bytes = readWhole(path);
    PathBook book{books::makeBook(bytes, options), {}};
    book.metadata = metadataOf(book.opened, bytes);
    return book;
  }

  auto leftOut = std::make_shared<LeftOut>();
  leftOut->path = path;
  const Bytes slim = slimZip(path, *leftOut);
  PathBook book{books::makeBook(slim, options), {}};
  // Metadata comes from the slim bytes; ComicInfo.xml ends in ".xml", so it is kept unless it
  // exceeds the markup cap.
  book.metadata = metadataOf(book.opened, slim);
  // Sections whose entry was left out were seen as empty; they get back their declared size, such
  // as 40 MiB for a large chapter.
  for (auto& section : book.opened.book.sections) {
    auto it = leftOut->sizes.find(section.href);
    if (it != leftOut->sizes.end()) section.size = it->second;
  }
  // Entries held in the slim ZIP are served by the original reader. A left-out entry is reread
  // from the file on each request, and its media type is derived from its name and bytes.
  book.opened.read = [inner = std::move(book.opened.read),
                      leftOut](std::string_view entry) -> std::optional<books::Resource> {
    if (!leftOut->sizes.contains(entry)) return inner(entry);
    auto bytes = readZipEntry(leftOut->path, entry);
    if (!bytes) return std::nullopt;
    std::string type = books::mediaTypeFor(entry, *bytes);
    return books::Resource{std::move(type), std::move(*bytes)};
  };
  return book;
}

namespace {

void stopIfCancelled(const ImportOptions& options) {
  // `cancelled` is optional; without it, an import never stops early.
  if (options.cancelled && options.cancelled()) {
    throw Error(kImportCancelled, "The import was cancelled");
  }
}

// Stores `source` (`total` bytes) under its hash, reporting the copy and
// stopping when the import is cancelled.
FileInfo storeBookFile(LibraryStore& store, const fs::path& source, std::string_view type,
                       const ImportOptions& options) {
  // Reports give progress against the source's size. Cancellation is checked before each report,
  // so a cancel stops the copy at its next report; the tests expect nothing to be stored after
  // that.
  const std::uint64_t total = fs::file_size(source);
  return store.putBookFileFrom(source, type, [&](std::uint64_t copied) {
    stopIfCancelled(options);
    if (options.onProgress) options.onProgress("copying", copied, total);
  });
}

ImportResult importComicArchivePath(LibraryStore& store, const fs::path& path,
                                    const std::string& name, const ImportOptions& options) {
  // `spool` is given to the conversion as a working file, and `converted` receives the CBZ that
  // gets stored.
  const StagedBlob spool = store.scratchFile();
  const StagedBlob converted = store.scratchFile();
  const std::uint64_t sourceSize = fs::file_size(path);
  ConvertedFile cbz;
  try {
    cbz = comicArchiveFileToCbz(
        path, name, converted.tempPath(), spool.tempPath(), {}, [&](std::uint64_t read) {
          stopIfCancelled(options);
          if (options.onProgress) {
            // `read` is clamped to the source size, so a report never shows more done than total.
            options.onProgress("converting", std::min(read, sourceSize), sourceSize);
          }
        });
  } catch (const std::exception& e) {
    // A conversion failure becomes a failed result before anything is stored.
    return comicConversionFailure(e);
  }
  std::error_code ignored;
  fs::remove(spool.tempPath(), ignored);  // the disk space, before the copy into the store
  // Opened under the CBZ's name so it is read as CBZ; the format falls back to what the reader
  // found only when that name gives none.
  PathBook book = openBookPath(converted.tempPath(), cbz.name);
  std::string format = formatFromFilename(cbz.name).value_or(book.opened.book.format);
  const FileInfo stored = storeBookFile(store, converted.tempPath(), cbz.type, options);
  // The record keeps the archive's original name, while the result reports the CBZ's.
  recordImportedBook(store, stored.sha256, format, name, options, [&] { return book.metadata; });

  ImportResult result;
  result.ok = true;
  result.hash = stored.sha256;
  result.fileName = cbz.name;
  result.fileType = cbz.type;
  result.fileSize = stored.size;
  return result;
}

}  // namespace

ImportResult importBookPath(LibraryStore& store, const fs::path& path,
                            const ImportOptions& options) {
  try {
    // The path is checked, and a cancel made before the start is honoured, before any file is
    // read.
    requireRegularFile(path);
    stopIfCancelled(options);
    const std::string name = path.filename().string();
    // An audio file is passed on by name alone, with no bytes; importBookFile decides how to
    // answer it.
    if (isAudioFile(name)) return importBookFile(store, {name, "", {}}, options);
    if (archiveComicKind(name)) return importComicArchivePath(store, path, name, options);
    // A text conversion needs the whole input; the stored file is its result.
    if (convertedOnImport(name)) return importBookFile(store, {name, "", readWhole(path)}, options);

    // Refused before anything is stored, as for a file sent whole.
    PathBook book = openBookPath(path);
    std::string format = formatFromFilename(name).value_or(book.opened.book.format);
    // Falls back to EPUB when neither the file name nor the reader gives a format.
    if (format.empty()) format = "EPUB";
    const std::string type = mediaTypeForFormat(format);
    const FileInfo stored = storeBookFile(store, path, type, options);
    recordImportedBook(store, stored.sha256, format, name, options, [&] { return book.metadata; });

    ImportResult result;
    result.ok = true;
    result.hash = stored.sha256;
    result.fileName = name;
    result.fileType = type;
    result.fileSize = stored.size;
    return result;
  } catch (const Error& e) {
    // An Error keeps its own code (not found, unsupported type, cancelled). Any other exception
    // reports kInternal with its text, so nothing escapes the function.
    return failure(e.code(), e.what());
  } catch (const std::exception& e) {
    return failure(kInternal, e.what());
  }
}

}  // namespace mirel::importer
