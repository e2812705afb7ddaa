/*
 * Converts comic archives that libarchive can read, such as CBR and CB7, into stored CBZ files,
 * either from bytes in memory or from a file through a temporary spool file. Both paths share
 * readKeptEntries, which walks the archive once and keeps only image pages and ComicInfo.xml under
 * safe relative paths. It enforces ComicLimits on the bytes actually decompressed, computes each
 * entry's CRC and sorts the result with naturalPathLess. A keep callback decides where the bytes
 * go, and StoredZipWriter then emits entries in sorted order with CRC and size given before their
 * bytes.
 */
#include "core/import/comic_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "core/base/ascii.h"
#include "core/books/archive.h"
#include "core/import/book_formats.h"

namespace mirel::importer {
namespace {

// Reading and limit failures leave as an Error with code kComicFailed and an English reason.
[[noreturn]] void failed(const std::string& why) { throw Error(kComicFailed, why); }

// Judged by name suffix only; imageSize checks the bytes later when it knows the format.
bool isPageName(const std::string& lowerPath) {
  static constexpr std::string_view kExtensions[] = {".jpg", ".jpeg", ".png", ".webp", ".avif",
                                                     ".gif", ".bmp",  ".svg", ".jxl"};
  for (auto ext : kExtensions) {
    if (lowerPath.size() >= ext.size() &&
        lowerPath.compare(lowerPath.size() - ext.size(), ext.size(), ext) == 0) {
      return true;
    }
  }
  return false;
}

bool isComicInfo(const std::string& lowerPath) {
  const auto slash = lowerPath.rfind('/');
  return (slash == std::string::npos ? lowerPath : lowerPath.substr(slash + 1)) == "comicinfo.xml";
}

// Only the extension is lower-cased, so "Vol 1/P01.JPG" becomes "Vol 1/P01.jpg"; a name without a
// dot is unchanged.
std::string lowerExtension(std::string path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return path;
  return path.substr(0, dot) + asciiLower(path.substr(dot));
}

// A relative path without "..", "." or empty segments, backslashes, drive
// letters or NUL: nothing that could name a place outside the archive.
bool isSafeEntryPath(std::string_view path) {
  // A leading "/" is absolute, and ":" as the second character covers drive letters such as "C:".
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return false;
  }
  if (path.size() >= 2 && path[1] == ':') return false;
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    const auto segment =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    // Empty segments also reject "a//b" and a trailing slash.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Only decompressors linked into libarchive: the "all" set also answers
// lrzip, grzip and lzop magic by starting that program from PATH with the
// archive on its input, which an imported file must never be able to do.
void supportInProcessFilters(archive* a) {
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_lzip(a);
  archive_read_support_filter_zstd(a);
  archive_read_support_filter_lz4(a);
  archive_read_support_filter_compress(a);
}

// Lets unique_ptr free the reader on every exit, including the exceptions thrown while reading.
struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Big-endian reads for PNG and little-endian ones (below) for GIF, BMP and WebP. Callers check the
// length before reading.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
         (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (std::uint32_t(b[at + 1]) << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

}  // namespace

// Sorts paths with the root-locale collator at primary strength with numeric collation. So "p2"
// comes before "p10", and case alone does not reorder pages.
bool naturalPathLess(std::string_view a, std::string_view b) {
  // A collator is costly to build and not safe to share between threads
  // while configuring, so each thread keeps its own.
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    // If creation fails, the collator stays null for this thread, and every comparison uses byte
    // order.
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setStrength(icu::Collator::PRIMARY);
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return c;
  }();
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compare(
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), int(a.size()))),
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), int(b.size()))), status);
    // A comparison error or a tie falls through to byte order, keeping the order strict for
    // stable_sort.
    if (U_SUCCESS(status) && order != UCOL_EQUAL) return order == UCOL_LESS;
  }
  return a < b;  // equal to the collator: byte order keeps the result deterministic
}

