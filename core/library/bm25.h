// An in-memory BM25 index over chunks of book text.
//
// Tokens are the surfaces of lang::segmentWords, lower-cased. For each
// distinct query token present in the index, idf = ln(1 + (N - n + 0.5) /
// (n + 0.5)) with N documents and n documents containing it; each posting
// adds idf * tf * (k1 + 1) / (tf + k1 * (1 - b + b * dl / avgdl)).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirel::library {

inline constexpr double BM25_K1 = 1.2;
inline constexpr double BM25_B = 0.75;

struct Bm25Doc {
  std::string id;  // results with equal scores are ordered by id
  std::u16string_view text;
};

struct Bm25Posting {
  std::uint32_t doc;  // index into `ids`
  std::uint32_t tf;
};

struct Bm25Index {
  std::unordered_map<std::u16string, std::vector<Bm25Posting>> postings;
  std::vector<std::string> ids;
  std::vector<std::uint32_t> lengths;  // in tokens
  std::size_t docCount = 0;
  double avgLength = 0;
};

struct Bm25Hit {
  std::string id;
  double score = 0;
};

// A scored document by its position in the indexed list.
struct Bm25DocScore {
  std::uint32_t doc = 0;
  double score = 0;
};

std::vector<std::u16string> bm25Tokens(std::u16string_view text, std::string_view lang);

Bm25Index buildBm25Index(const std::vector<Bm25Doc>& docs, std::string_view lang);

// Every document with a positive score, best first, then by id ascending.
std::vector<Bm25Hit> bm25Search(const Bm25Index& index, std::u16string_view query,
                                std::string_view lang);

// The unordered core of bm25Rank: `scores` gets one entry per document (0
// for those no query token reaches) and `touched` the documents with a
// score, in the order they were first reached. Both are reused buffers.
void bm25Accumulate(const Bm25Index& index, std::u16string_view query, std::string_view lang,
                    std::vector<double>& scores, std::vector<std::uint32_t>& touched);

// As bm25Search, naming documents by position (no copies of their ids).
std::vector<Bm25DocScore> bm25Rank(const Bm25Index& index, std::u16string_view query,
                                   std::string_view lang);

}  // namespace mirel::library
