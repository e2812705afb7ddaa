// The reader's in-book search, one book section at a time.
//
// Matching always ignores diacritics, and ignores case unless `matchCase`.
// Runs of white space count as one space and format characters (soft hyphens,
// zero-width joiners) are ignored, in the text and in the query. Comparison uses
// ICU's collator for the section's language at primary strength (primary plus
// case level when matching case). A match is aligned to grapheme clusters; with
// `wholeWords` it must also start and end on word boundaries, so that it covers
// a run of whole word segments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::lang {

struct SearchOptions {
  std::string lang;  // the section's language; "" or "auto" compare as "en"
  bool matchCase = false;
  bool wholeWords = false;
};

// Up to this many characters of context are shown on each side of a hit.
inline constexpr int kExcerptContext = 50;

struct SearchHit {
  std::int32_t start = 0;  // UTF-16 offsets of the match in the section's text
  std::int32_t end = 0;
  // The excerpt, white space collapsed: the context before the match (starting
  // with "…" when text was cut), the matched text, the context after it (ending
  // with "…" when text was cut).
  std::u16string before;
  std::u16string match;
  std::u16string after;
};

// Non-overlapping hits of `query` in `text`, in text order. A query that is
// blank after collapsing white space finds nothing.
std::vector<SearchHit> searchSection(std::u16string_view text, std::u16string_view query,
                                     const SearchOptions& options);

}  // namespace mirel::lang