std::optional<ImageSize> imageSize(std::span<const std::uint8_t> b) {
  // PNG keeps width and height as big-endian words at offsets 16 and 20, inside the IHDR chunk
  // after the 8-byte signature.
  if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
    return ImageSize{be32(b, 16), be32(b, 20)};
  }
  if (b.size() >= 10 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') {
    return ImageSize{le16(b, 6), le16(b, 8)};
  }
  if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
    // BMP height is negative for top-down images, so its magnitude is taken. Widening to 64 bits
    // before negating keeps the most negative value from overflowing.
    const auto h = static_cast<std::int32_t>(le32(b, 22));
    return ImageSize{le32(b, 18), static_cast<std::uint32_t>(h < 0 ? -std::int64_t(h) : h)};
  }
  if (b.size() >= 30 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F' && b[8] == 'W' &&
      b[9] == 'E' && b[10] == 'B' && b[11] == 'P') {
    if (b[12] == 'V' && b[13] == 'P' && b[14] == '8' && b[15] == 'X') {
      // VP8X stores width minus one and height minus one as 24-bit little-endian values, hence the
      // added 1.
      const std::uint32_t w = 1 + (b[24] | (b[25] << 8) | (b[26] << 16));
      const std::uint32_t h = 1 + (b[27] | (b[28] << 8) | (b[29] << 16));
      return ImageSize{w, h};
    }
    if (b[12] == 'V' && b[13] == 'P' && b[14] == '8' && b[15] == ' ') {
      // The top two bits of each lossy VP8 word are scaling, so the mask keeps 14 bits of size.
      return ImageSize{le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
    }
    // VP8L packs width-1 and height-1 as two 14-bit fields from offset 21. Reading le32 there
    // needs bytes up to index 24, hence the size check.
    if (b[12] == 'V' && b[13] == 'P' && b[14] == '8' && b[15] == 'L' && b.size() >= 25) {
      const std::uint32_t bits = le32(b, 21);
      return ImageSize{1 + (bits & 0x3fff), 1 + ((bits >> 14) & 0x3fff)};
    }
    return std::nullopt;
  }
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    std::size_t at = 2;
    // Walks the JPEG segments: each starts with 0xFF and a marker, fill bytes 0xFF are skipped,
    // and the length counts its own two bytes, so the next marker is at + 2 + length. The loop
    // requires at + 9 to be in range so the frame fields at +5..+8 can be read.
    while (at + 9 < b.size()) {
      if (b[at] != 0xFF) return std::nullopt;
      const std::uint8_t marker = b[at + 1];
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      const std::uint32_t length = (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
      // Start-of-frame markers are C0 to CF, except C4, C8 and CC, which are other segment kinds.
      // Their headers hold height at +5 and width at +7.
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        return ImageSize{(std::uint32_t(b[at + 7]) << 8) | b[at + 8],
                         (std::uint32_t(b[at + 5]) << 8) | b[at + 6]};
      }
      // A length below 2 is invalid, so no size is reported.
      if (length < 2) return std::nullopt;
      at += 2 + length;
    }
  }
  return std::nullopt;
}

namespace {

// imageSize reads at most this much of a page, whether the page is held in
// memory or spooled, so both conversions judge a page alike.
constexpr std::size_t kImageHeadBytes = std::size_t{1} << 20;

// The in-memory path fills data. The spooled path leaves data empty and records spoolOffset
// instead. crc and size cover the decompressed bytes.
struct KeptEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t spoolOffset = 0;  // where a spooled entry starts
  Bytes data;                     // an entry held in memory
};

