// Word and sentence segmentation on ICU (UAX #29 word and sentence
// boundaries, with ICU's dictionaries for Chinese, Japanese, Thai, Khmer, Lao
// and Burmese). There is no tokenizer of our own for any language: the words
// of a text are exactly the word-like segments ICU reports for its language.
//
// Results are UTF-16 offsets into the given text, never copies, so callers can
// map tokens back to the text nodes they came from. Segmenters are created on
// first use per segmenter locale (see lang_code.h) and kept for the life of the
// process, one clone per thread (ICU break iterators are not thread-safe); a
// locale ICU refuses is served by "en" and cached under the refused name.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace mirel::lang {

// One word-like segment (letters, digits, ideographs, kana, Hangul; never
// spaces or punctuation): the code units [start, end) of the analysed text.
struct WordToken {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool operator==(const WordToken&) const = default;
};

// One sentence: [start, end) is the sentence without surrounding white space.
struct SentenceSpan {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool operator==(const SentenceSpan&) const = default;
};

// The text a token or sentence covers.
inline std::u16string_view surfaceOf(std::u16string_view text, const WordToken& t) {
  return text.substr(static_cast<std::size_t>(t.start), static_cast<std::size_t>(t.end - t.start));
}
inline std::u16string_view surfaceOf(std::u16string_view text, const SentenceSpan& s) {
  return text.substr(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end - s.start));
}

// The word-like segments of `text` for language `lang` (any code; normalised).
// An apostrophe between letters keeps a contraction together; a hyphen
// separates the parts of a compound.
std::vector<WordToken> segmentWords(std::u16string_view text, std::string_view lang);

// As segmentWords, appending to `out` (lets a caller reuse one buffer).
void appendWords(std::u16string_view text, std::string_view lang, std::vector<WordToken>& out);

// The sentences of `text`, trimmed of JavaScript white space; segments that are
// blank are dropped.
std::vector<SentenceSpan> segmentSentences(std::u16string_view text, std::string_view lang);

}  // namespace mirel::lang
