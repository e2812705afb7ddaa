/*
 * Helpers over book records read as JSON: reading progress and status, dropping deleted books,
 * locale-aware sorting, grouping, choosing parallel-read candidates, and a cover gradient chosen
 * by hashing a seed. Absent or wrongly typed fields read as an empty string or 0 through textField
 * and numberField. sortBooks builds one SortEntry per book with collation keys from a caching
 * KeyMaker, then stable-sorts the entries and moves the books into the new order. groupBooks keeps
 * groups in the order their first book appears and puts books without a usable key in a final
 * "__none" group.
 */
#include "core/library/book.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "core/lang/text.h"

namespace mirel::library {
namespace {

// Absent, null, numeric or other non-string values all read as "".
std::string textField(const Book& book, const char* field) {
  auto it = book.find(field);
  if (it == book.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Non-numbers, NaN and infinities read as 0, so every sort number compares consistently.
double numberField(const Book& book, const char* field) {
  auto it = book.find(field);
  if (it == book.end() || !it->is_number()) return 0;
  double v = it->get<double>();
  return std::isfinite(v) ? v : 0;
}

// Blank means nothing but JavaScript white space after decoding from UTF-8.
bool isBlank(std::string_view text) { return lang::trimJs(lang::toUtf16(text)).empty(); }

// Locale-independent full lower-casing, done in UTF-16 and encoded back to UTF-8.
std::string lower(std::string_view text) {
  return lang::toUtf8(lang::toLowerFull(lang::toUtf16(text)));
}

// `titleSort || title`, as the interface reads it.
std::string titleSortForm(const Book& book) {
  // An empty titleSort counts as missing and falls back to the title.
  std::string sort = textField(book, "titleSort");
  return sort.empty() ? textField(book, "title") : sort;
}

// Collation keys compare byte-wise exactly as the collator compares texts,
// so each text is collated once instead of once per comparison.
class KeyMaker {
 public:
  // An unparsable tag falls back to root collation; if the collator still cannot be created,
  // collator_ stays empty and key() returns raw UTF-8, so sorting becomes byte order.
  explicit KeyMaker(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = icu::Locale::forLanguageTag(std::string(locale), status);
    if (U_FAILURE(status) || loc.isBogus()) {
      status = U_ZERO_ERROR;
      loc = icu::Locale::getRoot();
    }
    collator_.reset(icu::Collator::createInstance(loc, status));
    if (U_FAILURE(status)) collator_.reset();
  }

  // Results are cached by text, so repeated authors or formats are collated once per sort.
  std::string key(const std::string& text) {
    if (!collator_) return text;
    auto cached = cache_.find(text);
    if (cached != cache_.end()) return cached->second;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::string out(64, '\0');
    int32_t n = collator_->getSortKey(u, reinterpret_cast<uint8_t*>(out.data()),
                                      static_cast<int32_t>(out.size()));
    // getSortKey reports the full length when the 64-byte buffer is too small, so a second call
    // into a buffer of exactly that size gets the whole key.
    if (n > static_cast<int32_t>(out.size())) {
      out.resize(static_cast<std::size_t>(n));
      n = collator_->getSortKey(u, reinterpret_cast<uint8_t*>(out.data()), n);
    }
    // A non-positive length, as on failure, gives an empty key, which sorts first.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    cache_.emplace(text, out);
    return out;
  }

 private:
  std::unique_ptr<icu::Collator> collator_;
  std::unordered_map<std::string, std::string> cache_;
};

// Built on operator< alone; the doubles compared are always finite because numberField and
// progressPercent remove NaN.
template <class T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// `index` points back into the input, so each book is moved exactly once, after sorting.
struct SortEntry {
  std::size_t index;
  std::string primary;   // collation key, when the key compares texts
  double number = 0;     // numeric value, or the series index
  std::string titleKey;  // collation key of the title sort form
};

}  // namespace

// Reads [current, total]: [45, 200] gives 22.5, and adding 0.5 before flooring gives 23; [250,
// 200] clamps to 100, and a total of 0 or less gives no value.
std::optional<int> progressPercent(const nlohmann::json& progress) {
  if (!progress.is_array() || progress.size() < 2) return std::nullopt;
  if (!progress[0].is_number() || !progress[1].is_number()) return std::nullopt;
  double current = progress[0].get<double>();
  double total = progress[1].get<double>();
  if (!std::isfinite(current) || !std::isfinite(total) || total <= 0) return std::nullopt;
  double pct = std::floor(current / total * 100 + 0.5);  // Math.round
  return static_cast<int>(std::clamp(pct, 0.0, 100.0));
}

// A stored status wins only when it is one of the three known values; otherwise progress decides,
// and [1, 1000] rounds to 0%, so it reads as unread.
std::string effectiveStatus(const Book& book) {
  std::string stored = textField(book, "readingStatus");
  if (stored == "unread" || stored == "reading" || stored == "finished") return stored;
  auto it = book.find("progress");
  std::optional<int> pct = it == book.end() ? std::nullopt : progressPercent(*it);
  if (!pct || *pct == 0) return "unread";
  if (*pct >= 100) return "finished";
  return "reading";
}

// Books whose deletedAt is absent or null are kept as copies; non-object entries are dropped.
std::vector<Book> activeBooks(const std::vector<Book>& books) {
  std::vector<Book> out;
  for (const auto& b : books) {
    if (!b.is_object()) continue;
    auto it = b.find("deletedAt");
    if (it != b.end() && !it->is_null()) continue;
    out.push_back(b);
  }
  return out;
}

std::vector<Book> sortBooks(std::vector<Book> books, std::string_view key, std::string_view order,
                            std::string_view locale) {
  KeyMaker keys(locale);
  // The kind depends only on `key`, so it is the same for every entry.
  enum class Kind { kText, kNumber, kSeries } kind = Kind::kNumber;
  std::vector<SortEntry> entries;
  entries.reserve(books.size());
  for (std::size_t i = 0; i < books.size(); ++i) {
    const Book& b = books[i];
    // The title key is computed for every sort key because it breaks ties.
    SortEntry e{i, {}, 0, keys.key(titleSortForm(b))};
    if (key == "title") {
      kind = Kind::kText;
      e.primary = e.titleKey;
    } else if (key == "author") {
      kind = Kind::kText;
      std::string a = textField(b, "authorSort");
      e.primary = keys.key(a.empty() ? textField(b, "author") : a);
    } else if (key == "format") {
      kind = Kind::kText;
      e.primary = keys.key(textField(b, "format"));
    } else if (key == "series") {
      kind = Kind::kSeries;
      // Group names are lower-cased before collation, so case-only differences tie and fall
      // through to seriesIndex.
      e.primary = keys.key(lower(textField(b, "groupName")));
      e.number = numberField(b, "seriesIndex");
    } else if (key == "created") {
      e.number = numberField(b, "createdAt");
    } else if (key == "published") {
      e.number = numberField(b, "publishedAt");
    } else if (key == "finished") {
      e.number = numberField(b, "finishedAt");
    } else if (key == "progress") {
      auto it = b.find("progress");
      e.number = it == b.end() ? 0 : progressPercent(*it).value_or(0);
    } else {
      e.number = numberField(b, "updatedAt");
    }
    entries.push_back(std::move(e));
  }
  const bool desc = order == "desc";
  const bool byTitle = key == "title";
  std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
    int c = 0;
    if (kind == Kind::kText) {
      c = threeWay(a.primary, b.primary);
    } else if (kind == Kind::kSeries) {
      c = threeWay(a.primary, b.primary);
      if (c == 0) c = threeWay(a.number, b.number);
    } else {
      c = threeWay(a.number, b.number);
    }
    // Only the primary comparison is reversed; the title tie-break stays ascending.
    if (desc) c = -c;
    // Sorting by title adds no tie-break, so equal keys keep input order through stable_sort.
    if (c == 0 && !byTitle) c = threeWay(a.titleKey, b.titleKey);
    return c < 0;
  });
  std::vector<Book> out;
  out.reserve(books.size());
  for (const auto& e : entries) out.push_back(std::move(books[e.index]));
  return out;
}

std::vector<BookGroup> groupBooks(std::vector<Book> books, std::string_view mode) {
  std::vector<BookGroup> groups;
  // An unknown mode gives a single group, "all", holding every book in input order.
  if (mode != "author" && mode != "language" && mode != "series" && mode != "format" &&
      mode != "status") {
    groups.push_back({"all", "", std::move(books)});
    return groups;
  }
  // Maps a group key to its position in `groups`, so a group keeps the place where its first book
  // appeared.
  std::unordered_map<std::string, std::size_t> at;
  BookGroup none{"__none", "", {}};
  for (auto& b : books) {
    std::string key, label;
    if (mode == "author" || mode == "language") {
      label = textField(b, mode == "author" ? "author" : "primaryLanguage");
      // Lower-cased keys put "Le Guin" and "LE GUIN" together; the label is taken from the first
      // book of the group.
      if (!isBlank(label)) key = lower(label);
    } else if (mode == "series") {
      label = textField(b, "groupName");
      if (!isBlank(label)) {
        // A series prefers groupId as its key and falls back to the lower-cased name.
        key = textField(b, "groupId");
        if (key.empty()) key = lower(label);
      }
    } else if (mode == "format") {
      // A format groups under its exact text; the status is always one of three non-empty values.
      key = label = textField(b, "format");
    } else {
      key = label = effectiveStatus(b);
    }
    // For author, language and series a blank label sends the book to "__none"; for format only an
    // empty one does.
    if (key.empty() || (mode != "format" && mode != "status" && isBlank(label))) {
      none.books.push_back(std::move(b));
      continue;
    }
    auto [it, added] = at.emplace(key, groups.size());
    if (added) groups.push_back({key, label, {}});
    groups[it->second].books.push_back(std::move(b));
  }
  if (!none.books.empty()) groups.push_back(std::move(none));
  return groups;
}

std::vector<Book> parallelReadCandidates(const std::vector<Book>& books,
                                         const std::set<std::string>& openHashes, int limit) {
  std::vector<Book> out;
  for (const auto& b : activeBooks(books)) {
    // The limit is checked before each book, so a limit of 0 or less returns nothing.
    if (static_cast<int>(out.size()) >= limit) break;
    std::string format = textField(b, "format");
    if (format == "PDF" || format == "AUDIO") continue;
    if (openHashes.count(textField(b, "hash"))) continue;
    out.push_back(b);
  }
  return out;
}

// 32-bit FNV-1a with its usual offset basis and prime, fed UTF-16 code units instead of bytes.
std::uint32_t fnv1a16(std::u16string_view units) {
  std::uint32_t h = 0x811C9DC5u;
  for (char16_t u : units) {
    h ^= static_cast<std::uint32_t>(u);
    h *= 0x01000193u;
  }
  return h;
}

CoverGradient coverGradient(std::string_view seed) {
  static constexpr std::array<std::array<const char*, 2>, 6> kPairs = {{{"#1f3a5f", "#0e3566"},
                                                                        {"#6b4f1d", "#4b2f00"},
                                                                        {"#3f5f92", "#1c3559"},
                                                                        {"#775a19", "#694400"},
                                                                        {"#2b4c7e", "#102a4c"},
                                                                        {"#4b2f00", "#291800"}}};
  // The same seed always gives the same pair, chosen by the hash modulo the six pairs.
  const auto& pair = kPairs[fnv1a16(lang::toUtf16(seed)) % kPairs.size()];
  return {pair[0], pair[1]};
}

}  // namespace mirel::library
