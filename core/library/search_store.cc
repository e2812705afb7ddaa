/*
 * Maps search index metadata and chunks to and from JSON records and keeps them in the "meta" and
 * "chunks" stores of the search database. Decoding tolerates damage: a record without its required
 * strings is dropped, and optional fields take fixed defaults. Each LibrarySearchStore method runs
 * one read or write transaction. saveIndex and deleteBook find a book's chunks by the key prefix
 * "hash:", which matches the key field toJson writes for each chunk. searchable reshapes a stored
 * chunk for the full-text search.
 */
#include "core/library/search_store.h"

#include "core/lang/text.h"
#include "core/storage/database.h"
#include "core/storage/store.h"

namespace mirel::library {
namespace {

// Absent or non-string fields give nullopt, so a number where text is expected reads as missing.
std::optional<std::string> optText(const nlohmann::json& v, const char* field) {
  auto it = v.find(field);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Absent or non-numeric fields give the fallback.
std::int64_t intField(const nlohmann::json& v, const char* field, std::int64_t fallback) {
  auto it = v.find(field);
  if (it == v.end() || !it->is_number()) return fallback;
  return it->get<std::int64_t>();
}

}  // namespace

nlohmann::json toJson(const IndexMeta& m) {
  nlohmann::json j = {{"bookHash", m.bookHash},
                      {"status", m.status},
                      {"chunkCount", m.chunkCount},
                      {"format", m.format},
                      {"primaryLanguage", m.primaryLanguage},
                      {"indexedAt", m.indexedAt}};
  // error and fileHash are written only when set, so reading back restores them as nullopt.
  if (m.error) j["error"] = *m.error;
  if (m.fileHash) j["fileHash"] = *m.fileHash;
  return j;
}

// A record needs string bookHash and status or it is dropped; otherwise chunkCount and indexedAt
// default to 0, format to "" and primaryLanguage to "en".
std::optional<IndexMeta> indexMetaFromJson(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto hash = optText(v, "bookHash");
  auto status = optText(v, "status");
  if (!hash || !status) return std::nullopt;
  IndexMeta m;
  m.bookHash = *hash;
  m.status = *status;
  m.chunkCount = static_cast<int>(intField(v, "chunkCount", 0));
  m.format = optText(v, "format").value_or("");
  m.primaryLanguage = optText(v, "primaryLanguage").value_or("en");
  m.indexedAt = intField(v, "indexedAt", 0);
  m.error = optText(v, "error");
  m.fileHash = optText(v, "fileHash");
  return m;
}

// The record carries its own key, bookHash + ":" + chunkId, so book "b" with chunk "7" is stored
// as "b:7"; a missing cfi is written as null.
nlohmann::json toJson(const StoredChunk& c) {
  nlohmann::json j = {{"key", c.key()},
                      {"bookHash", c.bookHash},
                      {"chunkId", c.chunkId},
                      {"text", lang::toUtf8(c.text)},
                      {"body", lang::toUtf8(c.body)},
                      {"cfi", c.cfi ? nlohmann::json(*c.cfi) : nlohmann::json(nullptr)},
                      {"sectionIndex", c.sectionIndex},
                      {"page", c.page}};
  if (c.chapterTitle) j["chapterTitle"] = *c.chapterTitle;
  return j;
}

// Needs string bookHash, chunkId and text; body falls back to text, sectionIndex to 0 and page to
// 1, and a null cfi reads back as nullopt.
std::optional<StoredChunk> storedChunkFromJson(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto hash = optText(v, "bookHash");
  auto id = optText(v, "chunkId");
  auto text = optText(v, "text");
  if (!hash || !id || !text) return std::nullopt;
  StoredChunk c;
  c.bookHash = *hash;
  c.chunkId = *id;
  c.text = lang::toUtf16(*text);
  c.body = lang::toUtf16(optText(v, "body").value_or(*text));
  c.cfi = optText(v, "cfi");
  c.sectionIndex = static_cast<int>(intField(v, "sectionIndex", 0));
  c.chapterTitle = optText(v, "chapterTitle");
  c.page = static_cast<int>(intField(v, "page", 1));
  return c;
}

StoredChunk storedChunk(std::string_view bookHash, const Chunk& chunk,
                        std::optional<std::string> cfi) {
  // Fields follow StoredChunk's declaration order: bookHash, chunkId, text, body, cfi,
  // sectionIndex, chapterTitle, page.
  return {std::string(bookHash), chunk.id,           chunk.text,         chunk.body,
          std::move(cfi),        chunk.sectionIndex, chunk.chapterTitle, chunk.page};
}

SearchableChunk searchable(StoredChunk c) {
  // The key is built first because it reads bookHash and chunkId, which the next line moves out.
  std::string key = c.key();
  return {std::move(key),   std::move(c.bookHash), std::move(c.text),         std::move(c.body),
          std::move(c.cfi), c.sectionIndex,        std::move(c.chapterTitle), c.page};
}

std::optional<IndexMeta> LibrarySearchStore::getMeta(std::string_view bookHash) {
  auto record = db().read([&](Transaction& txn) { return txn.store("meta").get(bookHash); });
  // A record that no longer decodes reads as absent, the same as an unindexed book.
  return record ? indexMetaFromJson(*record) : std::nullopt;
}

std::vector<IndexMeta> LibrarySearchStore::allMeta() {
  auto records = db().read([](Transaction& txn) { return txn.store("meta").getAll(); });
  std::vector<IndexMeta> out;
  for (const auto& r : records) {
    // Undecodable records are skipped rather than failing the whole read.
    if (auto m = indexMetaFromJson(r)) out.push_back(std::move(*m));
  }
  return out;
}

void LibrarySearchStore::saveIndex(const IndexMeta& meta, const std::vector<StoredChunk>& chunks) {
  db().write([&](Transaction& txn) {
    Store store = txn.store("chunks");
    // Old chunks are removed by key prefix before the new ones go in, so a re-index with fewer
    // chunks leaves none behind, and the meta is written in the same transaction.
    store.removeRange(KeyRange::prefix(meta.bookHash + ":"));
    for (const auto& c : chunks) store.put(toJson(c));
    txn.store("meta").put(toJson(meta));
  });
}

std::vector<StoredChunk> LibrarySearchStore::allChunks() {
  auto records = db().read([](Transaction& txn) { return txn.store("chunks").getAll(); });
  std::vector<StoredChunk> out;
  out.reserve(records.size());
  for (const auto& r : records) {
    if (auto c = storedChunkFromJson(r)) out.push_back(std::move(*c));
  }
  return out;
}

std::vector<StoredChunk> LibrarySearchStore::bookChunks(std::string_view bookHash) {
  auto records = db().read([&](Transaction& txn) {
    // Reads through the byBook index instead of scanning every chunk.
    return txn.store("chunks").getAllByIndex("byBook", std::string(bookHash));
  });
  std::vector<StoredChunk> out;
  for (const auto& r : records) {
    if (auto c = storedChunkFromJson(r)) out.push_back(std::move(*c));
  }
  return out;
}

void LibrarySearchStore::deleteBook(std::string_view bookHash) {
  db().write([&](Transaction& txn) {
    // Chunks by key prefix and the meta record go together in one transaction.
    txn.store("chunks").removeRange(KeyRange::prefix(std::string(bookHash) + ":"));
    txn.store("meta").remove(bookHash);
  });
}

void LibrarySearchStore::clear() {
  db().write([](Transaction& txn) {
    txn.store("chunks").clear();
    txn.store("meta").clear();
  });
}

}  // namespace mirel::library