// Reads the pages and ComicInfo.xml of `a`, handing each piece of an
// entry's bytes to `keep(entry, piece)`; the pieces of one entry arrive in
// order, before the next entry starts.
template <class Keep>
std::vector<KeptEntry> readKeptEntries(archive* a, const ComicLimits& limits, Keep&& keep) {
  // total sums finished kept entries for maxTotalSize, and seen counts every header, skipped ones
  // included, for maxEntries.
  std::vector<KeptEntry> kept;
  std::uint64_t total = 0;
  std::size_t seen = 0;
  bool sawImage = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    // Warnings are tolerated. Anything worse is reported as encryption when libarchive has found
    // encrypted entries, and as a read failure otherwise.
    if (rc < ARCHIVE_WARN) {
      if (archive_read_has_encrypted_entries(a) > 0) throw EncryptedComicError();
      failed("Could not read the archive");
    }
    if (++seen > limits.maxEntries) failed("The archive has too many entries");
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* rawPath = archive_entry_pathname_utf8(entry);
    // Falls back to the raw pathname when no UTF-8 form is available; an entry with neither is
    // skipped.
    if (!rawPath) rawPath = archive_entry_pathname(entry);
    if (!rawPath) continue;
    const std::string path = rawPath;
    const std::string lower = asciiLower(path);
    const bool page = isPageName(lower);
    if (!page && !isComicInfo(lower)) continue;
    // Encryption fails the import only for entries that would be kept.
    if (archive_entry_is_encrypted(entry)) throw EncryptedComicError();
    // Unsafe names are skipped rather than failing the whole import.
    if (!isSafeEntryPath(path)) continue;
    // The declared size only allows early rejection; the loop below enforces the limits on real
    // bytes.
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.maxEntrySize) {
      failed("A page of the archive is too large");
    }

    KeptEntry out;
    out.name = path;
    Bytes head;
    char buffer[65536];
    for (;;) {
      const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (archive_read_has_encrypted_entries(a) > 0) throw EncryptedComicError();
        failed("Could not read the archive");
      }
      const auto count = static_cast<std::size_t>(n);
      // Sizes in headers can lie; the bytes actually produced are what count.
      if (out.size + count > limits.maxEntrySize ||
          total + out.size + count > limits.maxTotalSize) {
        failed("The archive is too large");
      }
      const std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(buffer),
                                                count);
      // Only the first kImageHeadBytes of a page are copied for imageSize, whatever keep does with
      // them.
      if (page && head.size() < kImageHeadBytes) {
        const std::size_t take = std::min(count, kImageHeadBytes - head.size());
        head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
      }
      out.crc = books::crc32(piece, out.crc);
      out.size += count;
      // keep is called after size has grown, so on an entry's first piece out.size equals that
      // piece's size; the spooling callback relies on this.
      keep(out, piece);
    }
    // Empty entries are dropped and do not count as pages.
    if (out.size == 0) continue;
    if (page) {
      // An unknown image format gives no size and is accepted. A known one with a zero side or
      // more than maxImagePixels fails, and the product is taken in 64 bits so 65535 x 65535 does
      // not wrap.
      if (auto size = imageSize(head);
          size && (size->width == 0 || size->height == 0 ||
                   std::uint64_t(size->width) * size->height > limits.maxImagePixels)) {
        failed("A page of the archive has an impossible image size");
      }
      sawImage = true;
    }
    total += out.size;
    kept.push_back(std::move(out));
  }
  // When nothing was kept and libarchive saw encryption, the encryption error is raised instead of
  // "no images".
  if (kept.empty() && archive_read_has_encrypted_entries(a) > 0) throw EncryptedComicError();
  if (!sawImage) failed("no images in archive");

  // stable_sort keeps archive order for identical names. Extensions are lower-cased only after
  // sorting, so the sort sees the original names.
  std::stable_sort(kept.begin(), kept.end(), [](const KeptEntry& x, const KeptEntry& y) {
    return naturalPathLess(x.name, y.name);
  });
  for (auto& entry : kept) entry.name = lowerExtension(entry.name);
  return kept;
}

std::unique_ptr<archive, ArchiveDeleter> newComicReader() {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  if (!a) failed("Could not open the archive");
  supportInProcessFilters(a.get());
  // Every archive format is enabled, but decompression filters are limited to
  // supportInProcessFilters.
  archive_read_support_format_all(a.get());
  return a;
}

ConvertedFile convertedName(std::string_view name) {
  ConvertedFile out;
  std::string base(name);
  const std::string lowerBase = asciiLower(base);
  // The extension is matched in any case but cut from the original name, so "Vol 1.CBR" becomes
  // "Vol 1.cbz"; other names get ".cbz" appended.
  if (lowerBase.size() >= 4 && (lowerBase.ends_with(".cbr") || lowerBase.ends_with(".cb7"))) {
    base.resize(base.size() - 4);
  }
  out.name = base + ".cbz";
  out.type = kCbzType;
  return out;
}

