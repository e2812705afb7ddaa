/*
 * Registers the library's commands on a CommandRegistry: raw store access (records, configs,
 * files, covers, audio), the shelf view and book detail, collections, ratings and reviews, book
 * removal, and full-text search. A LibraryService shared by the handlers owns the search store,
 * the background SearchIndexer and a lazily built in-memory search index. That index is dropped
 * whenever the indexer saves progress, a book is removed or the index is cleared, and it is
 * rebuilt by the next search. Bad arguments throw Error with kInvalidArgument, and absent records
 * or files throw kNotFound.
 */
#include "core/library/library_commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/error.h"
#include "core/lang/text.h"
#include "core/library/book.h"
#include "core/library/collections.h"
#include "core/library/fts.h"
#include "core/library/match_online.h"
#include "core/library/removal.h"
#include "core/library/search_store.h"
#include "core/library/view_settings.h"
#include "core/storage/database.h"
#include "core/storage/format_bytes.h"
#include "core/storage/store.h"

namespace mirel::library {
namespace {

using nlohmann::json;

// Milliseconds since the Unix epoch, used for updatedAt, finishedAt and new collections.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string textField(const json& v, const char* field) {
  auto it = v.find(field);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only "AUDIO" and "PDF" get their own type. Every other format, CBZ and TXT included, is shown as
// "book".
std::string bookType(const Book& book) {
  std::string format = textField(book, "format");
  if (format == "AUDIO") return "audio";
  if (format == "PDF") return "pdf";
  return "book";
}

// What the screens show of a book besides its record.
json derivedValues(const Book& book) {
  // percent is null when the record has no progress or progressPercent gives nothing for it.
  auto progress = book.find("progress");
  auto pct = progress == book.end() ? std::nullopt : progressPercent(*progress);
  std::string seed = textField(book, "hash");
  // The gradient seed is the hash, or the title when there is no hash, so a book gets the same
  // placeholder colours on every call.
  if (seed.empty()) seed = textField(book, "title");
  auto g = coverGradient(seed);
  return {{"percent", pct ? json(*pct) : json(nullptr)},
          {"status", effectiveStatus(book)},
          {"type", bookType(book)},
          {"gradient", {{"from", g.from}, {"to", g.to}}}};
}

json viewItem(Book book) {
  // The derived values are read before the record is moved into "book".
  json item = derivedValues(book);
  item["book"] = std::move(book);
  return item;
}

// The shelf shows a book's cover, title and author and opens it by hash and
// format; the rest of a record (a description can run to kilobytes) would
// travel to the page for every book on every refresh of a large library.
json shelfItem(const Book& book) {
  Book slim = json::object();
  for (const char* field : {"hash", "title", "author", "format", "coverImageUrl"}) {
    // Only fields present in the record are copied; a missing one stays absent rather than null.
    if (auto it = book.find(field); it != book.end()) slim[field] = *it;
  }
  json item = derivedValues(book);
  item["book"] = std::move(slim);
  return item;
}

std::vector<Book> booksArg(const json& args) {
  auto it = args.find("books");
  if (it == args.end() || !it->is_array()) throw Error(kInvalidArgument, "books must be a list");
  // Elements are copied as given; none is checked to be an object.
  return std::vector<Book>(it->begin(), it->end());
}

std::string localeArg(const json& args) { return optionalString(args, "locale").value_or("en"); }

json ratingsJson(const std::map<std::string, int>& m) { return json(m); }
json reviewsJson(const std::map<std::string, std::string>& m) { return json(m); }

json excerptJson(const std::optional<FtsSnippet>& excerpt) {
  if (!excerpt) return nullptr;
  return {{"before", lang::toUtf8(excerpt->before)},
          {"match", lang::toUtf8(excerpt->match)},
          {"after", lang::toUtf8(excerpt->after)}};
}

// Hits past the first `excerpts` of their book leave "excerpt" out: the
// screen asks for those with library.searchExcerpts when it shows them.
json hitJson(const LibrarySearchIndex& index, const SearchHitResult& h, bool withExcerpt) {
  // h.chunk indexes the chunks of the index the hit came from, so the index passed in must be the
  // one that was searched.
  const SearchableChunk& c = index.chunks[h.chunk];
  json j = {{"key", c.key},
            {"cfi", c.cfi ? json(*c.cfi) : json(nullptr)},
            {"sectionIndex", c.sectionIndex},
            {"chapterTitle", c.chapterTitle ? json(*c.chapterTitle) : json(nullptr)},
            {"page", c.page},
            {"score", h.score}};
  // When withExcerpt is false the key is left out, whereas a hit without an excerpt sends null.
  if (withExcerpt) j["excerpt"] = excerptJson(h.excerpt);
  return j;
}

json chunkJson(const Chunk& c) {
  json j = {{"id", c.id},
            {"sectionIndex", c.sectionIndex},
            {"blockIndex", c.blockIndex},
            {"start", c.start},
            {"end", c.end},
            {"text", lang::toUtf8(c.text)},
            {"body", lang::toUtf8(c.body)},
            {"page", c.page}};
  // chapterTitle is omitted when absent, unlike in hitJson where it is sent as null.
  if (c.chapterTitle) j["chapterTitle"] = *c.chapterTitle;
  return j;
}

// Everything the commands share: the search store, the indexer and the
// in-memory BM25 index, rebuilt only after the stored index changed.
struct LibraryService {
  // Members are built in declaration order, so search and open exist before the indexer, and the
  // indexer is destroyed first, joining its thread while they still exist. The indexer's callbacks
  // go through this: the opener it uses is always the member open, and each saved book marks the
  // cached index stale.
  LibraryService(Storage& s, LocalSettings& k, OpenBookText o)
      : storage(s),
        kv(k),
        search(s),
        open(std::move(o)),
        indexer(
            s.library(), search, [this](const Book& b, const FileContent& f) { return open(b, f); },
            [this](const std::string& hash) { return brioChunks(hash); }, [this] { markDirty(); }) {
  }

