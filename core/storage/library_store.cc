/*
 * Keeps the library in the main database: book records, per-book configurations, and file and
 * cover entries whose bytes sit in a content-addressed blob directory. The database is opened
 * through a LazyDatabase on first use. A file write stages the blob first, then commits it inside
 * the same write transaction that records the entry. Replacing or removing entries passes the old
 * hashes to collect, which deletes only blobs no files or covers entry still refers to. Each
 * change calls changed() once the database work is done.
 */
#include "core/storage/library_store.h"

#include <algorithm>
#include <set>

#include "core/error.h"
#include "core/storage/hash.h"
#include "core/storage/store.h"

namespace mirel {
namespace {

constexpr const char* kBooks = "books";
constexpr const char* kConfigs = "configs";
constexpr const char* kFiles = "files";
constexpr const char* kCovers = "covers";

const DatabaseSchema& mainSchema() { return *findDatabaseSchema(kMainDatabase); }

// A present, non-null deletedAt marks a book as deleted; listBooks leaves it out.
bool isDeleted(const nlohmann::json& book) {
  auto found = book.find("deletedAt");
  return found != book.end() && !found->is_null();
}

// A missing or non-numeric field counts as 0.
double numberField(const nlohmann::json& record, const char* name) {
  auto found = record.find(name);
  return found != record.end() && found->is_number() ? found->get<double>() : 0;
}

// titleSort if it is a non-empty string, else title, else empty.
std::string titleSortForm(const nlohmann::json& book) {
  for (const char* name : {"titleSort", "title"}) {
    auto found = book.find(name);
    if (found != book.end() && found->is_string() &&
        !found->get_ref<const std::string&>().empty()) {
      return found->get<std::string>();
    }
  }
  return {};
}

// A stored entry this program wrote; a field of another type means the
// record is damaged, which is no fault of the caller's arguments.
FileInfo infoOf(const nlohmann::json& record) {
  // A non-object record, or a field of the wrong type, throws kDatabaseDamaged. An absent field
  // returns nullptr and leaves the FileInfo default in place.
  const auto field = [&record](const char* name, auto check) -> const nlohmann::json* {
    auto found = record.is_object() ? record.find(name) : record.end();
    if (!record.is_object() || (found != record.end() && !check(*found))) {
      throw Error(kDatabaseDamaged,
                  std::string("a stored file entry is damaged: '") + name + "' cannot be read");
    }
    return found == record.end() ? nullptr : &*found;
  };
  const auto isText = [](const nlohmann::json& v) { return v.is_string(); };
  // Only unsigned integers count as a size; -1 or 1.5 mark the entry as damaged.
  const auto isSize = [](const nlohmann::json& v) { return v.is_number_unsigned(); };
  FileInfo info;
  if (auto v = field(kBlobHashField, isText)) info.sha256 = v->get<std::string>();
  if (auto v = field("size", isSize)) info.size = v->get<std::uint64_t>();
  if (auto v = field("type", isText)) info.type = v->get<std::string>();
  return info;
}

}  // namespace

std::filesystem::path blobRoot(const std::filesystem::path& dataDir) { return dataDir / "blobs"; }

// ("abc", 0) gives "audio:abc:0", which the "audio:abc:" prefix in deleteBook matches.
std::string audioFileKey(std::string_view hash, std::int64_t index) {
  return "audio:" + std::string(hash) + ":" + std::to_string(index);
}

LibraryStore::LibraryStore(const std::filesystem::path& dataDir)
    : LibraryStore(dataDir, std::make_shared<LazyDatabase>(dataDir, mainSchema())) {}

LibraryStore::LibraryStore(const std::filesystem::path& dataDir, std::shared_ptr<LazyDatabase> db)
    : db_(std::move(db)), blobs_(blobRoot(dataDir)) {
  // Removes leftovers from staging that never reached commit.
  blobs_.removeStaleTemporaries();
}

std::unique_ptr<LibraryStore> createWebLibraryStore(const std::filesystem::path& dataDir) {
  return std::make_unique<LibraryStore>(dataDir);
}

std::vector<nlohmann::json> LibraryStore::listBooks() {
  // Books come back newest first by updatedAt, then by title; non-objects and deleted books are
  // left out.
  auto all = db_->get().read([](Transaction& txn) { return txn.store(kBooks).getAll(); });
  struct Entry {
    double updatedAt;
    std::string title;
    nlohmann::json* book;
  };
  std::vector<Entry> entries;
  entries.reserve(all.size());
  for (auto& book : all) {
    if (!book.is_object() || isDeleted(book)) continue;
    // Entries point into all, which is not resized after this, so the pointers stay valid until
    // the moves below.
    entries.push_back({numberField(book, "updatedAt"), titleSortForm(book), &book});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Byte comparison: updatedAt 5 comes before 3; at equal times "Zed" comes before "apple",
    // since upper case sorts first. stable_sort keeps store order for equal pairs.
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    return a.title < b.title;
  });
  std::vector<nlohmann::json> out;
  out.reserve(entries.size());
  for (auto& entry : entries) out.push_back(std::move(*entry.book));
  return out;
}

