/*
 * Builds and queries an in-memory BM25 index. buildBm25Index reads each document once, gives each
 * lower-cased term a dense id and collects postings per term in document order. It then moves them
 * into a map keyed by term, with per-document token counts and their average. bm25Accumulate
 * scores a query into a dense per-document vector and records which documents were reached.
 * bm25Rank sorts those by score and then by id, and bm25Search turns positions into ids.
 */
#include "core/library/bm25.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/lang/segment.h"
#include "core/lang/text.h"

namespace mirel::library {

// Allocates one string per token; the index builder produces its terms through appendWords and
// appendLowerFull into a reused buffer.
std::vector<std::u16string> bm25Tokens(std::u16string_view text, std::string_view lang) {
  std::vector<std::u16string> out;
  for (const auto& w : lang::segmentWords(text, lang)) {
    out.push_back(lang::toLowerFull(lang::surfaceOf(text, w)));
  }
  return out;
}

namespace {

// Lets the term dictionary be probed with a view, so a token already seen
// costs no allocation.
struct TermHash {
  using is_transparent = void;
  // Both stored std::u16string keys and probing views are hashed as views, so a key and an equal
  // view always land in the same bucket.
  std::size_t operator()(std::u16string_view s) const noexcept {
    return std::hash<std::u16string_view>{}(s);
  }
};
struct TermEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const noexcept { return a == b; }
};

}  // namespace

Bm25Index buildBm25Index(const std::vector<Bm25Doc>& docs, std::string_view lang) {
  Bm25Index index;
  index.docCount = docs.size();
  index.ids.reserve(docs.size());
  index.lengths.reserve(docs.size());
  // Terms get dense ids while documents are read; a document's postings are
  // appended in document order, so a term seen again in the same document
  // only bumps the count of its last posting.
  std::unordered_map<std::u16string, std::uint32_t, TermHash, TermEqual> termIds;
  // Indexed by term id; each list grows in increasing document order because documents are read
  // one after another.
  std::vector<std::vector<Bm25Posting>> byTerm;
  std::vector<lang::WordToken> words;
  std::u16string lowered;
  double total = 0;
  for (std::size_t d = 0; d < docs.size(); ++d) {
    const auto doc = static_cast<std::uint32_t>(d);
    words.clear();
    // appendWords appends, so `words` must be cleared for each document.
    lang::appendWords(docs[d].text, lang, words);
    for (const auto& w : words) {
      lowered.clear();
      lang::appendLowerFull(lang::surfaceOf(docs[d].text, w), lowered);
      auto it = termIds.find(std::u16string_view(lowered));
      if (it == termIds.end()) {
        // Only a term not seen before is copied into the map; its id is the next free slot in
        // byTerm.
        it = termIds.emplace(lowered, static_cast<std::uint32_t>(byTerm.size())).first;
        byTerm.emplace_back();
      }
      auto& list = byTerm[it->second];
      // Documents come in increasing order, so a posting for the current document can only be the
      // last one in the list.
      if (!list.empty() && list.back().doc == doc) {
        ++list.back().tf;
      } else {
        list.push_back({doc, 1});
      }
    }
    index.ids.push_back(docs[d].id);
    // The document length counts every token, repeats included, which is the dl of the formula.
    index.lengths.push_back(static_cast<std::uint32_t>(words.size()));
    total += static_cast<double>(words.size());
  }
  index.postings.reserve(termIds.size());
  // Each list is moved out of byTerm, leaving byTerm holding empty vectors; the term strings are
  // copied as new keys.
  for (auto& [term, id] : termIds) index.postings.emplace(term, std::move(byTerm[id]));
  // An empty collection has average 0 rather than a division by zero.
  index.avgLength = docs.empty() ? 0 : total / static_cast<double>(docs.size());
  return index;
}

void bm25Accumulate(const Bm25Index& index, std::u16string_view query, std::string_view lang,
                    std::vector<double>& scores, std::vector<std::uint32_t>& touched) {
  // Every document starts at 0, so the vector can be reused from an earlier query.
  scores.assign(index.docCount, 0.0);
  touched.clear();
  if (index.docCount == 0) return;
  // A query token repeated later adds nothing: "cat dog cat" scores like "cat dog".
  std::unordered_set<std::u16string> seen;
  const double n = static_cast<double>(index.docCount);
  // avgLength is 0 only when no document has a token; the fallback of 1 keeps the division
  // defined.
  const double avg = index.avgLength > 0 ? index.avgLength : 1;
  for (auto& token : bm25Tokens(query, lang)) {
    if (!seen.insert(token).second) continue;
    auto it = index.postings.find(token);
    if (it == index.postings.end()) continue;
    const double df = static_cast<double>(it->second.size());
    // Because df never exceeds n, the log's argument is above 1 and idf is positive; for n = 3, df
    // = 2 it is ln(1 + 1.5/2.5) = ln 1.6, about 0.470.
    const double idf = std::log(1 + (n - df + 0.5) / (df + 0.5));
    for (const auto& p : it->second) {
      const double f = p.tf;
      const double dl = index.lengths[p.doc];
      // Every posting adds a positive amount, so 0 means "not seen yet".
      if (scores[p.doc] == 0) touched.push_back(p.doc);
      // With tf 2, dl 5 and avg 10/3 this adds 0.470 * 4.4 / (2 + 1.2 * (0.25 + 1.125)) = 0.470 *
      // 4.4 / 3.65, about 0.567.
      scores[p.doc] += idf * f * (BM25_K1 + 1) / (f + BM25_K1 * (1 - BM25_B + BM25_B * dl / avg));
    }
  }
}

std::vector<Bm25Hit> bm25Search(const Bm25Index& index, std::u16string_view query,
                                std::string_view lang) {
  std::vector<Bm25Hit> hits;
  // Each hit copies its document's id string.
  for (const auto& r : bm25Rank(index, query, lang)) hits.push_back({index.ids[r.doc], r.score});
  return hits;
}

std::vector<Bm25DocScore> bm25Rank(const Bm25Index& index, std::u16string_view query,
                                   std::string_view lang) {
  std::vector<double> scores;
  std::vector<std::uint32_t> touched;
  bm25Accumulate(index, query, lang, scores, touched);
  std::vector<Bm25DocScore> hits;
  hits.reserve(touched.size());
  for (std::uint32_t doc : touched) hits.push_back({doc, scores[doc]});
  // Ids compare as byte strings, so "k10" sorts before "k2".
  std::sort(hits.begin(), hits.end(), [&](const Bm25DocScore& a, const Bm25DocScore& b) {
    if (a.score != b.score) return a.score > b.score;
    return index.ids[a.doc] < index.ids[b.doc];
  });
  return hits;
}

}  // namespace mirel::library