  // Returns the assistant's chunks for a book, dropping records that storedChunkFromJson cannot
  // read. An empty list makes indexBook read the book file itself.
  std::vector<StoredChunk> brioChunks(const std::string& hash) {
    // The assistant's database is only read when it exists already.
    if (!std::filesystem::exists(databaseFile(storage.dataDir(), "mirel-brio"))) return {};
    auto records = storage.database("mirel-brio").read([&](Transaction& txn) {
      return txn.store("chunks").getAllByIndex("byBook", hash);
    });
    std::vector<StoredChunk> out;
    for (const auto& r : records) {
      if (auto c = storedChunkFromJson(r)) out.push_back(std::move(*c));
    }
    return out;
  }

  void markDirty() {
    // This is also called from the indexer thread, hence the same mutex as index().
    std::lock_guard lock(mutex);
    cached.reset();
  }

  // The first call after markDirty rebuilds from every stored chunk while holding the lock, so
  // concurrent callers share one build. Callers get a shared pointer, so a search already running
  // keeps its index even if markDirty drops the cache meanwhile.
  std::shared_ptr<const LibrarySearchIndex> index() {
    std::lock_guard lock(mutex);
    if (!cached) {
      std::vector<SearchableChunk> chunks;
      for (auto& c : search.allChunks()) chunks.push_back(searchable(std::move(c)));
      cached =
          std::make_shared<const LibrarySearchIndex>(buildLibrarySearchIndex(std::move(chunks)));
    }
    return cached;
  }

  void remove(const std::string& hash) {
    // If removal throws, the cache is not marked stale.
    removeBookFromLibrary(storage, search, kv, hash);
    markDirty();
  }