std::optional<nlohmann::json> LibraryStore::getBook(std::string_view hash) {
  return db_->get().read([&](Transaction& txn) { return txn.store(kBooks).get(hash); });
}

void LibraryStore::putBook(const nlohmann::json& book) {
  db_->get().write([&](Transaction& txn) { txn.store(kBooks).put(book); });
  changed();
}

// The book record goes first, in its own transaction. Each later step runs as a separate write, so
// a failure stops the steps after it but leaves earlier ones done.
void LibraryStore::deleteBook(std::string_view hash) {
  const std::string key(hash);
  Database& db = db_->get();
  db.write([&](Transaction& txn) { txn.store(kBooks).remove(key); });
  // From here on the book is gone, whether or not the rest of the cascade succeeds.
  struct Notify {
    const LibraryStore* store;
    // Runs on every exit from here, thrown or not, so listeners learn the book is gone.
    ~Notify() { store->changed(); }
  } notify{this};
  db.write([&](Transaction& txn) { txn.store(kConfigs).remove(key); });
  removeEntries(kFiles, KeyRange::only(key));
  // The trailing colon keeps book "abc" from matching entries of book "abcd".
  removeEntries(kFiles, KeyRange::prefix("audio:" + key + ":"));
  removeEntries(kFiles, KeyRange::prefix("audiocache:" + key + ":"));
  removeEntries(kCovers, KeyRange::only(key));
}

std::vector<nlohmann::json> LibraryStore::listConfigs() {
  return db_->get().read([](Transaction& txn) { return txn.store(kConfigs).getAll(); });
}

std::optional<nlohmann::json> LibraryStore::getConfig(std::string_view hash) {
  return db_->get().read([&](Transaction& txn) { return txn.store(kConfigs).get(hash); });
}

void LibraryStore::putConfig(const nlohmann::json& config) {
  db_->get().write([&](Transaction& txn) { txn.store(kConfigs).put(config); });
  changed();
}

// Shallow merge: each top-level patch field replaces the stored one whole. Stored {a:1, b:{x:1}}
// with patch {b:{y:2}} gives {a:1, b:{y:2}, bookHash}.
nlohmann::json LibraryStore::updateConfig(std::string_view bookHash, const nlohmann::json& patch) {
  if (!patch.is_object()) throw Error(kInvalidArgument, "a configuration patch must be an object");
  auto merged = db_->get().write([&](Transaction& txn) {
    auto store = txn.store(kConfigs);
    auto config = store.get(bookHash).value_or(nlohmann::json::object());
    // A missing or non-object stored config starts over from an empty object.
    if (!config.is_object()) config = nlohmann::json::object();
    for (const auto& [field, value] : patch.items()) config[field] = value;
    // Set after the merge, so a patch cannot move the config to another book.
    config["bookHash"] = std::string(bookHash);
    store.put(config);
    return config;
  });
  changed();
  return merged;
}

// Returns nullopt when no entry exists; otherwise the stored info plus the requested byte range
// read from the blob, with the range's offset echoed.
std::optional<FileContent> LibraryStore::readEntry(const char* store, std::string_view key,
                                                   const ByteRange& range) {
  auto record = db_->get().read([&](Transaction& txn) { return txn.store(store).get(key); });
  if (!record) return std::nullopt;
  FileContent content;
  content.info = infoOf(*record);
  content.offset = range.offset;
  content.bytes = blobs_.read(content.info.sha256, range);
  return content;
}

FileInfo LibraryStore::writeEntry(const char* store, std::string_view key, StagedBlob staged,
                                  std::string_view type) {
  // The entry records the staged blob's own hash and size, with the caller's type.
  FileInfo info{staged.ref().hash, staged.ref().size, std::string(type)};
  const nlohmann::json record = {
      {kBlobHashField, info.sha256}, {"size", info.size}, {"type", info.type}};
  // The file goes into place inside the transaction that records it, so a
  // concurrent collection (also a write transaction) sees both or neither.
  auto previous = db_->get().write([&](Transaction& txn) {
    auto entries = txn.store(store);
    auto old = entries.get(key);
    blobs_.commit(staged);
    entries.put(key, record);
    return old;
  });
  // A new hash leaves the old blob possibly unreferenced, so it is collected. The same hash means
  // the blob is still in use.
  if (previous) {
    auto old = infoOf(*previous);
    if (old.sha256 != info.sha256) collect({old.sha256});
  }
  changed();
  return info;
}

// Hashes are gathered and entries removed in one transaction. A damaged record throws in infoOf
// and so aborts the whole removal.
void LibraryStore::removeEntries(const char* store, const KeyRange& range) {
  auto hashes = db_->get().write([&](Transaction& txn) {
    auto entries = txn.store(store);
    std::vector<std::string> found;
    for (const auto& record : entries.getAll(range)) found.push_back(infoOf(record).sha256);
    entries.removeRange(range);
    return found;
  });
  // Collected after the commit, so the removed entries no longer count as references.
  collect(hashes);
}

