// ZIP containers: capped reading of untrusted archives (libarchive) and
// deterministic writing (stored entries, fixed dates), so that the same
// input always gives the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_registry.h"  // Bytes

namespace mirel::books {

// Package documents, navigation and container files are never this large;
// a larger one is a decompression bomb.
inline constexpr std::uint64_t kMaxMarkupBytes = std::uint64_t{16} << 20;

struct ZipLimits {
  std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;  // all entries, uncompressed
  std::uint64_t maxEntryBytes = std::uint64_t{256} << 20;
  std::size_t maxEntries = 20000;
};

struct ZipEntry {
  std::string name;        // as stored, "/"-separated
  std::uint64_t size = 0;  // uncompressed, as declared
};

// A read-only view of a ZIP held in memory. Opening lists the entries and
// refuses the archive (Error kBookFormat) when a name is unsafe (absolute,
// "..", backslash, NUL) or it is not a ZIP, and (Error kBookTooLarge) when
// the limits are exceeded. Reads decompress one entry at a time and stop at
// the declared size or the limit, whichever is smaller. Thread-safe.
class ZipArchive {
 public:
  static std::shared_ptr<const ZipArchive> open(std::shared_ptr<const Bytes> bytes,
                                                ZipLimits limits = {});

  const std::vector<ZipEntry>& entries() const { return entries_; }
  const ZipEntry* find(std::string_view name) const;
  // Nothing when absent or unreadable (corrupt, encrypted); Error
  // kBookTooLarge when the entry is larger than `maxBytes` or the limit.
  std::optional<Bytes> read(std::string_view name, std::uint64_t maxBytes = UINT64_MAX) const;

  ZipArchive(std::shared_ptr<const Bytes> bytes, ZipLimits limits)
      : bytes_(std::move(bytes)), limits_(limits) {}

 private:
  std::shared_ptr<const Bytes> bytes_;
  ZipLimits limits_;
  std::vector<ZipEntry> entries_;
};

// True for "PK\3\4" at the start.
bool looksLikeZip(std::span<const std::uint8_t> bytes);

struct ZipWriteEntry {
  std::string name;
  Bytes data;
};

// A ZIP with every entry stored (no compression), dated 1980-01-01 00:00,
// in the given order, without extra fields.
Bytes writeStoredZip(const std::vector<ZipWriteEntry>& entries);

// The same bytes written an entry at a time to `sink`, for archives too
// large to hold: each entry's CRC-32 and size are given up front (its local
// header precedes its data), then exactly `size` bytes through `append`.
// Sizes and offsets are 32-bit (no ZIP64): Error("invalid_argument") past
// 4 GiB or 65,535 entries.
class StoredZipWriter {
 public:
  using Sink = std::function<void(std::span<const std::uint8_t>)>;
  explicit StoredZipWriter(Sink sink) : sink_(std::move(sink)) {}

  void beginEntry(std::string_view name, std::uint32_t crc, std::uint32_t size);
  void append(std::span<const std::uint8_t> data);
  // Writes the central directory; nothing may follow.
  void finish();

 private:
  void emit(const Bytes& bytes);

  Sink sink_;
  Bytes central_;
  std::uint64_t written_ = 0;
  std::uint64_t entries_ = 0;
  std::uint64_t pending_ = 0;  // data bytes the current entry still owes
};

// `previous` continues a checksum over data that came before.
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t previous = 0);

}  // namespace mirel::books