  Storage& storage;
  LocalSettings& kv;
  LibrarySearchStore search;
  OpenBookText open;
  std::mutex mutex;
  // Null means the stored index changed since the last build.
  std::shared_ptr<const LibrarySearchIndex> cached;
  SearchIndexer indexer;  // last: its thread uses the members above
};

// Builds the library screen. The filter's status, type, collection and query narrow the listed
// books, which are then sorted with the locale and grouped by the resolved settings, each book
// sent in shelf form.
json viewOf(LibraryService& svc, const json& args) {
  auto settings = resolveLibraryViewSettings(args.value("settings", json(nullptr)));
  json filter = args.value("filter", json::object());
  // A filter that is not an object is treated as no filter.
  if (!filter.is_object()) filter = json::object();
  std::string status = textField(filter, "status");
  std::string type = textField(filter, "type");
  std::string collection = textField(filter, "collection");
  // The query is trimmed and fully lower-cased, so "  Moby " becomes "moby".
  std::u16string query = lang::toLowerFull(lang::trimJs(lang::toUtf16(textField(filter, "query"))));

  auto books = svc.storage.library().listBooks();
  std::set<std::string> types;
  bool hasSeries = false;
  json continueReading = json::array();
  // Types, series and continue-reading are taken from every listed book before any filter applies.
  // Continue-reading holds at most 8 reading books, in listing order.
  for (const auto& b : books) {
    types.insert(bookType(b));
    if (!lang::trimJs(lang::toUtf16(textField(b, "groupName"))).empty()) hasSeries = true;
    if (continueReading.size() < 8 && effectiveStatus(b) == "reading") {
      continueReading.push_back(shelfItem(b));
    }
  }
  std::set<std::string> inCollection;
  if (!collection.empty()) {
    for (const auto& c : loadCollections(svc.kv)) {
      // Every collection with this id adds its hashes. An unknown id leaves the set empty, so no
      // book passes the collection filter.
      if (c.id == collection) inCollection.insert(c.bookHashes.begin(), c.bookHashes.end());
    }
  }
  std::vector<Book> filtered;
  for (auto& b : books) {
    // An empty status or type, or "all", means no filter on it.
    if (!status.empty() && status != "all" && effectiveStatus(b) != status) continue;
    if (!type.empty() && type != "all" && bookType(b) != type) continue;
    if (!collection.empty() && !inCollection.count(textField(b, "hash"))) continue;
    if (!query.empty()) {
      // Title and author are joined by a space, so a query spanning the end of the title and the
      // start of the author also matches.
      auto hay =
          lang::toLowerFull(lang::toUtf16(textField(b, "title") + " " + textField(b, "author")));
      if (hay.find(query) == std::u16string::npos) continue;
    }
    filtered.push_back(std::move(b));
  }
  // The count is taken before sortBooks takes the list.
  std::size_t count = filtered.size();
  auto sorted =
      sortBooks(std::move(filtered), settings.sortKey, settings.sortOrder, localeArg(args));
  json groups = json::array();
  // Each group keeps its key and label, and its books are sent slim like the continue-reading
  // items.
  for (auto& g : groupBooks(std::move(sorted), settings.groupBy)) {
    json items = json::array();
    for (const auto& b : g.books) items.push_back(shelfItem(b));
    groups.push_back({{"key", g.key}, {"label", g.label}, {"books", std::move(items)}});
  }
  json companions = json::array();
  for (const auto& c : svc.storage.library().listConfigs()) {
    // Collects the book hashes of configurations that name a companion.
    if (!textField(c, "companionHash").empty()) companions.push_back(textField(c, "bookHash"));
  }
  return {{"settings", toJson(settings)},
          {"total", books.size()},
          {"count", count},
          {"types", types},
          {"hasSeries", hasSeries},
          {"companions", companions},
          {"continueReading", continueReading},
          {"groups", groups}};
}

json detailOf(LibraryService& svc, const std::string& hash) {
  auto book = svc.storage.library().getBook(hash);
  // A record with a non-null deletedAt counts as missing.
  if (!book || (book->contains("deletedAt") && !(*book)["deletedAt"].is_null())) {
    throw Error(kNotFound, "No such book");
  }
  // Every collection is listed, each marked with whether it holds this book.
  auto ratings = loadRatings(svc.kv);
  auto reviews = loadReviews(svc.kv);
  json collections = json::array();
  for (const auto& c : loadCollections(svc.kv)) {
    bool contains = std::find(c.bookHashes.begin(), c.bookHashes.end(), hash) != c.bookHashes.end();
    collections.push_back(
        {{"id", c.id}, {"name", c.name}, {"count", c.bookHashes.size()}, {"contains", contains}});
  }
  // The detail view sends the full record, unlike the shelf.
  json item = viewItem(*book);
  auto info = svc.storage.library().fileInfo(hash);
  std::optional<std::string> size;
  // fileSize is the raw byte count and size is its formatted text. Both are null when the book has
  // no file info.
  if (info) size = formatBytes(static_cast<double>(info->size));
  // The maps are local copies, so operator[] after count cannot add entries to the stored ratings
  // or reviews.
  item["rating"] = ratings.count(hash) ? json(ratings[hash]) : json(nullptr);
  item["review"] = reviews.count(hash) ? json(reviews[hash]) : json(nullptr);
  item["collections"] = collections;
  item["fileSize"] = info ? json(info->size) : json(nullptr);
  item["size"] = size ? json(*size) : json(nullptr);
  return item;
}

json setReadingStatus(LibraryService& svc, const std::string& hash, const std::string& status) {
  // The status is checked before the book is read, so an unknown status fails even for a missing
  // hash.
  if (status != "unread" && status != "reading" && status != "finished") {
    throw Error(kInvalidArgument, "status must be unread, reading or finished");
  }
  auto book = svc.storage.library().getBook(hash);
  if (!book) throw Error(kNotFound, "No such book");
  // completed is true only for a move into finished from another effective status. Finishing an
  // already finished book reports false.
  bool completed = status == "finished" && effectiveStatus(*book) != "finished";
  std::int64_t now = nowMs();
  (*book)["readingStatus"] = status;
  (*book)["updatedAt"] = now;
  // finishedAt is set only when it is not already a number, so a later re-finish keeps the first
  // date. Leaving finished keeps it too.
  if (status == "finished" &&
      (!book->contains("finishedAt") || !(*book)["finishedAt"].is_number())) {
    (*book)["finishedAt"] = now;
  }
  svc.storage.library().putBook(*book);
  return {{"book", *book}, {"completed", completed}};
}

json searchStatus(LibraryService& svc) {
  // Read before the stored index: a run seen as finished has saved every
  // book, whereas a run finishing between the two reads would be reported
  // done over a partial count.
  const IndexingStatus indexing = svc.indexer.status();
  auto books = svc.storage.library().listBooks();
  auto metas = svc.search.allMeta();
  std::map<std::string, std::string> titles;
  for (const auto& b : books) titles[textField(b, "hash")] = textField(b, "title");
  int indexed = 0;
  json list = json::array();
  for (const auto& m : metas) {
    auto t = titles.find(m.bookHash);
    // Records of books no longer listed are left out of the list and of the indexed count.
    if (t == titles.end()) continue;
    if (m.status == kIndexIndexed) ++indexed;
    json j = toJson(m);
    j["title"] = t->second;
    list.push_back(std::move(j));
  }
  // missing is the number of books the next build would read.
  auto missing = indexCandidates(books, metas, svc.storage.library()).size();
  return {{"indexing", toJson(indexing)},
          {"indexed", indexed},
          {"total", books.size()},
          {"missing", missing},
          {"books", list}};
}

// Excerpts made with the page of results: the screen shows this many hits
// of a book before "Show more".
constexpr int kFirstExcerpts = 4;

// Runs a full-text search and returns the matching books with their titles and hits. Books no
// longer listed are dropped.
json runSearch(LibraryService& svc, const json& args) {
  std::u16string query = lang::toUtf16(requireString(args, "query"));
  std::set<std::string> scope;
  // Non-string entries in scope are ignored.
  if (auto it = args.find("scope"); it != args.end() && it->is_array()) {
    for (const auto& h : *it) {
      if (h.is_string()) scope.insert(h.get<std::string>());
    }
  }
  std::string sort = optionalString(args, "sort").value_or(kSearchSortRelevance);
  int excerpts = kFirstExcerpts;
  // A non-integer excerpts keeps the default. An integer is clamped to 0..kMaxHitsPerBook, so -3
  // becomes 0.
  if (auto it = args.find("excerpts"); it != args.end() && it->is_number_integer()) {
    excerpts =
        static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, kMaxHitsPerBook));
  }
  // One snapshot of the index serves both the search and hitJson, so the chunk positions in hits
  // stay valid.
  auto index = svc.index();
  std::map<std::string, std::string> titles;
  for (const auto& b : svc.storage.library().listBooks()) {
    titles[textField(b, "hash")] = textField(b, "title");
  }
  json books = json::array();
  // searchLibrary gets the query, the hash scope, the sort and how many hits per book need
  // excerpts.
  for (const auto& r : searchLibrary(*index, query, scope, sort, excerpts)) {
    auto t = titles.find(r.bookHash);
    if (t == titles.end()) continue;  // removed outside the library screens
    json hits = json::array();
    for (std::size_t i = 0; i < r.hits.size(); ++i) {
      // Only the first `excerpts` hits of each book carry an excerpt. For example, with 4 and 10
      // hits, hits 4 to 9 leave it out.
      hits.push_back(hitJson(*index, r.hits[i], i < static_cast<std::size_t>(excerpts)));
    }
    books.push_back({{"bookHash", r.bookHash},
                     {"title", t->second},
                     {"score", r.score},
                     {"hitCount", r.hitCount},
                     {"hits", std::move(hits)}});
  }
  return {{"books", std::move(books)}};
}

