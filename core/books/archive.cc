/*
 * Reads ZIP archives from memory through libarchive and writes uncompressed ones. ZipArchive::open
 * reads every header once, refuses unsafe names and enforces the entry count and size limits, and
 * records the name and declared size of each regular file. read opens the archive again, scans to
 * the entry and unpacks no more than the declared size and the caps allow. StoredZipWriter must be
 * driven as beginEntry, then append until the announced size is reached, for each entry, then
 * finish. It sends the local headers and data to the sink and collects the central directory for
 * finish.
 */
#include "core/books/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <unordered_set>

#include "core/books/book.h"
#include "core/error.h"

namespace mirel::books {
namespace {

// The reader is then freed on every return and every throw that follows openReader.
struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

// Returns null when allocation or opening fails; only the seekable ZIP reader is turned on.
ArchivePtr openReader(const Bytes& bytes) {
  ArchivePtr a(archive_read_new());
  if (!a) return nullptr;
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return nullptr;
  return a;
}

// Refuses empty and absolute names, backslashes, NUL bytes, a drive letter such as "C:", and any
// ".." segment. Because the loop runs while start <= size, the last segment is also checked, even
// an empty one: "a/.." is caught.
bool unsafeName(std::string_view name) {
  if (name.empty() || name.front() == '/') return true;
  if (name.find('\\') != std::string_view::npos) return true;
  if (name.find('\0') != std::string_view::npos) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// The signature of a ZIP local file header, "PK\3\4".
bool looksLikeZip(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

std::shared_ptr<const ZipArchive> ZipArchive::open(std::shared_ptr<const Bytes> bytes,
                                                   ZipLimits limits) {
  // The shared bytes are kept with the archive because read opens them again for every lookup.
  auto zip = std::make_shared<ZipArchive>(bytes, limits);
  ArchivePtr a = openReader(*bytes);
  if (!a) throw Error(kBookFormat, "Not a readable ZIP archive");
  std::uint64_t total = 0;
  std::unordered_set<std::string> seen;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      // A failure at the first header means the archive is unreadable; after that, the entries
      // already listed are kept.
      if (zip->entries_.empty()) throw Error(kBookFormat, "Not a readable ZIP archive");
      break;  // a damaged tail: keep what the directory listed
    }
    const char* rawName = archive_entry_pathname(entry);
    std::string name = rawName != nullptr ? rawName : "";
    // Names are checked before the regular-file filter, so one unsafe directory name rejects the
    // whole archive.
    if (unsafeName(name)) throw Error(kBookFormat, "Unsafe path in archive: " + name);
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    if (zip->entries_.size() >= limits.maxEntries) {
      throw Error(kBookTooLarge, "Too many entries in archive");
    }
    // An entry with no recorded size counts as 0 toward the limits.
    std::uint64_t size = archive_entry_size_is_set(entry)
                             ? static_cast<std::uint64_t>(archive_entry_size(entry))
                             : 0;
    if (size > limits.maxEntryBytes) throw Error(kBookTooLarge, "Archive entry too large: " + name);
    total += size;
    if (total > limits.maxTotalBytes) throw Error(kBookTooLarge, "Archive too large when unpacked");
    // Duplicates have already been added to total but do not count toward maxEntries, which counts
    // kept entries only.
    if (!seen.insert(name).second) continue;  // the first of duplicate names wins
    zip->entries_.push_back({name, size});
  }
  return zip;
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
  for (const ZipEntry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Returns nullopt for an unknown name, a reader error, an encrypted entry, or data longer than its
// declared size. Throws when the declared size is above maxBytes or the archive's entry limit.
std::optional<Bytes> ZipArchive::read(std::string_view name, std::uint64_t maxBytes) const {
  const ZipEntry* known = find(name);
  if (known == nullptr) return std::nullopt;
  std::uint64_t limit = std::min(maxBytes, limits_.maxEntryBytes);
  if (known->size > limit) throw Error(kBookTooLarge, "Archive entry too large: " + known->name);
  ArchivePtr a = openReader(*bytes_);
  if (!a) return std::nullopt;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return std::nullopt;
    const char* rawName = archive_entry_pathname(entry);
    // Matches by exact name, taking the first header with that name, which is the same entry that
    // open kept.
    if (rawName == nullptr || name != rawName) continue;
    if (archive_entry_is_encrypted(entry)) return std::nullopt;
    // The declared size can lie; never unpack more than it or the cap.
    std::uint64_t cap = std::min(known->size, limit);
    Bytes out;
    // Reserving at most 1 MiB keeps a large declared size from allocating memory before any data
    // arrives.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(cap, 1 << 20)));
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
      la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      // An entry that declares 10 bytes and yields 12 stops here before anything past the cap is
      // stored.
      if (out.size() + static_cast<std::uint64_t>(n) > cap)
        return std::nullopt;  // lied about its size
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
  }
}

// Table-driven CRC-32 with the reflected polynomial 0xEDB88320 and inversion at both ends, as ZIP
// uses. Passing an earlier result as previous continues the checksum over chunks: crc32(b,
// crc32(a)) equals the CRC of a followed by b.
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t previous) {
  // The table is built once, on the first call, as a function-local static.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = previous ^ 0xFFFFFFFFu;
  for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

namespace {
// ZIP fields are little-endian: 0x0800 goes out as 00 08.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
}  // namespace

// 1980-01-01 00:00:00 in DOS form: time 0, date (0 << 9) | (1 << 5) | 1.
constexpr std::uint32_t kDosTime = 0;
constexpr std::uint32_t kDosDate = (1u << 5) | 1u;

// Every byte that goes out passes through emit or append, so written_ is always the next offset,
// which the central directory needs.
void StoredZipWriter::emit(const Bytes& bytes) {
  sink_(bytes);
  written_ += bytes.size();
}

// The CRC and size go into the local header before any data, so the caller must know both in
// advance; an identical record with this entry's offset is appended to central_.
void StoredZipWriter::beginEntry(std::string_view name, std::uint32_t crc, std::uint32_t size) {
  if (pending_ != 0) throw Error(kInvalidArgument, "the previous ZIP entry is incomplete");
  // A start offset above 32 bits, a count beyond the 16-bit end record field, or a name longer
  // than 65535 bytes does not fit the classic format.
  if (written_ > 0xFFFFFFFFu || entries_ >= 0xFFFF || name.size() > 0xFFFF) {
    throw Error(kInvalidArgument, "the ZIP needs ZIP64");
  }
  const auto offset = static_cast<std::uint32_t>(written_);
  const auto nameSize = static_cast<std::uint32_t>(name.size());
  Bytes local;
  put32(local, 0x04034b50);
  put16(local, 10);      // version needed
  put16(local, 0x0800);  // UTF-8 names
  put16(local, 0);       // stored
  put16(local, kDosTime);
  put16(local, kDosDate);
  put32(local, crc);
  put32(local, size);
  put32(local, size);
  put16(local, nameSize);
  put16(local, 0);
  local.insert(local.end(), name.begin(), name.end());
  emit(local);
  // The next beginEntry or finish throws until append has delivered exactly this many bytes.
  pending_ = size;
  ++entries_;

  put32(central_, 0x02014b50);
  put16(central_, 20);  // made by
  put16(central_, 10);
  put16(central_, 0x0800);
  put16(central_, 0);
  put16(central_, kDosTime);
  put16(central_, kDosDate);
  put32(central_, crc);
  put32(central_, size);
  put32(central_, size);
  put16(central_, nameSize);
  put16(central_, 0);  // extra
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk
  put16(central_, 0);  // internal attributes
  put32(central_, 0);  // external attributes
  put32(central_, offset);
  central_.insert(central_.end(), name.begin(), name.end());
}

// Can be called many times per entry; a chunk that would go past the announced size throws before
// anything is written.
void StoredZipWriter::append(std::span<const std::uint8_t> data) {
  if (data.size() > pending_) throw Error(kInvalidArgument, "more ZIP entry data than announced");
  sink_(data);
  written_ += data.size();
  pending_ -= data.size();
}

void StoredZipWriter::finish() {
  if (pending_ != 0) throw Error(kInvalidArgument, "the last ZIP entry is incomplete");
  if (written_ > 0xFFFFFFFFu) throw Error(kInvalidArgument, "the ZIP needs ZIP64");
  const auto centralOffset = static_cast<std::uint32_t>(written_);
  const auto count = static_cast<std::uint32_t>(entries_);
  // The central directory and the end record go out in one emit; the end record's fields refer to
  // the data before it, so its offset is taken first.
  Bytes end = std::move(central_);
  // Measured before the end record is appended, so only the directory itself is counted.
  const auto centralSize = static_cast<std::uint32_t>(end.size());
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, count);
  put16(end, count);
  put32(end, centralSize);
  put32(end, centralOffset);
  put16(end, 0);
  emit(end);
}

Bytes writeStoredZip(const std::vector<ZipWriteEntry>& entries) {
  Bytes out;
  StoredZipWriter writer(
      [&](std::span<const std::uint8_t> data) { out.insert(out.end(), data.begin(), data.end()); });
  for (const ZipWriteEntry& entry : entries) {
    // Each entry's whole data is hashed first, because beginEntry needs the CRC before the data is
    // written.
    writer.beginEntry(entry.name, crc32(entry.data), static_cast<std::uint32_t>(entry.data.size()));
    writer.append(entry.data);
  }
  writer.finish();
  return out;
}

}  // namespace mirel::books