void LibraryStore::collect(const std::vector<std::string>& hashes) {
  // Duplicates collapse, and the empty hash of an entry without one is dropped.
  std::set<std::string> unique(hashes.begin(), hashes.end());
  unique.erase(std::string());
  if (unique.empty()) return;
  // A write transaction: puts record a blob inside theirs, so the check and
  // the removal cannot interleave with one.
  db_->get().write([&](Transaction& txn) {
    auto files = txn.store(kFiles);
    auto covers = txn.store(kCovers);
    for (const auto& hash : unique) {
      // A stored value that is not a content hash never reaches blobs_.remove. A blob still
      // referred to by any file or cover entry is kept.
      if (!isContentHash(hash) || files.refersToBlob(hash) || covers.refersToBlob(hash)) continue;
      blobs_.remove(hash);
    }
  });
}

std::optional<FileContent> LibraryStore::getBookFile(std::string_view hash,
                                                     const ByteRange& range) {
  return readEntry(kFiles, hash, range);
}

// Gives the blob's path for the recorded hash, or nullopt when there is no entry.
std::optional<std::filesystem::path> LibraryStore::bookFilePath(std::string_view hash) {
  auto record = db_->get().read([&](Transaction& txn) { return txn.store(kFiles).get(hash); });
  if (!record) return std::nullopt;
  return blobs_.pathOf(infoOf(*record).sha256);
}

FileInfo LibraryStore::putBookFile(std::string_view hash, std::span<const std::uint8_t> bytes,
                                   std::string_view type) {
  return writeEntry(kFiles, hash, blobs_.stage(bytes), type);
}

FileInfo LibraryStore::putBookFileFrom(const std::filesystem::path& source, std::string_view type,
                                       const std::function<void(std::uint64_t)>& onCopied) {
  // The entry's key is the content hash of the copied bytes, not a caller's key. onCopied receives
  // progress as the file is staged.
  StagedBlob staged = blobs_.stageFile(source, onCopied);
  // Copied before the call, because function arguments are evaluated in an unspecified order and
  // the moved-to parameter could be built before staged.ref() is read.
  const std::string hash = staged.ref().hash;
  return writeEntry(kFiles, hash, std::move(staged), type);
}

std::optional<FileContent> LibraryStore::getBookCover(std::string_view hash,
                                                      const ByteRange& range) {
  return readEntry(kCovers, hash, range);
}

FileInfo LibraryStore::putBookCover(std::string_view hash, std::span<const std::uint8_t> bytes,
                                    std::string_view type) {
  return writeEntry(kCovers, hash, blobs_.stage(bytes), type);
}

std::optional<FileContent> LibraryStore::getAudioFile(std::string_view hash, std::int64_t index,
                                                      const ByteRange& range) {
  return readEntry(kFiles, audioFileKey(hash, index), range);
}

FileInfo LibraryStore::putAudioFile(std::string_view hash, std::int64_t index,
                                    std::span<const std::uint8_t> bytes, std::string_view type) {
  return writeEntry(kFiles, audioFileKey(hash, index), blobs_.stage(bytes), type);
}

std::optional<FileContent> LibraryStore::getCachedAudio(std::string_view key,
                                                        const ByteRange& range) {
  return readEntry(kFiles, key, range);
}

FileInfo LibraryStore::putCachedAudio(std::string_view key, std::span<const std::uint8_t> bytes,
                                      std::string_view type) {
  return writeEntry(kFiles, key, blobs_.stage(bytes), type);
}

void LibraryStore::deleteCachedAudio(std::string_view key) {
  // Removes exactly one key and collects its blob.
  removeEntries(kFiles, KeyRange::only(std::string(key)));
  changed();
}

std::vector<std::string> LibraryStore::cachedAudioKeys(const std::string& prefix) {
  // Only keys are read; records and blobs are left untouched.
  return db_->get().read(
      [&](Transaction& txn) { return txn.store(kFiles).getAllKeys(KeyRange::prefix(prefix)); });
}

void LibraryStore::clearCachedAudio(const std::string& prefix) {
  // An empty prefix matches every files entry, books included.
  removeEntries(kFiles, KeyRange::prefix(prefix));
  changed();
}

// Reads only the record; the blob itself is not opened.
std::optional<FileInfo> LibraryStore::fileInfo(std::string_view key) {
  auto record = db_->get().read([&](Transaction& txn) { return txn.store(kFiles).get(key); });
  if (!record) return std::nullopt;
  return infoOf(*record);
}

std::optional<FileContent> LibraryStore::getFile(std::string_view key, const ByteRange& range) {
  return readEntry(kFiles, key, range);
}

FileInfo LibraryStore::putFile(std::string_view key, std::span<const std::uint8_t> bytes,
                               std::string_view type) {
  return writeEntry(kFiles, key, blobs_.stage(bytes), type);
}

// Same as putBookFileFrom, except the key comes from the caller and no progress is reported.
FileInfo LibraryStore::putFileFrom(std::string_view key, const std::filesystem::path& source,
                                   std::string_view type) {
  return writeEntry(kFiles, key, blobs_.stageFile(source), type);
}

}  // namespace mirel