// Returns excerpts for chosen chunk keys, for hits that were sent without one.
json searchExcerpts(LibraryService& svc, const json& args) {
  const ExcerptNeedle needle = excerptNeedleFor(lang::toUtf16(requireString(args, "query")));
  auto it = args.find("keys");
  if (it == args.end() || !it->is_array()) throw Error(kInvalidArgument, "keys must be a list");
  // More keys than kMaxHitsPerBook reject the whole request.
  if (it->size() > static_cast<std::size_t>(kMaxHitsPerBook)) {
    throw Error(kInvalidArgument, "at most 500 keys at a time");
  }
  auto index = svc.index();
  json out = json::object();
  for (const auto& k : *it) {
    // Non-string keys are skipped, and a key whose chunk has no excerpt maps to null.
    if (!k.is_string()) continue;
    const std::string& key = k.get_ref<const std::string&>();
    auto at = index->byKey.find(key);
    if (at == index->byKey.end()) continue;  // gone since the search: no entry
    out[key] = excerptJson(searchExcerpt(*index, static_cast<std::uint32_t>(at->second), needle));
  }
  return out;
}

json collectionsJson(const std::vector<Collection>& list) { return toJson(list); }

std::optional<std::uint64_t> optionalCount(const json& args, const char* field) {
  // An absent field gives nothing. A negative one throws, naming the field: offset -1 is rejected
  // rather than read as a huge unsigned value.
  const std::optional<std::int64_t> count = optionalInteger(args, field);
  if (!count) return std::nullopt;
  if (*count < 0) {
    throw Error(kInvalidArgument,
                std::string("argument '") + field + "' must be a non-negative integer");
  }
  return static_cast<std::uint64_t>(*count);
}

ByteRange rangeOf(const json& args) {
  // The offset defaults to 0; an absent length stays empty in the range.
  return ByteRange{optionalCount(args, "offset").value_or(0), optionalCount(args, "length")};
}

// Returns an empty string when no type is given.
std::string typeOf(const json& args) { return optionalString(args, "type").value_or(""); }

json fileInfoJson(const FileInfo& info) {
  return {{"sha256", info.sha256}, {"size", info.size}, {"type", info.type}};
}

CommandOutput bytesOr404(std::optional<FileContent> content, const std::string& what) {
  // A missing file throws kNotFound with "no stored " plus what, e.g. "no stored cover"; otherwise
  // its bytes are moved into the raw output.
  if (!content) throw Error(kNotFound, "no stored " + what);
  return CommandOutput::raw(std::move(content->bytes));
}

json optionalJson(std::optional<json> value) { return value ? std::move(*value) : json(nullptr); }

