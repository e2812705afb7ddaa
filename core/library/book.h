// The book record's derived values and the library's ordering of books.
//
// Book records are the JSON objects of the library store's "books" (see
// core/storage/library_store.h); these functions read them and never write.
// A field of the wrong type counts as missing.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::library {

using Book = nlohmann::json;

// `progress` is [current, total]. Nothing when it is missing, a number is not
// finite or the total is 0 or less; else current / total * 100 rounded and
// clamped to 0..100.
std::optional<int> progressPercent(const nlohmann::json& progress);

// "unread", "reading" or "finished": the stored `readingStatus` when it is
// one of those, else derived from the progress.
std::string effectiveStatus(const Book& book);

// The records without `deletedAt`, in their order.
std::vector<Book> activeBooks(const std::vector<Book>& books);

inline constexpr std::array<std::string_view, 9> LIBRARY_SORT_KEYS = {
    "updated", "created",  "published", "title", "author",
    "series",  "progress", "finished",  "format"};
inline constexpr std::array<std::string_view, 6> LIBRARY_GROUP_MODES = {
    "none", "author", "series", "format", "status", "language"};

// A stable sort on a copy. Texts compare with the collator of `locale` (the
// interface language); books that compare equal under any key but "title"
// are ordered by their title sort form ascending whatever `order` says.
// An unknown key sorts by "updated".
std::vector<Book> sortBooks(std::vector<Book> books, std::string_view key,
                            std::string_view order = "asc", std::string_view locale = "en");

struct BookGroup {
  std::string key;    // "all" for no grouping; "__none" for books without a value
  std::string label;  // as the books spell it; empty for "all" and "__none"
  std::vector<Book> books;
};

// Groups in the order their first book appears, the "__none" group last.
// An unknown mode groups nothing ("none").
std::vector<BookGroup> groupBooks(std::vector<Book> books, std::string_view mode);

// Books to open beside those already open: active, not PDF or AUDIO, not in
// `openHashes`, in the given order, at most `limit`.
inline constexpr int kParallelReadLimit = 20;
std::vector<Book> parallelReadCandidates(const std::vector<Book>& books,
                                         const std::set<std::string>& openHashes,
                                         int limit = kParallelReadLimit);

// The two colours of a placeholder cover's 150-degree gradient, picked from
// six fixed pairs by the 32-bit FNV-1a hash of the seed's UTF-16 code units.
struct CoverGradient {
  std::string from;
  std::string to;
};
CoverGradient coverGradient(std::string_view seed);
std::uint32_t fnv1a16(std::u16string_view units);

}  // namespace mirel::library
