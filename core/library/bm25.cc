#include "core/library/bm25.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/lang/segment.h"
#include "core/lang/text.h"

namespace mirel::library {

std::vector<std::u16string> bm25Tokens(std::u16string_view text, std::string_view lang) {
  std::vector<std::u16string> out;
  for (const auto& w : lang::segmentWords(text, lang)) {
    out.push_back(lang::toLowerFull(lang::surfaceOf(text, w)));
  }
  return out;
}

Bm25Index buildBm25Index(const std::vector<Bm25Doc>& docs, std::string_view lang) {
  Bm25Index index;
  index.docCount = docs.size();
  index.ids.reserve(docs.size());
  index.lengths.reserve(docs.size());
  std::unordered_map<std::u16string, std::uint32_t> tf;
  std::vector<lang::WordToken> words;
  std::u16string lowered;
  double total = 0;
  for (std::size_t d = 0; d < docs.size(); ++d) {
    tf.clear();
    words.clear();
    lang::appendWords(docs[d].text, lang, words);
    for (const auto& w : words) {
      lowered.clear();
      lang::appendLowerFull(lang::surfaceOf(docs[d].text, w), lowered);
      ++tf[lowered];
    }
    for (auto& [term, count] : tf) {
      index.postings[term].push_back({static_cast<std::uint32_t>(d), count});
    }
    index.ids.push_back(docs[d].id);
    index.lengths.push_back(static_cast<std::uint32_t>(words.size()));
    total += static_cast<double>(words.size());
  }
  index.avgLength = docs.empty() ? 0 : total / static_cast<double>(docs.size());
  return index;
}

std::vector<Bm25Hit> bm25Search(const Bm25Index& index, std::u16string_view query,
                                std::string_view lang) {
  std::vector<Bm25Hit> hits;
  for (const auto& r : bm25Rank(index, query, lang)) hits.push_back({index.ids[r.doc], r.score});
  return hits;
}

std::vector<Bm25DocScore> bm25Rank(const Bm25Index& index, std::u16string_view query,
                                   std::string_view lang) {
  std::vector<Bm25DocScore> hits;
  if (index.docCount == 0) return hits;
  std::unordered_set<std::u16string> seen;
  std::unordered_map<std::uint32_t, double> scores;
  scores.reserve(1024);
  const double n = static_cast<double>(index.docCount);
  const double avg = index.avgLength > 0 ? index.avgLength : 1;
  for (auto& token : bm25Tokens(query, lang)) {
    if (!seen.insert(token).second) continue;
    auto it = index.postings.find(token);
    if (it == index.postings.end()) continue;
    const double df = static_cast<double>(it->second.size());
    const double idf = std::log(1 + (n - df + 0.5) / (df + 0.5));
    for (const auto& p : it->second) {
      const double f = p.tf;
      const double dl = index.lengths[p.doc];
      scores[p.doc] += idf * f * (BM25_K1 + 1) / (f + BM25_K1 * (1 - BM25_B + BM25_B * dl / avg));
    }
  }
  hits.reserve(scores.size());
  for (const auto& [doc, score] : scores) hits.push_back({doc, score});
  std::sort(hits.begin(), hits.end(), [&](const Bm25DocScore& a, const Bm25DocScore& b) {
    if (a.score != b.score) return a.score > b.score;
    return index.ids[a.doc] < index.ids[b.doc];
  });
  return hits;
}

}  // namespace mirel::library
