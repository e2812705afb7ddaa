/*
 * Looks up a stored book's missing metadata through the service and writes back only what the book
 * lacks. enrichBookOnline drives the whole path: it builds a search query from the book's
 * identifier, title and author, then fetches and parses the volume list. It keeps the candidate
 * whose title shares the most normalized words with the book's, turns that candidate into library
 * fields and fills only the empty ones. It also fetches a cover when none is stored.
 * BackgroundEnricher runs the same function on one worker thread over a queue of hashes, guarded
 * by a mutex and a condition variable that drain also waits on.
 */
#include "core/import/enrich.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/import/book_formats.h"
#include "core/import/date_parse.h"
#include "core/json_text.h"

namespace mirel::importer {
namespace {

using nlohmann::json;

// Returns an empty string when the value isn't an object, lacks the key or holds a non-string
// there. Callers therefore treat a missing field and a wrongly typed one alike.
std::string textOf(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps only the string elements of the array, so ["Ann Lee", 7, "Bo Chen"] yields two names.
// Anything that isn't an array yields none.
std::vector<std::string> textsOf(const json& object, const char* key) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// Splits on single spaces and skips empty pieces. The set makes the words distinct, so "sea sea
// road" counts as two words in titleSimilarity.
std::set<std::string> wordsOf(const std::string& normalized) {
  std::set<std::string> words;
  std::size_t start = 0;
  while (start < normalized.size()) {
    auto end = normalized.find(' ', start);
    if (end == std::string::npos) end = normalized.size();
    if (end > start) words.insert(normalized.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Decides which book fields enrichment may overwrite. A missing key, null, "" and [] count as
// empty, while any number, boolean or object counts as filled, even 0.
bool isEmptyField(const json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return true;
  if (it->is_string()) return it->get<std::string>().empty();
  if (it->is_array()) return it->empty();
  return false;
}

// Strips a book file extension, turns each run of underscores into one space and trims, so
// "My_Great__Book.epub" becomes "My Great Book".
std::string cleanTitle(std::string_view title) {
  std::string out;
  bool inUnderscores = false;
  for (char c : stripBookFileExtension(title)) {
    if (c == '_') {
      if (!inUnderscores) out += ' ';
      inUnderscores = true;
    } else {
      out += c;
      inUnderscores = false;
    }
  }
  return trimWhite(out);
}

}  // namespace

std::string percentEncodeComponent(std::string_view text) {
  // The characters a page's encodeURIComponent keeps.
  return percentEncode(text, "!*'()");
}

std::optional<std::string> buildGoogleBooksQuery(std::string_view identifier,
                                                 std::string_view title, std::string_view author) {
  // Hyphens and white space are dropped before the ISBN checks. For example,
  // "urn:isbn:978-1-4028-9462-6" compacts to "urn:isbn:9781402894626", whose last 13 characters
  // are all digits.
  std::string compact;
  for (char c : identifier) {
    if (c != '-' && !std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto digitsAtEnd = [&](std::size_t n) {
    if (compact.size() < n) return false;
    return std::all_of(compact.end() - n, compact.end(), isDigit);
  };
  // The 13-digit test must come first, because a 13-digit tail would also pass the 10-character
  // test below and yield its last ten digits instead.
  if (digitsAtEnd(13)) return "isbn:" + compact.substr(compact.size() - 13);
  if (compact.size() >= 10) {
    const char last = compact.back();
    const bool lastOk = isDigit(last) || last == 'x' || last == 'X';
    const std::string head = compact.substr(compact.size() - 10, 9);
    if (lastOk && std::all_of(head.begin(), head.end(), isDigit)) {
      std::string isbn = compact.substr(compact.size() - 10);
      // The check digit may be X, and a lower-case x is upper-cased, so "0-306-40615-x" becomes
      // the query "isbn:030640615X".
      if (isbn.back() == 'x') isbn.back() = 'X';
      return "isbn:" + isbn;
    }
  }
  const std::string cleaned = cleanTitle(title);
  if (cleaned.empty()) return std::nullopt;
  // Dumping through json adds the quotes and escapes inner quotes and backslashes, so Say "hi"
  // becomes intitle:"Say \"hi\"".
  std::string query = "intitle:" + json(cleaned).dump();
  const std::string trimmedAuthor = trimWhite(author);
  if (!trimmedAuthor.empty()) query += " inauthor:" + json(trimmedAuthor).dump();
  return query;
}

std::vector<BookMatch> parseGoogleBooksResponse(const json& body) {
  std::vector<BookMatch> out;
  if (!body.is_object()) return out;
  auto items = body.find("items");
  if (items == body.end() || !items->is_array()) return out;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    auto infoIt = item.find("volumeInfo");
    if (infoIt == item.end() || !infoIt->is_object()) continue;
    const json& info = *infoIt;
    BookMatch m;
    m.title = textOf(info, "title");
    // Untitled volumes are dropped, because the title is the only thing pickBestBookMatch scores.
    if (m.title.empty()) continue;
    m.authors = textsOf(info, "authors");
    m.publisher = textOf(info, "publisher");
    m.publishedDate = textOf(info, "publishedDate");
    m.description = textOf(info, "description");
    m.language = textOf(info, "language");
    m.subjects = textsOf(info, "categories");
    std::string isbn10;
    // The first ISBN_13 wins wherever it sits in the list. The first ISBN_10 is held aside and
    // used only when no ISBN_13 appeared.
    if (auto ids = info.find("industryIdentifiers"); ids != info.end() && ids->is_array()) {
      for (const auto& id : *ids) {
        const std::string type = textOf(id, "type");
        if (type == "ISBN_13" && m.isbn.empty()) m.isbn = textOf(id, "identifier");
        if (type == "ISBN_10" && isbn10.empty()) isbn10 = textOf(id, "identifier");
      }
    }
    if (m.isbn.empty()) m.isbn = isbn10;
    if (auto links = info.find("imageLinks"); links != info.end() && links->is_object()) {
      m.thumbnailUrl = textOf(*links, "thumbnail");
      if (m.thumbnailUrl.empty()) m.thumbnailUrl = textOf(*links, "smallThumbnail");
      if (m.thumbnailUrl.rfind("http:", 0) == 0)
        m.thumbnailUrl = "https:" + m.thumbnailUrl.substr(5);
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string normalizeTitleForMatch(std::string_view title) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int>(title.size())));
  // Lower-casing uses the root locale, so the result doesn't depend on the user's locale. If the
  // NFKD instance can't be obtained, the text is still lower-cased and filtered, just not
  // decomposed.
  text.toLower(icu::Locale::getRoot());
  if (U_SUCCESS(status)) text = nfkd->normalize(text, status);
  std::string out;
  bool pendingSpace = false;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    const int8_t type = u_charType(c);
    // Letters are the ICU general categories Lu through Lo, and digits are Nd, Nl and No.
    // Combining marks fall outside both ranges, so the accent that NFKD splits off "É" acts as a
    // separator.
    const bool letter = type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER;
    const bool digit = type >= U_DECIMAL_DIGIT_NUMBER && type <= U_OTHER_NUMBER;
    if (!letter && !digit) {
      // A separator sets a pending space only when output already exists, and the space is written
      // only before the next kept character. Runs of separators therefore collapse to one space,
      // and leading or trailing ones vanish.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    icu::UnicodeString one(c);
    one.toUTF8String(out);
  }
  return out;
}

double titleSimilarity(std::string_view a, std::string_view b) {
  const std::string na = normalizeTitleForMatch(a);
  const std::string nb = normalizeTitleForMatch(b);
  if (na.empty() || nb.empty()) return 0;
  if (na == nb) return 1;
  const auto wa = wordsOf(na);
  const auto wb = wordsOf(nb);
  std::size_t shared = 0;
  for (const auto& w : wa) shared += wb.count(w);
  // Dividing by the larger count of distinct words penalizes extra words on either side. For
  // example, "sea road" against "the sea road" shares 2 of max(2, 3) words, giving 2/3.
  return static_cast<double>(shared) / static_cast<double>(std::max(wa.size(), wb.size()));
}

std::optional<BookMatch> pickBestBookMatch(std::string_view title,
                                           const std::vector<BookMatch>& candidates) {
  const std::string cleaned = cleanTitle(title);
  const BookMatch* best = nullptr;
  // Because the start value is below any real score, the first candidate is always taken, even at
  // 0. The strict comparison keeps the earlier candidate on a tie, and the 0.5 floor then rejects
  // weak winners; for example, "Sea" against "The Sea Road" scores only 1/3.
  double bestScore = -1;
  for (const auto& candidate : candidates) {
    const double score = titleSimilarity(cleaned, candidate.title);
    if (score > bestScore) {
      best = &candidate;
      bestScore = score;
    }
  }
  if (!best || bestScore < 0.5) return std::nullopt;
  return *best;
}

json matchedBookFields(const BookMatch& m) {
  json out = json::object();
  if (!m.authors.empty()) {
    std::string joined;
    for (const auto& a : m.authors) joined += (joined.empty() ? "" : ", ") + a;
    out["author"] = joined;
  }
  if (!m.publisher.empty()) out["publisher"] = m.publisher;
  if (!m.description.empty()) out["description"] = m.description;
  if (!m.subjects.empty()) out["tags"] = m.subjects;
  if (!m.language.empty()) out["primaryLanguage"] = m.language;
  if (!m.isbn.empty()) out["identifier"] = "urn:isbn:" + m.isbn;
  // publishedAt is set only when the date text parses, so "2004-05" yields 1 May 2004 00:00 UTC in
  // milliseconds. An unreadable date leaves the field out.
  if (auto ms = parseDateToEpochMs(m.publishedDate)) out["publishedAt"] = *ms;
  return out;
}

bool enrichBookOnline(LibraryStore& store, const std::string& hash, const ServiceFetch& fetch) {
  // The catch-all turns any exception from the store, the fetch or JSON handling into false.
  try {
    auto book = store.getBook(hash);
    // A missing book, a non-null deletedAt or an empty fetch function stops the call before any
    // request is sent.
    if (!book || !book->value("deletedAt", json()).is_null() || !fetch) return false;
    const auto query = buildGoogleBooksQuery(textOf(*book, "identifier"), textOf(*book, "title"),
                                             textOf(*book, "author"));
    if (!query) return false;
    auto answer = fetch("/api/metadata/match?q=" + percentEncodeComponent(*query));
    if (!answer || answer->status < 200 || answer->status >= 300) return false;
    // A body that parseJsonLimited rejects comes back discarded and is treated as no match.
    const json body = parseJsonLimited(answer->body);
    if (body.is_discarded()) return false;
    auto match = pickBestBookMatch(textOf(*book, "title"), parseGoogleBooksResponse(body));
    if (!match) return false;

    bool changed = false;
    json updated = *book;
    const json fields = matchedBookFields(*match);
    for (const auto& [key, value] : fields.items()) {
      // Each field is tested against the stored book, not against the copy being filled. Only
      // fields empty there are written, so an existing author such as "A. Lee" stays.
      if (isEmptyField(*book, key.c_str())) {
        updated[key] = value;
        changed = true;
      }
    }
    if (changed) {
      // updatedAt is set to the current wall-clock milliseconds only when a field was written, and
      // the book is stored once with all its changes.
      updated["updatedAt"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
      store.putBook(updated);
    }
    // The cover is tried even when no field changed, but only when the match has a thumbnail and
    // the book has no cover yet. The thumbnail URL travels to the proxy percent-encoded as one
    // component.
    if (!match->thumbnailUrl.empty() && !store.getBookCover(hash)) {
      auto image = fetch("/api/opds/proxy?url=" + percentEncodeComponent(match->thumbnailUrl));
      // The content type is compared case-insensitively against the "image/" prefix, and an empty
      // body is refused. A 200 answer carrying an HTML page is therefore not stored.
      if (image && image->status >= 200 && image->status < 300 && !image->body.empty() &&
          asciiLower(image->contentType).rfind("image/", 0) == 0) {
        store.putBookCover(hash, Bytes(image->body.begin(), image->body.end()), image->contentType);
        changed = true;
      }
    }
    return changed;
  } catch (...) {
    return false;
  }
}

// Shared by the owner and the worker thread. queue, busy and stopping are touched only under
// mutex. busy marks a hash taken off the queue but not yet finished, so drain can tell an empty
// queue from finished work.
struct BackgroundEnricher::State {
  State(LibraryStore& s, ServiceFetch f) : store(s), fetch(std::move(f)) {}
  LibraryStore& store;
  ServiceFetch fetch;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  bool busy = false;
  bool stopping = false;
  std::thread worker;
};

BackgroundEnricher::BackgroundEnricher(LibraryStore& store, ServiceFetch fetch)
    : state_(std::make_shared<State>(store, std::move(fetch))) {
  // The worker holds a raw pointer to State. This is valid for the thread's life because the
  // destructor joins the thread before state_ is released.
  state_->worker = std::thread([state = state_.get()] {
    std::unique_lock lock(state->mutex);
    for (;;) {
      // The predicate absorbs spurious wakeups and notifications meant for drain. stopping is
      // checked first, so a stop request ends the loop at the next wait.
      state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      if (state->stopping) return;
      const std::string hash = state->queue.front();
      state->queue.pop_front();
      state->busy = true;
      // The lock is released around the network work, so start and drain can proceed meanwhile.
      // The result of enrichBookOnline is ignored.
      lock.unlock();
      enrichBookOnline(state->store, hash, state->fetch);
      lock.lock();
      state->busy = false;
      // notify_all is needed because drain waits on the same condition variable as the worker, and
      // notify_one could wake the wrong waiter.
      state->wake.notify_all();
    }
  });
}

BackgroundEnricher::~BackgroundEnricher() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Clearing the queue under the lock drops the books not yet begun. The book in progress runs
    // to its end, and join then waits for the worker to see stopping at its next wait.
    state_->queue.clear();
  }
  state_->wake.notify_all();
  state_->worker.join();
}

void BackgroundEnricher::start(const std::string& hash) {
  {
    std::lock_guard lock(state_->mutex);
    // Duplicate hashes aren't merged, so each push runs enrichment once more.
    state_->queue.push_back(hash);
  }
  state_->wake.notify_all();
}

void BackgroundEnricher::drain() {
  std::unique_lock lock(state_->mutex);
  // Waits for both an empty queue and no item in progress, so it returns only after
  // enrichBookOnline has returned for the last queued hash.
  state_->wake.wait(lock, [&] { return state_->queue.empty() && !state_->busy; });
}

}  // namespace mirel::importer
