#include "core/library/fts.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>

#include "core/lang/text.h"

namespace mirel::library {
namespace {

bool hasLetterOrDigit(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size();) {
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
    if (c >= 0x80) return lang::toLowerFull(text);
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
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                        [](char16_t a, char16_t b) { return asciiLower(a) == asciiLower(b); });
  return it == text.end() ? std::u16string_view::npos : static_cast<std::size_t>(it - text.begin());
}

bool containsAll(std::u16string_view text, const std::vector<std::u16string>& loweredPhrases) {
  if (loweredPhrases.empty()) return true;
  if (isAscii(text)) {
    for (const auto& p : loweredPhrases) {
      if (findAsciiInsensitive(text, p) == std::u16string_view::npos) return false;
    }
    return true;
  }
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
  while (i < text.size()) {
    std::size_t open = text.find(u'"', i);
    std::size_t close = open == std::u16string_view::npos ? open : text.find(u'"', open + 1);
    if (close == std::u16string_view::npos) {
      rest.append(text.substr(i));
      break;
    }
    rest.append(text.substr(i, open - i));
    rest += u' ';
    auto phrase = lang::trimJs(text.substr(open + 1, close - open - 1));
    if (!phrase.empty()) q.phrases.emplace_back(phrase);
    i = close + 1;
  }
  std::u16string term;
  for (char16_t c : rest) {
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
  if (!query.phrases.empty()) return query.phrases.front();
  const std::u16string* best = nullptr;
  for (const auto& t : query.terms) {
    if (hasLetterOrDigit(t) && (!best || t.size() > best->size())) best = &t;
  }
  if (!best) {
    for (const auto& t : query.terms) {
      if (!best || t.size() > best->size()) best = &t;
    }
  }
  return best ? *best : std::u16string();
}

bool chunkMatchesPhrases(std::u16string_view text, const std::vector<std::u16string>& phrases) {
  std::vector<std::u16string> lowered;
  for (const auto& p : phrases) lowered.push_back(lowerForSearch(p));
  return containsAll(text, lowered);
}

std::optional<FtsSnippet> ftsSnippet(std::u16string_view text, std::u16string_view needle,
                                     int context) {
  if (needle.empty()) return std::nullopt;
  std::u16string lower, lowerNeedle;
  std::u16string_view source = text;
  std::size_t at;
  if (isAscii(text) && isAscii(needle)) {
    at = findAsciiInsensitive(text, needle);
    lowerNeedle = needle;  // only its length is used below
  } else {
    lower = lowerForSearch(text);
    lowerNeedle = lowerForSearch(needle);
    at = lower.find(lowerNeedle);
    if (lower.size() != text.size()) source = lower;
  }
  if (at == std::u16string::npos) return std::nullopt;
  const std::size_t ctx = context > 0 ? static_cast<std::size_t>(context) : 0;
  const std::size_t matchEnd = at + lowerNeedle.size();
  std::size_t start = at > ctx ? at - ctx : 0;
  std::size_t end = std::min(source.size(), matchEnd + ctx);
  if (start > 0 && isLow(source[start]) && isHigh(source[start - 1])) ++start;
  if (end < source.size() && isLow(source[end]) && isHigh(source[end - 1])) --end;
  FtsSnippet s;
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
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    docs.push_back({index.chunks[i].key, index.chunks[i].text});
    index.byKey.emplace(index.chunks[i].key, i);
  }
  index.bm25 = buildBm25Index(docs, "und");
  return index;
}

std::vector<BookSearchResult> searchLibrary(const LibrarySearchIndex& index,
                                            std::u16string_view query,
                                            const std::set<std::string>& scope,
                                            std::string_view sort) {
  std::vector<BookSearchResult> books;
  FtsQuery q = parseFtsQuery(query);
  if (q.empty()) return books;
  std::u16string joined;
  for (const auto* list : {&q.terms, &q.phrases}) {
    for (const auto& part : *list) {
      if (!joined.empty()) joined += u' ';
      joined += part;
    }
  }
  const std::u16string needle = snippetNeedle(q);
  std::vector<std::u16string> phrases;
  for (const auto& p : q.phrases) phrases.push_back(lowerForSearch(p));
  std::unordered_map<std::string, std::size_t> at;
  for (const auto& hit : bm25Rank(index.bm25, joined, "und")) {
    const SearchableChunk& c = index.chunks[hit.doc];  // indexed in this order
    if (!scope.empty() && !scope.count(c.bookHash)) continue;
    if (!containsAll(c.text, phrases)) continue;
    auto [it, added] = at.emplace(c.bookHash, books.size());
    if (added) books.push_back({c.bookHash, hit.score, 0, {}});
    BookSearchResult& book = books[it->second];
    ++book.hitCount;
    book.score = std::max(book.score, hit.score);
    if (static_cast<int>(book.hits.size()) < kMaxHitsPerBook) {
      book.hits.push_back({c.key, c.cfi, c.sectionIndex, c.chapterTitle, c.page, hit.score,
                           ftsSnippet(c.body, needle)});
    }
  }
  std::stable_sort(books.begin(), books.end(),
                   [](const auto& a, const auto& b) { return a.score > b.score; });
  if (sort == kSearchSortReading) {
    for (auto& book : books) {
      std::stable_sort(book.hits.begin(), book.hits.end(), [](const auto& a, const auto& b) {
        if (a.sectionIndex != b.sectionIndex) return a.sectionIndex < b.sectionIndex;
        if (a.page != b.page) return a.page < b.page;
        return a.cfi.value_or("") < b.cfi.value_or("");
      });
    }
  }
  return books;
}

}  // namespace mirel::library
