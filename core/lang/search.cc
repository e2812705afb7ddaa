/*
 * Finds a query in one section's UTF-16 text with ICU string search. Text and query are first
 * folded: format characters are dropped, each run of white space becomes one space, and every
 * folded unit remembers the original range it came from; the query is then trimmed. Per thread and
 * language, a collator pair (primary strength, and primary plus case level) drives the search.
 * Candidates are filtered by word boundaries and case. Accepted hits are mapped back to original
 * offsets, with excerpts cut from the folded text.
 */
#include "core/lang/search.h"

#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>

#include <map>
#include <memory>

#include "core/lang/lang_code.h"
#include "core/lang/segmenter_cache.h"
#include "core/lang/text.h"

namespace mirel::lang {
namespace {

// The text as the matcher sees it, with the original range of each unit.
struct Folded {
  // text, from and to are always pushed together, so all three have the same length and index i of
  // one matches index i of the others.
  std::u16string text;
  std::vector<std::int32_t> from;  // original start of text[i]
  std::vector<std::int32_t> to;    // original end of text[i]
};

// ASCII never counts, so ICU is only asked about code points from 0x80 up.
bool isFormat(char32_t c) {
  return c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

// Example: u"a \n b" folds to u"a b" with from {0,1,4} and to {1,4,5}; the space stands for
// original units 1 to 3.
Folded fold(std::u16string_view s) {
  Folded f;
  f.text.reserve(s.size());
  f.from.reserve(s.size());
  f.to.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = nextCodePoint(s, i);
    // A skipped format character gets no folded unit. It still lies inside a hit that spans it,
    // because a hit runs from the first unit's start to the last unit's end.
    if (isFormat(c)) continue;
    if (isJsWhiteSpace(c)) {
      while (i < s.size() && (isJsWhiteSpace(s[i]) || isFormat(s[i]))) ++i;
      f.text.push_back(u' ');
      f.from.push_back(static_cast<std::int32_t>(at));
      f.to.push_back(static_cast<std::int32_t>(i));
      continue;
    }
    // A code point is copied one unit at a time, so a surrogate pair gives two folded units, each
    // mapping to its own original unit.
    for (std::size_t k = at; k < i; ++k) {
      f.text.push_back(s[k]);
      f.from.push_back(static_cast<std::int32_t>(k));
      f.to.push_back(static_cast<std::int32_t>(k + 1));
    }
  }
  return f;
}

struct Collators {
  std::unique_ptr<icu::RuleBasedCollator> base;   // primary strength
  std::unique_ptr<icu::RuleBasedCollator> cased;  // primary strength plus case level
};

// Returns null on any failure, including a collator that is not rule based. Primary strength
// ignores accents and case; the case level brings case back without bringing accents back.
std::unique_ptr<icu::RuleBasedCollator> makeCollator(const std::string& tag, bool withCase) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || loc.isBogus()) return nullptr;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(loc, status));
  if (U_FAILURE(status) || !c) return nullptr;
  auto* rb = dynamic_cast<icu::RuleBasedCollator*>(c.get());
  if (!rb) return nullptr;
  // Ownership moves out of c only after the cast succeeds; on any earlier return, c deletes the
  // collator.
  c.release();
  std::unique_ptr<icu::RuleBasedCollator> out(rb);
  out->setStrength(icu::Collator::PRIMARY);
  out->setAttribute(UCOL_CASE_LEVEL, withCase ? UCOL_ON : UCOL_OFF, status);
  return U_FAILURE(status) ? nullptr : std::move(out);
}

// Collators per language and thread (ICU collators used by a string search are
// not shared across threads); a language ICU refuses compares as "en".
Collators& collatorsFor(const std::string& tag) {
  thread_local std::map<std::string, Collators> cache;
  auto it = cache.find(tag);
  if (it != cache.end()) return it->second;
  Collators c{makeCollator(tag, false), makeCollator(tag, true)};
  // Both collators must exist. If either fails, both are replaced by the "en" pair, which is then
  // cached under the refused tag so creation is not retried.
  if (!c.base || !c.cased) c = {makeCollator("en", false), makeCollator("en", true)};
  if (!c.base || !c.cased) throw std::runtime_error("ICU has no collator, not even for en");
  // std::map never moves its nodes, so the returned reference stays valid while more tags are
  // added.
  return cache.emplace(tag, std::move(c)).first->second;
}

