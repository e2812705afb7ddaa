// The library search's query language, excerpts and the grouping of ranked
// chunks into per-book results.
//
// A query is terms and "double-quoted phrases". Terms and phrases together
// rank chunks by BM25; a chunk is then kept only when its text contains
// every phrase (ignoring case).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/library/bm25.h"

namespace mirel::library {

struct FtsQuery {
  std::vector<std::u16string> terms;
  std::vector<std::u16string> phrases;
  bool empty() const { return terms.empty() && phrases.empty(); }
};

// Every quoted part (trimmed, non-empty) becomes a phrase and leaves the
// text; quotes left over (unbalanced) become spaces; the rest splits at
// white space into terms.
FtsQuery parseFtsQuery(std::u16string_view text);

// The text to centre excerpts on: the first phrase, else the longest term
// with a letter or digit, else the longest term (the first of equal length).
std::u16string snippetNeedle(const FtsQuery& query);

bool chunkMatchesPhrases(std::u16string_view text, const std::vector<std::u16string>& phrases);

inline constexpr int kSnippetContext = 60;

struct FtsSnippet {
  std::u16string before;  // starts with "…" when the text was cut
  std::u16string match;
  std::u16string after;  // ends with "…" when the text was cut
  std::u16string text() const { return before + match + after; }
};

// Around the first case-insensitive occurrence of `needle`; nothing when it
// does not occur. Cut from the lower-cased text when lower-casing changes
// the length.
std::optional<FtsSnippet> ftsSnippet(std::u16string_view text, std::u16string_view needle,
                                     int context = kSnippetContext);

// What the search needs of a stored chunk.
struct SearchableChunk {
  std::string key;  // book hash + ":" + chunk id
  std::string bookHash;
  std::u16string text;
  std::u16string body;
  std::optional<std::string> cfi;
  int sectionIndex = 0;
  std::optional<std::string> chapterTitle;
  int page = 1;
};

// A kept hit names its chunk by position in LibrarySearchIndex::chunks; the
// excerpt is made only for the hits a screen shows first (see
// searchLibrary), the others get theirs from searchExcerpt on demand.
struct SearchHitResult {
  std::uint32_t chunk = 0;
  double score = 0;
  std::optional<FtsSnippet> excerpt;
};

struct BookSearchResult {
  std::string bookHash;
  double score = 0;                   // the best chunk's
  int hitCount = 0;                   // every matching chunk
  std::vector<SearchHitResult> hits;  // at most kMaxHitsPerBook
};

inline constexpr int kMaxHitsPerBook = 500;

// "relevance" keeps BM25 order; "reading" orders each book's hits by section
// index, page, then CFI text.
inline constexpr const char* kSearchSortRelevance = "relevance";
inline constexpr const char* kSearchSortReading = "reading";

struct LibrarySearchIndex {
  std::vector<SearchableChunk> chunks;
  Bm25Index bm25;  // over chunks[i].text, ids are chunk keys
  std::unordered_map<std::string, std::size_t> byKey;
  std::vector<std::string> books;     // distinct book hashes, in first-chunk order
  std::vector<std::uint32_t> bookOf;  // chunks[i] belongs to books[bookOf[i]]
};

// Builds the BM25 index with the language "und".
LibrarySearchIndex buildLibrarySearchIndex(std::vector<SearchableChunk> chunks);

// Everything excerpts need of one query, prepared once.
struct ExcerptNeedle {
  std::u16string needle;
};
ExcerptNeedle excerptNeedleFor(std::u16string_view query);
std::optional<FtsSnippet> searchExcerpt(const LibrarySearchIndex& index, std::uint32_t chunk,
                                        const ExcerptNeedle& needle);

// `scope` empty means every book. Books best first. Each book's first
// `excerpts` hits (after the chosen sort) carry their excerpt; the rest have
// none until asked for with searchExcerpt.
std::vector<BookSearchResult> searchLibrary(const LibrarySearchIndex& index,
                                            std::u16string_view query,
                                            const std::set<std::string>& scope = {},
                                            std::string_view sort = kSearchSortRelevance,
                                            int excerpts = kMaxHitsPerBook);

}  // namespace mirel::library