// The library store's own records, files, covers and audio; bytes travel raw.
void registerStoreCommands(CommandRegistry& r, LibraryStore& lib) {
  r.add("library.listBooks", Audience::kCommandLine | Audience::kTest,
        "Books not deleted, newest update first", {},
        [&lib](const CommandInput&) { return CommandOutput::of(json(lib.listBooks())); });
  r.add("library.getBook", Audience::kInterface | Audience::kCommandLine,
        "One book record by hash, or null", {{"hash", ArgKind::kString}},
        [&lib](const CommandInput& in) {
          // An unknown hash returns null rather than an error.
          return CommandOutput::of(optionalJson(lib.getBook(requireString(in.args, "hash"))));
        });
  r.add("library.putBook", Audience::kInterface | Audience::kCommandLine,
        "Writes or replaces a book record", {{"book", ArgKind::kObject}},
        [&lib](const CommandInput& in) {
          lib.putBook(requireObject(in.args, "book"));
          return CommandOutput::of(nullptr);
        });
  // This deletes through the store only. The search index record stays until an indexing run
  // prunes it, unlike library.removeBook.
  r.add("library.deleteBook", Audience::kCommandLine,
        "Deletes a book with its configuration, files and cover", {{"hash", ArgKind::kString}},
        [&lib](const CommandInput& in) {
          lib.deleteBook(requireString(in.args, "hash"));
          return CommandOutput::of(nullptr);
        });
  r.add("library.listConfigs", Audience::kCommandLine, "Every per-book configuration", {},
        [&lib](const CommandInput&) { return CommandOutput::of(json(lib.listConfigs())); });
  r.add("library.getConfig", Audience::kInterface | Audience::kCommandLine,
        "A book's configuration, or null", {{"hash", ArgKind::kString}},
        [&lib](const CommandInput& in) {
          return CommandOutput::of(optionalJson(lib.getConfig(requireString(in.args, "hash"))));
        });
  r.add("library.putConfig", Audience::kCommandLine, "Writes or replaces a book's configuration",
        {{"config", ArgKind::kObject}}, [&lib](const CommandInput& in) {
          lib.putConfig(requireObject(in.args, "config"));
          return CommandOutput::of(nullptr);
        });
  r.add("library.updateConfig", Audience::kInterface | Audience::kCommandLine,
        "Merges fields into a book's configuration in one transaction",
        {{"hash", ArgKind::kString}, {"patch", ArgKind::kObject}}, [&lib](const CommandInput& in) {
          return CommandOutput::of(
              lib.updateConfig(requireString(in.args, "hash"), requireObject(in.args, "patch")));
        });
  // The stored bytes come from the command's raw input, not its JSON arguments. The reply is the
  // file's hash, size and type.
  r.add("library.putFile", Audience::kCommandLine, "Stores the raw bytes under a files key",
        {{"key", ArgKind::kString}, {"type?", ArgKind::kString}}, [&lib](const CommandInput& in) {
          return CommandOutput::of(
              fileInfoJson(lib.putFile(requireString(in.args, "key"), in.bytes, typeOf(in.args))));
        });
  r.add("library.getFile", Audience::kCommandLine,
        "The raw bytes of a files key, optionally a byte range",
        {{"key", ArgKind::kString}, {"offset?", ArgKind::kInteger}, {"length?", ArgKind::kInteger}},
        [&lib](const CommandInput& in) {
          // A missing key throws kNotFound instead of returning null, unlike library.fileInfo.
          return bytesOr404(lib.getFile(requireString(in.args, "key"), rangeOf(in.args)), "file");
        });
  r.add("library.fileInfo", Audience::kCommandLine,
        "Content hash, size and media type of a files key, or null", {{"key", ArgKind::kString}},
        [&lib](const CommandInput& in) {
          auto info = lib.fileInfo(requireString(in.args, "key"));
          return CommandOutput::of(info ? fileInfoJson(*info) : json(nullptr));
        });
  r.add("library.putBookFile", Audience::kCommandLine, "Stores a book's file (raw bytes)",
        {{"hash", ArgKind::kString}, {"type?", ArgKind::kString}}, [&lib](const CommandInput& in) {
          return CommandOutput::of(fileInfoJson(
              lib.putBookFile(requireString(in.args, "hash"), in.bytes, typeOf(in.args))));
        });
  r.add(
      "library.getBookFile", Audience::kCommandLine, "A book's file, optionally a byte range",
      {{"hash", ArgKind::kString}, {"offset?", ArgKind::kInteger}, {"length?", ArgKind::kInteger}},
      [&lib](const CommandInput& in) {
        return bytesOr404(lib.getBookFile(requireString(in.args, "hash"), rangeOf(in.args)),
                          "book file");
      });
  r.add("library.putBookCover", Audience::kCommandLine | Audience::kTest,
        "Stores a book's cover (raw bytes)",
        {{"hash", ArgKind::kString}, {"type?", ArgKind::kString}}, [&lib](const CommandInput& in) {
          return CommandOutput::of(fileInfoJson(
              lib.putBookCover(requireString(in.args, "hash"), in.bytes, typeOf(in.args))));
        });
  r.add(
      "library.getBookCover", Audience::kInterface | Audience::kCommandLine,
      "A book's cover, optionally a byte range",
      {{"hash", ArgKind::kString}, {"offset?", ArgKind::kInteger}, {"length?", ArgKind::kInteger}},
      [&lib](const CommandInput& in) {
        return bytesOr404(lib.getBookCover(requireString(in.args, "hash"), rangeOf(in.args)),
                          "cover");
      });
  r.add("library.putAudioFile", Audience::kCommandLine,
        "Stores an imported audiobook file (raw bytes)",
        {{"hash", ArgKind::kString}, {"index", ArgKind::kInteger}, {"type?", ArgKind::kString}},
        [&lib](const CommandInput& in) {
          return CommandOutput::of(fileInfoJson(lib.putAudioFile(requireString(in.args, "hash"),
                                                                 requireInteger(in.args, "index"),
                                                                 in.bytes, typeOf(in.args))));
        });
  r.add("library.getAudioFile", Audience::kCommandLine,
        "An imported audiobook file, optionally a byte range",
        {{"hash", ArgKind::kString},
         {"index", ArgKind::kInteger},
         {"offset?", ArgKind::kInteger},
         {"length?", ArgKind::kInteger}},
        [&lib](const CommandInput& in) {
          return bytesOr404(lib.getAudioFile(requireString(in.args, "hash"),
                                             requireInteger(in.args, "index"), rangeOf(in.args)),
                            "audio file");
        });
  r.add("library.putCachedAudio", Audience::kCommandLine,
        "Stores offline audio under a full key (raw bytes)",
        {{"key", ArgKind::kString}, {"type?", ArgKind::kString}}, [&lib](const CommandInput& in) {
          return CommandOutput::of(fileInfoJson(
              lib.putCachedAudio(requireString(in.args, "key"), in.bytes, typeOf(in.args))));
        });
  r.add("library.getCachedAudio", Audience::kCommandLine,
        "Offline audio by full key, optionally a byte range",
        {{"key", ArgKind::kString}, {"offset?", ArgKind::kInteger}, {"length?", ArgKind::kInteger}},
        [&lib](const CommandInput& in) {
          return bytesOr404(lib.getCachedAudio(requireString(in.args, "key"), rangeOf(in.args)),
                            "audio");
        });
  r.add("library.deleteCachedAudio", Audience::kCommandLine, "Deletes offline audio by full key",
        {{"key", ArgKind::kString}}, [&lib](const CommandInput& in) {
          lib.deleteCachedAudio(requireString(in.args, "key"));
          return CommandOutput::of(nullptr);
        });
  r.add("library.cachedAudioKeys", Audience::kCommandLine,
        "Files keys from prefix up to prefix + U+FFFF", {{"prefix", ArgKind::kString}},
        [&lib](const CommandInput& in) {
          return CommandOutput::of(lib.cachedAudioKeys(requireString(in.args, "prefix")));
        });
  r.add("library.clearCachedAudio", Audience::kCommandLine,
        "Deletes files keys from prefix up to prefix + U+FFFF", {{"prefix", ArgKind::kString}},
        [&lib](const CommandInput& in) {
          lib.clearCachedAudio(requireString(in.args, "prefix"));
          return CommandOutput::of(nullptr);
        });
}

}  // namespace