// Boundaries are computed on the folded text, so they are in folded units. at has size + 1 entries
// so that a match ending at the text's end can be checked.
std::vector<bool> wordBoundaries(const std::u16string& text, const std::string& locale) {
  std::vector<bool> at(text.size() + 1, false);
  icu::BreakIterator& it = segmenterFor(locale, Granularity::kWord);
  attachText(it, text);
  for (int32_t b = it.first(); b != icu::BreakIterator::DONE; b = it.next()) at[b] = true;
  return at;
}

// If the index lands on a low surrogate, the start moves forward one unit and the end (below)
// moves back one, so an excerpt never holds half a pair.
std::size_t clampStart(const std::u16string& s, std::size_t i) {
  return (i > 0 && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) ? i + 1 : i;
}
std::size_t clampEnd(const std::u16string& s, std::size_t i) {
  return (i > 0 && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) ? i - 1 : i;
}

}  // namespace

std::vector<SearchHit> searchSection(std::u16string_view text, std::u16string_view query,
                                     const SearchOptions& options) {
  std::vector<SearchHit> hits;
  const Folded q = fold(query);
  // Only the needle's folded text is used; its offsets are never needed.
  const std::u16string needle(trimJs(q.text));
  // A query of only white space and format characters folds to one space or nothing and trims to
  // empty.
  if (needle.empty() || text.empty()) return hits;
  const Folded t = fold(text);
  if (t.text.empty()) return hits;

  std::string tag = normalizeLangCode(options.lang);
  if (tag.empty() || tag == AUTO_LANG) tag = "en";
  Collators& coll = collatorsFor(tag);
  std::vector<bool> boundaries;
  // Without wholeWords this stays empty and is never indexed.
  if (options.wholeWords) boundaries = wordBoundaries(t.text, segmenterLocale(tag));

  UErrorCode status = U_ZERO_ERROR;
  // These are read-only aliases, not copies, so needle and t.text must outlive the search.
  const icu::UnicodeString pattern(false, needle.data(), static_cast<int32_t>(needle.size()));
  const icu::UnicodeString target(false, t.text.data(), static_cast<int32_t>(t.text.size()));
  // Matching uses only the primary collator; case is checked afterwards on each candidate.
  icu::StringSearch search(pattern, target, coll.base.get(), nullptr, status);
  // Overlapping candidates are visited so that one rejected by the case or
  // word rule does not hide an acceptable one that starts inside it.
  search.setAttribute(USEARCH_OVERLAP, USEARCH_ON, status);
  // status has collected errors from both the construction and setAttribute.
  if (U_FAILURE(status)) return hits;

  // With overlap on, candidates can start inside an accepted hit. For "aaa" and "aa", the hit
  // [0,2) sets this to 2, and the candidate at 1 is skipped.
  int32_t acceptedEnd = 0;
  for (int32_t pos = search.first(status); pos != USEARCH_DONE && U_SUCCESS(status);
       pos = search.next(status)) {
    const int32_t len = search.getMatchedLength();
    const int32_t end = pos + len;
    if (pos < acceptedEnd || len <= 0) continue;
    // In "cat concatenate cat." the "cat" at 7 lies inside one word segment, so folded offset 7 is
    // no boundary.
    if (options.wholeWords && !(boundaries[pos] && boundaries[end])) continue;
    const std::u16string_view matched = std::u16string_view(t.text).substr(pos, len);
    if (options.matchCase &&
        coll.cased->compare(reinterpret_cast<const UChar*>(matched.data()), len,
                            reinterpret_cast<const UChar*>(needle.data()),
                            static_cast<int32_t>(needle.size()), status) != UCOL_EQUAL) {
      continue;
    }
    // This advances only for accepted hits, so a rejected candidate never hides a later one that
    // overlaps it.
    acceptedEnd = end;

    SearchHit hit;
    hit.start = t.from[pos];
    // For u"hello \n\t  world", the folded match is [0,11), and to[10] is 15, giving the range
    // {0,15}.
    hit.end = t.to[end - 1];
    // The context is cut in folded units. For pos 61, b is 11; for any pos up to kExcerptContext,
    // b is 0 and no ellipsis is added.
    const std::size_t b = clampStart(t.text, pos > kExcerptContext ? pos - kExcerptContext : 0);
    const std::size_t e =
        clampEnd(t.text, std::min(t.text.size(), static_cast<std::size_t>(end) + kExcerptContext));
    if (b > 0) hit.before = u"…";
    hit.before.append(t.text, b, pos - b);
    hit.match = std::u16string(matched);
    hit.after.assign(t.text, end, e - end);
    if (e < t.text.size()) hit.after += u"…";
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace mirel::lang
