/*
 * Turns a search string into terms and quoted phrases, ranks stored chunks with BM25 and groups
 * the hits by book, with excerpts cut around a chosen needle. buildLibrarySearchIndex fixes each
 * chunk's position, numbers the distinct books and builds the BM25 index; searchLibrary then
 * scores the joined query, drops chunks outside the scope or lacking a phrase, orders a bounded
 * number of hits per book and orders books by their best hit. Excerpts are made for each book's
 * first hits, and searchExcerpt makes the same excerpt later from the same needle.
 * Case-insensitive matching has an ASCII path that avoids copying text.
 */
#include "core/library/fts.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>

#include "core/lang/text.h"

namespace mirel::library {
namespace {

bool hasLetterOrDigit(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // nextCodePoint advances i past one code point, a surrogate pair counting as one.
    char32_t c = lang::nextCodePoint(s, i);
    if (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) return true;
  }
  return false;
}

// Most book text is ASCII, where lower-casing is a table look-up that keeps
// the length; everything else takes the full Unicode mapping.
std::u16string lowerForSearch(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    // On the first non-ASCII unit the partly lowered copy is abandoned and the whole text takes
    // the full mapping, which may change the length.
    if (c >= 0x80) return lang::toLowerFull(text);
    // Adding 32 maps 'A' (0x41) to 'a' (0x61).
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

bool isAscii(std::u16string_view s) {
  for (char16_t c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

char16_t asciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Excerpts are made for hundreds of hits per search: ASCII text is searched
// in place, without a lower-cased copy.
std::size_t findAsciiInsensitive(std::u16string_view text, std::u16string_view needle) {
  // Both sides are lowered per unit, so the needle's case does not matter; an empty needle is
  // found at 0.
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                        [](char16_t a, char16_t b) { return asciiLower(a) == asciiLower(b); });
  return it == text.end() ? std::u16string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// The phrases must already be lowered; an empty list matches any text.
bool containsAll(std::u16string_view text, const std::vector<std::u16string>& loweredPhrases) {
  if (loweredPhrases.empty()) return true;
  if (isAscii(text)) {
    for (const auto& p : loweredPhrases) {
      if (findAsciiInsensitive(text, p) == std::u16string_view::npos) return false;
    }
    return true;
  }
  // Non-ASCII text is lowered once and then searched for every phrase.
  std::u16string lower = lowerForSearch(text);
  for (const auto& p : loweredPhrases) {
    if (lower.find(p) == std::u16string::npos) return false;
  }
  return true;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

FtsQuery parseFtsQuery(std::u16string_view text) {
  FtsQuery q;
  std::u16string rest;
  std::size_t i = 0;
  // Each pass consumes one pair of quotes; the text before the opening quote goes to rest and the
  // quoted part becomes a phrase.
  while (i < text.size()) {
    std::size_t open = text.find(u'"', i);
    std::size_t close = open == std::u16string_view::npos ? open : text.find(u'"', open + 1);
    // No pair left: the remainder, including any lone quote, goes to rest and is split below.
    if (close == std::u16string_view::npos) {
      rest.append(text.substr(i));
      break;
    }
    rest.append(text.substr(i, open - i));
    // The space keeps the words on either side of a phrase apart: a"b c"d gives rest "a d".
    rest += u' ';
    auto phrase = lang::trimJs(text.substr(open + 1, close - open - 1));
    if (!phrase.empty()) q.phrases.emplace_back(phrase);
    i = close + 1;
  }
  std::u16string term;
  for (char16_t c : rest) {
    // A lone quote splits terms like white space, so "\"open quote sea" yields three terms.
    if (c == u'"' || lang::isJsWhiteSpace(c)) {
      if (!term.empty()) q.terms.push_back(std::move(term));
      term.clear();
    } else {
      term += c;
    }
  }
  if (!term.empty()) q.terms.push_back(std::move(term));
  return q;
}

std::u16string snippetNeedle(const FtsQuery& query) {
  // A phrase wins even over longer terms.
  if (!query.phrases.empty()) return query.phrases.front();
  const std::u16string* best = nullptr;
  for (const auto& t : query.terms) {
    // Strict > keeps the first of equal length.
    if (hasLetterOrDigit(t) && (!best || t.size() > best->size())) best = &t;
  }
  // No term has a letter or digit, so the longest term of any kind is used instead.
  if (!best) {
    for (const auto& t : query.terms) {
      if (!best || t.size() > best->size()) best = &t;
    }
  }
  return best ? *best : std::u16string();
}

bool chunkMatchesPhrases(std::u16string_view text, const std::vector<std::u16string>& phrases) {
  std::vector<std::u16string> lowered;
  // Lowered on every call; callers with many chunks lower the phrases once and use containsAll
  // directly.
  for (const auto& p : phrases) lowered.push_back(lowerForSearch(p));
  return containsAll(text, lowered);
}

std::optional<FtsSnippet> ftsSnippet(std::u16string_view text, std::u16string_view needle,
                                     int context) {
  // An empty needle would match at 0, so it yields nothing.
  if (needle.empty()) return std::nullopt;
  std::u16string lower, lowerNeedle;
  std::u16string_view source = text;
  std::size_t at;
  if (isAscii(text) && isAscii(needle)) {
    at = findAsciiInsensitive(text, needle);
    // For ASCII, lower-casing keeps the length, so the raw needle's length is the match length.
    lowerNeedle = needle;  // only its length is used below
  } else {
    lower = lowerForSearch(text);
    lowerNeedle = lowerForSearch(needle);
    at = lower.find(lowerNeedle);
    // When lengths are equal the original text is cut so the excerpt keeps its case; otherwise
    // offsets only fit the lowered text.
    if (lower.size() != text.size()) source = lower;
  }
  if (at == std::u16string::npos) return std::nullopt;
  // A negative context is treated as 0.
  const std::size_t ctx = context > 0 ? static_cast<std::size_t>(context) : 0;
  const std::size_t matchEnd = at + lowerNeedle.size();
  // Example: with 100 'a's and a space before "Whale", at is 101 and ctx 60, so start is 41 and
  // before holds 59 'a's and the space.
  std::size_t start = at > ctx ? at - ctx : 0;
  std::size_t end = std::min(source.size(), matchEnd + ctx);
  // A start on the low half of a pair would cut the pair, so the excerpt begins one unit later.
  if (start > 0 && isLow(source[start]) && isHigh(source[start - 1])) ++start;
  // An end on a low half means the high half is the last unit kept, so it is dropped too.
  if (end < source.size() && isLow(source[end]) && isHigh(source[end - 1])) --end;
  FtsSnippet s;
  // The ellipsis marks that text before start was cut off.
  if (start > 0) s.before = u"…";
  s.before.append(source.substr(start, at - start));
  s.match = std::u16string(source.substr(at, lowerNeedle.size()));
  s.after = std::u16string(source.substr(matchEnd, end - matchEnd));
  if (end < source.size()) s.after += u"…";
  return s;
}

LibrarySearchIndex buildLibrarySearchIndex(std::vector<SearchableChunk> chunks) {
  LibrarySearchIndex index;
  index.chunks = std::move(chunks);
  std::vector<Bm25Doc> docs;
  docs.reserve(index.chunks.size());
  index.bookOf.reserve(index.chunks.size());
  // Keys are views into index.chunks' strings, which stay put because the vector is not resized in
  // this loop.
  std::unordered_map<std::string_view, std::uint32_t> bookIds;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const SearchableChunk& c = index.chunks[i];
    docs.push_back({c.key, c.text});
    // emplace keeps the first position when two chunks share a key.
    index.byKey.emplace(c.key, i);
    // A new hash gets the next number, books.size(), so books stays in first-chunk order.
    auto [it, added] = bookIds.emplace(c.bookHash, static_cast<std::uint32_t>(index.books.size()));
    if (added) index.books.push_back(c.bookHash);
    index.bookOf.push_back(it->second);
  }
  index.bm25 = buildBm25Index(docs, "und");
  return index;
}

ExcerptNeedle excerptNeedleFor(std::u16string_view query) {
  return {snippetNeedle(parseFtsQuery(query))};
}

std::optional<FtsSnippet> searchExcerpt(const LibrarySearchIndex& index, std::uint32_t chunk,
                                        const ExcerptNeedle& needle) {
  // An out-of-range chunk number yields nothing instead of reading past the end.
  if (chunk >= index.chunks.size()) return std::nullopt;
  // Cut from body, not the indexed text, so a hit whose body lacks the needle gets no excerpt.
  return ftsSnippet(index.chunks[chunk].body, needle.needle);
}

std::vector<BookSearchResult> searchLibrary(const LibrarySearchIndex& index,
                                            std::u16string_view query,
                                            const std::set<std::string>& scope,
                                            std::string_view sort, int excerpts) {
  std::vector<BookSearchResult> books;
  FtsQuery q = parseFtsQuery(query);
  if (q.empty()) return books;
  std::u16string joined;
  // BM25 scores terms and phrase words together; the phrases are checked as whole substrings
  // afterwards.
  for (const auto* list : {&q.terms, &q.phrases}) {
    for (const auto& part : *list) {
      if (!joined.empty()) joined += u' ';
      joined += part;
    }
  }
  std::vector<std::u16string> phrases;
  for (const auto& p : q.phrases) phrases.push_back(lowerForSearch(p));
  // With an empty scope every book starts in scope; otherwise each is set from scope.count, 0 or
  // 1.
  std::vector<char> inScope(index.books.size(), scope.empty() ? 1 : 0);
  if (!scope.empty()) {
    for (std::size_t b = 0; b < index.books.size(); ++b) inScope[b] = scope.count(index.books[b]);
  }

  // Scores unordered, then per book: only each book's best hits are put in
  // order, which is the ranking's order restricted to that book.
  std::vector<double> scores;
  std::vector<std::uint32_t> touched;
  bm25Accumulate(index.bm25, joined, "und", scores, touched);
  std::vector<std::vector<Bm25DocScore>> perBook(index.books.size());
  // scores is read by chunk position, and only chunks in touched are visited.
  for (std::uint32_t doc : touched) {
    const std::uint32_t book = index.bookOf[doc];
    if (!inScope[book]) continue;
    // Checked against text, the same text that BM25 indexed.
    if (!containsAll(index.chunks[doc].text, phrases)) continue;
    perBook[book].push_back({doc, scores[doc]});
  }
  const auto better = [&](const Bm25DocScore& a, const Bm25DocScore& b) {
    // Higher score first; equal scores fall back to key order so results do not depend on hash
    // order.
    if (a.score != b.score) return a.score > b.score;
    return index.chunks[a.doc].key < index.chunks[b.doc].key;
  };
  struct Ranked {
    std::size_t book;
    Bm25DocScore best;
  };
  std::vector<Ranked> order;
  for (std::size_t b = 0; b < perBook.size(); ++b) {
    auto& hits = perBook[b];
    if (hits.empty()) continue;
    // Only the first kept hits are put in order, the rest stay unordered; front() is still the
    // book's best hit.
    const std::size_t kept = std::min<std::size_t>(hits.size(), kMaxHitsPerBook);
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(),
                      better);
    order.push_back({b, hits.front()});
  }
  // Books are ordered by their best hit with the same comparator, score then key.
  std::sort(order.begin(), order.end(),
            [&](const Ranked& a, const Ranked& b) { return better(a.best, b.best); });

  const ExcerptNeedle needle{snippetNeedle(q)};
  const std::size_t withExcerpt = excerpts > 0 ? static_cast<std::size_t>(excerpts) : 0;
  books.reserve(order.size());
  for (const auto& r : order) {
    auto& hits = perBook[r.book];
    // hitCount counts every matching chunk, even when only kMaxHitsPerBook are kept in hits.
    BookSearchResult book{index.books[r.book], r.best.score, static_cast<int>(hits.size()), {}};
    const std::size_t kept = std::min<std::size_t>(hits.size(), kMaxHitsPerBook);
    book.hits.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) book.hits.push_back({hits[i].doc, hits[i].score, {}});
    if (sort == kSearchSortReading) {
      // Stable, so hits at the same section, page and CFI keep their relevance order; a missing
      // CFI compares as "".
      std::stable_sort(book.hits.begin(), book.hits.end(), [&](const auto& a, const auto& b) {
        const SearchableChunk& x = index.chunks[a.chunk];
        const SearchableChunk& y = index.chunks[b.chunk];
        if (x.sectionIndex != y.sectionIndex) return x.sectionIndex < y.sectionIndex;
        if (x.page != y.page) return x.page < y.page;
        return x.cfi.value_or("") < y.cfi.value_or("");
      });
    }
    // Excerpts are made after sorting, so the first `excerpts` hits in the chosen order get one.
    for (std::size_t i = 0; i < std::min(withExcerpt, book.hits.size()); ++i) {
      book.hits[i].excerpt = searchExcerpt(index, book.hits[i].chunk, needle);
    }
    books.push_back(std::move(book));
  }
  return books;
}

}  // namespace mirel::library