void registerLibraryCommands(CommandRegistry& r, Storage& storage, LocalSettings& kv,
                             OpenBookText open) {
  // Forwards with no online fetch and no change listener.
  registerLibraryCommands(r, storage, kv, LibraryCommandOptions{std::move(open), {}, {}});
}

void registerLibraryCommands(CommandRegistry& r, Storage& storage, LocalSettings& kv,
                             LibraryCommandOptions options) {
  // Handlers that need the service capture this shared pointer by value, so the service and its
  // indexer thread live as long as any such handler.
  auto svc = std::make_shared<LibraryService>(storage, kv, std::move(options.open));
  auto& lib = storage.library();
  registerStoreCommands(r, lib);
  r.add("library.matchOnline", Audience::kInterface | Audience::kCommandLine,
        "Completes a book's empty metadata and cover online (args: hash)",
        {{"hash", ArgKind::kString}}, matchOnlineHandler(lib, std::move(options.fetch)));
  r.add("library.notifyChange", Audience::kCommandLine,
        "Tells every page and the integration push that the library changed", {},
        [notify = std::move(options.notifyChange)](const CommandInput&) {
          // Without a listener the command does nothing.
          if (notify) notify();
          return CommandOutput::of(nullptr);
        });

  r.add("library.view", Audience::kInterface | Audience::kCommandLine,
        "The library screen: filtered, sorted and grouped books",
        {{"settings?", ArgKind::kAny}, {"filter?", ArgKind::kAny}},
        [svc](const CommandInput& in) { return CommandOutput::of(viewOf(*svc, in.args)); });
  r.add("library.viewOptions", Audience::kInterface | Audience::kCommandLine,
        "The library view's defaults, sort keys, group modes and columns", {},
        [](const CommandInput&) {
          json sortKeys = json::array();
          for (std::string_view k : LIBRARY_SORT_KEYS) sortKeys.push_back(k);
          json groupModes = json::array();
          for (std::string_view m : LIBRARY_GROUP_MODES) groupModes.push_back(m);
          // The defaults come from a value-initialized LibraryViewSettings.
          return CommandOutput::of({{"defaults", toJson(LibraryViewSettings{})},
                                    {"sortKeys", std::move(sortKeys)},
                                    {"groupModes", std::move(groupModes)},
                                    {"columnsMin", LIBRARY_COLUMNS_MIN},
                                    {"columnsMax", LIBRARY_COLUMNS_MAX}});
        });
  r.add("library.resolveViewSettings", Audience::kCommandLine,
        "The library view settings with defaults filled in", {{"value?", ArgKind::kAny}},
        [](const CommandInput& in) {
          // An absent value is passed on as null.
          return CommandOutput::of(
              toJson(resolveLibraryViewSettings(in.args.value("value", json(nullptr)))));
        });
  r.add("library.sortBooks", Audience::kCommandLine, "Books sorted by a library sort key",
        {{"books", ArgKind::kArray},
         {"key", ArgKind::kString},
         {"order?", ArgKind::kString},
         {"locale?", ArgKind::kString}},
        [](const CommandInput& in) {
          // The order defaults to "asc" and the locale to "en".
          return CommandOutput::of(sortBooks(booksArg(in.args), requireString(in.args, "key"),
                                             optionalString(in.args, "order").value_or("asc"),
                                             localeArg(in.args)));
        });
  r.add("library.groupBooks", Audience::kCommandLine, "Books grouped by a library group mode",
        {{"books", ArgKind::kArray}, {"mode", ArgKind::kString}}, [](const CommandInput& in) {
          json out = json::array();
          for (auto& g : groupBooks(booksArg(in.args), requireString(in.args, "mode"))) {
            out.push_back({{"key", g.key}, {"label", g.label}, {"books", g.books}});
          }
          return CommandOutput::of(out);
        });
  r.add("library.parallelReadCandidates", Audience::kCommandLine,
        "Books that can be opened beside the open ones",
        {{"openHashes?", ArgKind::kAny}, {"limit?", ArgKind::kInteger}},
        [&lib](const CommandInput& in) {
          std::set<std::string> opened;
          if (auto it = in.args.find("openHashes"); it != in.args.end() && it->is_array()) {
            for (const auto& h : *it) {
              if (h.is_string()) opened.insert(h.get<std::string>());
            }
          }
          int limit = kParallelReadLimit;
          // An absent limit uses kParallelReadLimit, and non-string openHashes entries are
          // ignored.
          if (in.args.contains("limit")) limit = static_cast<int>(requireInteger(in.args, "limit"));
          return CommandOutput::of(parallelReadCandidates(lib.listBooks(), opened, limit));
        });
  r.add("library.coverGradient", Audience::kCommandLine, "The two colours of a placeholder cover",
        {{"seed", ArgKind::kString}}, [](const CommandInput& in) {
          auto g = coverGradient(requireString(in.args, "seed"));
          return CommandOutput::of({{"from", g.from}, {"to", g.to}});
        });
  r.add("library.bookDetail", Audience::kInterface | Audience::kCommandLine,
        "A book with its rating, review, collections and size", {{"hash", ArgKind::kString}},
        [svc](const CommandInput& in) {
          return CommandOutput::of(detailOf(*svc, requireString(in.args, "hash")));
        });
  r.add("library.setReadingStatus", Audience::kInterface | Audience::kCommandLine,
        "Sets a book's reading status (finished date on first finish)",
        {{"hash", ArgKind::kString}, {"status", ArgKind::kString}}, [svc](const CommandInput& in) {
          return CommandOutput::of(setReadingStatus(*svc, requireString(in.args, "hash"),
                                                    requireString(in.args, "status")));
        });

  r.add("library.collections", Audience::kInterface | Audience::kCommandLine, "Every collection",
        {}, [&kv](const CommandInput&) {
          return CommandOutput::of(collectionsJson(loadCollections(kv)));
        });
  r.add("library.createCollection", Audience::kInterface | Audience::kCommandLine,
        "Creates a collection (optionally with a first book)",
        {{"name", ArgKind::kString}, {"hash?", ArgKind::kString}}, [&kv](const CommandInput& in) {
          // The creation time passed is nowMs().
          return CommandOutput::of(collectionsJson(createCollection(
              kv, requireString(in.args, "name"), nowMs(), optionalString(in.args, "hash"))));
        });
  r.add("library.renameCollection", Audience::kCommandLine, "Renames a collection",
        {{"id", ArgKind::kString}, {"name", ArgKind::kString}}, [&kv](const CommandInput& in) {
          return CommandOutput::of(collectionsJson(
              renameCollection(kv, requireString(in.args, "id"), requireString(in.args, "name"))));
        });
  r.add("library.deleteCollection", Audience::kCommandLine, "Deletes a collection",
        {{"id", ArgKind::kString}}, [&kv](const CommandInput& in) {
          return CommandOutput::of(
              collectionsJson(deleteCollection(kv, requireString(in.args, "id"))));
        });
  r.add("library.toggleInCollection", Audience::kInterface | Audience::kCommandLine,
        "Adds a book to a collection, or removes it",
        {{"id", ArgKind::kString}, {"hash", ArgKind::kString}}, [&kv](const CommandInput& in) {
          return CommandOutput::of(collectionsJson(toggleInCollection(
              kv, requireString(in.args, "id"), requireString(in.args, "hash"))));
        });
  r.add("library.replaceAllCollections", Audience::kCommandLine, "Replaces every collection",
        {{"list", ArgKind::kArray}}, [&kv](const CommandInput& in) {
          auto list = in.args.find("list");
          if (list == in.args.end() || !list->is_array()) {
            throw Error(kInvalidArgument, "list must be a list");
          }
          return CommandOutput::of(
              collectionsJson(replaceAllCollections(kv, collectionsFromJson(*list))));
        });
  r.add("library.ratings", Audience::kCommandLine | Audience::kTest, "Every local rating", {},
        [&kv](const CommandInput&) { return CommandOutput::of(ratingsJson(loadRatings(kv))); });
  r.add("library.setRating", Audience::kInterface | Audience::kCommandLine,
        "Sets (1-5) or clears (null) a book's rating",
        {{"hash", ArgKind::kString}, {"rating?", ArgKind::kAny}}, [&kv](const CommandInput& in) {
          std::optional<int> rating;
          auto it = in.args.find("rating");
          // An absent or null rating clears it. A non-integer such as 4.5 or "4", or a value
          // outside 1 to 5 such as 0 or 6, is rejected.
          if (it != in.args.end() && !it->is_null()) {
            if (!it->is_number_integer()) {
              throw Error(kInvalidArgument, "A rating is a whole number from 1 to 5");
            }
            auto v = it->get<std::int64_t>();
            if (v < 1 || v > 5)
              throw Error(kInvalidArgument, "A rating is a whole number from 1 to 5");
            rating = static_cast<int>(v);
          }
          return CommandOutput::of(
              ratingsJson(setRating(kv, requireString(in.args, "hash"), rating)));
        });
  r.add("library.reviews", Audience::kCommandLine | Audience::kTest, "Every local review", {},
        [&kv](const CommandInput&) { return CommandOutput::of(reviewsJson(loadReviews(kv))); });
  r.add("library.setReview", Audience::kInterface | Audience::kCommandLine,
        "Saves a book's review; a blank one removes it",
        {{"hash", ArgKind::kString}, {"text", ArgKind::kString}}, [&kv](const CommandInput& in) {
          return CommandOutput::of(reviewsJson(
              setReview(kv, requireString(in.args, "hash"), requireString(in.args, "text"))));
        });

  r.add("library.removeBook", Audience::kInterface | Audience::kCommandLine,
        "Removes a book with its index, summaries and collection places",
        {{"hash", ArgKind::kString}}, [svc](const CommandInput& in) {
          // Removal goes through the service, so the cached search index is marked stale as well.
          svc->remove(requireString(in.args, "hash"));
          return CommandOutput::of(nullptr);
        });
  r.add("library.removeBooks", Audience::kInterface | Audience::kCommandLine,
        "Removes books one after another, going on past failures", {{"hashes", ArgKind::kArray}},
        [svc](const CommandInput& in) {
          auto it = in.args.find("hashes");
          if (it == in.args.end() || !it->is_array()) {
            throw Error(kInvalidArgument, "hashes must be a list");
          }
          int removed = 0, failed = 0;
          // Each entry is tried on its own, and a non-string entry or any thrown error counts as a
          // failure. For ["a", 7] where "a" can be removed, the result is removed 1, failed 1.
          for (const auto& h : *it) {
            try {
              if (!h.is_string()) throw Error(kInvalidArgument, "hash");
              svc->remove(h.get<std::string>());
              ++removed;
            } catch (...) {
              ++failed;
            }
          }
          return CommandOutput::of({{"removed", removed}, {"failed", failed}});
        });

  r.add("library.searchStatus", Audience::kInterface | Audience::kCommandLine,
        "How much of the library is indexed, and the running build", {},
        [svc](const CommandInput&) { return CommandOutput::of(searchStatus(*svc)); });
  r.add("library.buildSearchIndex", Audience::kInterface | Audience::kCommandLine,
        "Starts indexing the books that have no index yet", {}, [svc](const CommandInput&) {
          // Without an opener the build is refused. With one, started is false while a run is
          // going.
          if (!svc->open) throw Error(kNotAvailable, "Books cannot be read for indexing here");
          return CommandOutput::of({{"started", svc->indexer.start()}});
        });
  r.add("library.cancelSearchIndex", Audience::kInterface | Audience::kCommandLine,
        "Stops indexing after the current book", {}, [svc](const CommandInput&) {
          // This returns at once; the run reports "cancelled" later.
          svc->indexer.cancel();
          return CommandOutput::of(nullptr);
        });
  r.add("library.clearSearchIndex", Audience::kInterface | Audience::kCommandLine,
        "Deletes the whole search index", {}, [svc](const CommandInput&) {
          // Cancel and wait come first so no run saves a book after the store is cleared. The
          // cached index is dropped afterwards.
          svc->indexer.cancel();
          svc->indexer.wait();
          svc->search.clear();
          svc->markDirty();
          return CommandOutput::of(nullptr);
        });
  r.add("library.search", Audience::kInterface | Audience::kCommandLine,
        "Full-text search over the indexed books",
        {{"query", ArgKind::kString},
         {"scope?", ArgKind::kAny},
         {"sort?", ArgKind::kString},
         {"excerpts?", ArgKind::kAny}},
        [svc](const CommandInput& in) { return CommandOutput::of(runSearch(*svc, in.args)); });
  r.add("library.searchExcerpts", Audience::kInterface | Audience::kCommandLine,
        "The excerpts of search hits by chunk key",
        {{"query", ArgKind::kString}, {"keys", ArgKind::kArray}},
        [svc](const CommandInput& in) { return CommandOutput::of(searchExcerpts(*svc, in.args)); });
  r.add("library.chunkSection", Audience::kCommandLine,
        "A section's text blocks cut into search chunks",
        {{"blocks", ArgKind::kArray},
         {"sectionIndex", ArgKind::kInteger},
         {"charOffset?", ArgKind::kInteger},
         {"chapterTitle?", ArgKind::kString},
         {"lang?", ArgKind::kString}},
        [](const CommandInput& in) {
          auto it = in.args.find("blocks");
          if (it == in.args.end() || !it->is_array()) {
            throw Error(kInvalidArgument, "blocks must be a list of texts");
          }
          std::vector<std::u16string> blocks;
          // One non-string block rejects the whole list.
          for (const auto& b : *it) {
            if (!b.is_string()) throw Error(kInvalidArgument, "blocks must be a list of texts");
            blocks.push_back(lang::toUtf16(b.get<std::string>()));
          }
          auto title = optionalString(in.args, "chapterTitle");
          // charOffset defaults to 0 and lang to "en".
          std::int64_t offset =
              in.args.contains("charOffset") ? requireInteger(in.args, "charOffset") : 0;
          json out = json::array();
          // The title is passed as a view into the local optional string, which outlives the call.
          for (const auto& c : chunkSection(
                   static_cast<int>(requireInteger(in.args, "sectionIndex")), blocks,
                   optionalString(in.args, "lang").value_or("en"), offset, DEFAULT_CHUNK_OPTIONS,
                   title ? std::optional<std::string_view>(*title) : std::nullopt)) {
            out.push_back(chunkJson(c));
          }
          return CommandOutput::of(out);
        });
  r.add("library.parseFtsQuery", Audience::kCommandLine, "The terms and phrases of a search query",
        {{"text", ArgKind::kString}}, [](const CommandInput& in) {
          auto q = parseFtsQuery(lang::toUtf16(requireString(in.args, "text")));
          json terms = json::array(), phrases = json::array();
          // Terms and phrases are returned as UTF-8.
          for (const auto& t : q.terms) terms.push_back(lang::toUtf8(t));
          for (const auto& p : q.phrases) phrases.push_back(lang::toUtf8(p));
          return CommandOutput::of({{"terms", terms}, {"phrases", phrases}});
        });
}

}  // namespace mirel::library