[[noreturn]] void ioFailed(const std::string& what) { throw Error(kIoError, what); }

}  // namespace

ConvertedFile comicArchiveToCbz(std::span<const std::uint8_t> bytes, std::string_view name,
                                const ComicLimits& limits) {
  auto a = newComicReader();
  // The reader reads straight from the caller's bytes, which must stay alive until conversion
  // ends.
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    failed("Could not open the archive");
  }
  const std::vector<KeptEntry> kept =
      readKeptEntries(a.get(), limits, [](KeptEntry& entry, std::span<const std::uint8_t> piece) {
        entry.data.insert(entry.data.end(), piece.begin(), piece.end());
      });
  ConvertedFile out = convertedName(name);
  books::StoredZipWriter writer([&](std::span<const std::uint8_t> data) {
    out.bytes.insert(out.bytes.end(), data.begin(), data.end());
  });
  for (const KeptEntry& entry : kept) {
    writer.beginEntry(entry.name, entry.crc, static_cast<std::uint32_t>(entry.size));
    writer.append(entry.data);
  }
  writer.finish();
  return out;
}

// onRead receives the count of compressed bytes read from source so far, once per decompressed
// piece.
ConvertedFile comicArchiveFileToCbz(const std::filesystem::path& source, std::string_view name,
                                    const std::filesystem::path& output,
                                    const std::filesystem::path& spool, const ComicLimits& limits,
                                    const std::function<void(std::uint64_t)>& onRead) {
  auto a = newComicReader();
  if (archive_read_open_filename(a.get(), source.c_str(), 1 << 16) != ARCHIVE_OK) {
    failed("Could not open the archive");
  }
  // Kept bytes go to the spool in archive order, so each entry can later be copied by offset
  // without holding the whole archive in memory.
  std::ofstream spoolOut(spool, std::ios::binary | std::ios::trunc);
  if (!spoolOut) ioFailed("Could not create a temporary file for the conversion");
  std::uint64_t spooled = 0;
  std::vector<KeptEntry> kept =
      readKeptEntries(a.get(), limits, [&](KeptEntry& entry, std::span<const std::uint8_t> piece) {
        // The first piece is the one whose size equals entry.size, because readKeptEntries has
        // already added it; later pieces follow contiguously.
        if (entry.size == piece.size()) entry.spoolOffset = spooled;  // the entry's first piece
        spoolOut.write(reinterpret_cast<const char*>(piece.data()),
                       static_cast<std::streamsize>(piece.size()));
        if (!spoolOut) ioFailed("Could not write a temporary file for the conversion");
        spooled += piece.size();
        if (onRead) onRead(static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1)));
      });
  // Closing flushes the spool so the reads below see every byte; a failed flush shows up in the
  // check that follows.
  spoolOut.close();
  if (!spoolOut) ioFailed("Could not write a temporary file for the conversion");

  std::ifstream spoolIn(spool, std::ios::binary);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!spoolIn || !out) ioFailed("Could not create the converted file");
  books::StoredZipWriter writer([&](std::span<const std::uint8_t> data) {
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) ioFailed("Could not write the converted file");
  });
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (const KeptEntry& entry : kept) {
    writer.beginEntry(entry.name, entry.crc, static_cast<std::uint32_t>(entry.size));
    // Entries are written in sorted order, not archive order, so each one is found by seeking to
    // its offset.
    spoolIn.seekg(static_cast<std::streamoff>(entry.spoolOffset));
    for (std::uint64_t left = entry.size; left > 0;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      spoolIn.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
      // A short read fails the conversion, since the entry's size and CRC were already written.
      if (static_cast<std::size_t>(spoolIn.gcount()) != want) {
        ioFailed("Could not read a temporary file for the conversion");
      }
      writer.append({buffer.data(), want});
      left -= want;
    }
  }
  writer.finish();
  out.close();
  if (!out) ioFailed("Could not write the converted file");
  // The bytes went to output, so the returned value carries only the name and type from
  // convertedName.
  return convertedName(name);
}

}  // namespace mirel::importer
