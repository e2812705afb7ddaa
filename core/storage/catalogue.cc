/*
 * Builds the fixed list of database schemas once, on first use, and answers lookups into it by
 * linear name search. The small helpers in the anonymous namespace fill StoreSchema and
 * IndexSchema for three kinds of store: keyed by a record field, keyed explicitly with an empty
 * key path, or binary. databaseCatalogue keeps the list in a function-local static that is never
 * modified, so pointers returned by findDatabaseSchema, findStore and findIndex stay valid while
 * that static lives. Retired names sit in a separate list that no lookup searches.
 */
#include "core/storage/catalogue.h"

namespace mirel {
namespace {

// A store whose key is read from each record at keyPath. The trailing false keeps it non-binary,
// and it has no indexes unless some are passed.
StoreSchema keyed(std::string name, std::string keyPath, std::vector<IndexSchema> indexes = {}) {
  return StoreSchema{std::move(name), std::move(keyPath), std::move(indexes), false};
}

// An empty key path means the caller supplies every key, and the store has no indexes.
StoreSchema explicitKeys(std::string name) { return StoreSchema{std::move(name), "", {}, false}; }

// Binary stores also take explicit keys and carry no indexes, so only the binary flag differs from
// explicitKeys.
StoreSchema binaryStore(std::string name) { return StoreSchema{std::move(name), "", {}, true}; }

// Indexes are non-unique unless asked for; in this catalogue only one index passes true.
IndexSchema index(std::string name, std::string keyPath, bool unique = false) {
  return IndexSchema{std::move(name), std::move(keyPath), unique};
}

// Entries keep the order shown, with the main database first as the header promises; each one
// gives name, version, stores and blocked message. A std::nullopt message makes an open wait for
// the other holder instead of failing. Store names such as subscriptions, meta and chunks recur in
// several databases, which works because findStore searches only within one entry.
std::vector<DatabaseSchema> buildCatalogue() {
  return {
      {"mirel",
       2,
       {keyed("books", "hash"), keyed("configs", "bookHash"), binaryStore("files"),
        binaryStore("covers")},
       "Mirel database upgrade blocked by another tab"},
      {"mirel-settings",
       2,
       {explicitKeys("kv")},
       "Mirel settings database upgrade blocked by another tab"},
      {"mirel-stats",
       1,
       {keyed("sessions", "id", {index("byBook", "bookHash")})},
       "Mirel stats store upgrade blocked by another tab"},
      {"mirel-library-search",
       1,
       {keyed("meta", "bookHash"), keyed("chunks", "key", {index("byBook", "bookHash")})},
       "Mirel library-search upgrade blocked by another tab"},
      {"mirel-opds",
       2,
       {keyed("catalogs", "id"), keyed("subscriptions", "catalogId")},
       "Mirel OPDS database upgrade blocked by another tab"},
      {"mirel-vocab",
       1,
       {keyed("words", "key", {index("byLang", "targetLang")})},
       "Mirel vocab store upgrade blocked by another tab"},
      {"mirel-lookups",
       1,
       {keyed("lookups", "key")},
       "Mirel lookups store upgrade blocked by another tab"},
      {"mirel-srs",
       2,
       {keyed("notes", "id", {index("byDedup", "dedupKey", true)}),
        keyed("cards", "id", {index("byLang", "lang"), index("byNote", "noteId")}),
        keyed("logs", "id"), keyed("audio", "id", {index("audioByNote", "noteId")})},
       "Mirel SRS store upgrade blocked by another tab"},
      {"mirel-sync",
       1,
       {explicitKeys("rows"), explicitKeys("pending"), explicitKeys("meta")},
       std::nullopt},
      {"mirel-translations",
       1,
       {keyed("entries", "key", {index("byCreatedAt", "createdAt")})},
       "Mirel translation cache upgrade blocked by another tab"},
      {"mirel-dictionaries",
       1,
       {keyed("dictionaries", "id")},
       "Mirel dictionary database upgrade blocked by another tab"},
      {"mirel-book-difficulty",
       1,
       {keyed("difficulty", "key")},
       "Mirel readability store upgrade blocked by another tab"},
      {"mirel-fonts",
       1,
       {keyed("fonts", "id")},
       "Mirel fonts database upgrade blocked by another tab"},
      {"mirel-podcasts",
       1,
       {keyed("subscriptions", "id"), keyed("progress", "contentId")},
       "Mirel podcasts database upgrade blocked by another tab"},
      {"mirel-transcripts",
       1,
       {keyed("transcripts", "key", {index("byFeed", "feedUrl")})},
       "Mirel transcripts upgrade blocked by another tab"},
      {"mirel-news",
       1,
       {keyed("subscriptions", "id"), keyed("articleState", "contentId")},
       "Mirel news database upgrade blocked by another tab"},
      {"mirel-manga",
       1,
       {keyed("series", "id"), keyed("chapterState", "contentId")},
       "Mirel manga database upgrade blocked by another tab"},
      {"mirel-summaries",
       1,
       {keyed("summaries", "key", {index("byBook", "bookHash")})},
       "Mirel summaries upgrade blocked by another tab"},
      {"mirel-brio",
       2,
       {keyed("meta", "bookHash"), keyed("chunks", "key", {index("byBook", "bookHash")}),
        keyed("sessions", "id", {index("sessionsByBook", "bookHash")}),
        keyed("messages", "id", {index("messagesBySession", "sessionId")})},
       "Mirel Brio store upgrade blocked by another tab"},
  };
}

}  // namespace

// Linear scan that returns the first index with exactly this name, or nullptr; the pointer refers
// into this StoreSchema and lives as long as it does.
const IndexSchema* StoreSchema::findIndex(std::string_view index) const {
  for (const auto& entry : indexes) {
    if (entry.name == index) return &entry;
  }
  return nullptr;
}

// Same first-match linear scan as findIndex, over this database's stores only.
const StoreSchema* DatabaseSchema::findStore(std::string_view store) const {
  for (const auto& entry : stores) {
    if (entry.name == store) return &entry;
  }
  return nullptr;
}

// Built on the first call, with initialization made thread-safe by the language rules for
// function-local statics, and never changed afterwards.
const std::vector<DatabaseSchema>& databaseCatalogue() {
  static const std::vector<DatabaseSchema> catalogue = buildCatalogue();
  return catalogue;
}

// Whole-name comparison, so a name never matches a longer one that starts with it.
const DatabaseSchema* findDatabaseSchema(std::string_view name) {
  for (const auto& schema : databaseCatalogue()) {
    if (schema.name == name) return &schema;
  }
  return nullptr;
}

// Kept apart from the catalogue, so findDatabaseSchema returns nullptr for these names and no
// schema exists to open them with.
const std::vector<std::string>& retiredDatabaseNames() {
  static const std::vector<std::string> names = {"mirel-dubbing", "mirel-webnovel"};
  return names;
}

}  // namespace mirel
