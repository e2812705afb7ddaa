#include "core/lang/segment.h"

#include "core/lang/lang_code.h"
#include "core/lang/segmenter_cache.h"
#include "core/lang/text.h"

namespace mirel::lang {
namespace {

// A text arrives one paragraph (text node) at a time, all in one language: the
// word segmenter of the last code asked for is kept, so that the code is not
// normalised and looked up again for every paragraph.
icu::BreakIterator& wordSegmenterFor(std::string_view lang) {
  thread_local std::string lastLang;
  thread_local icu::BreakIterator* last = nullptr;
  if (last == nullptr || lang != lastLang) {
    last = &segmenterFor(segmenterLocale(lang), Granularity::kWord);
    lastLang = lang;
  }
  return *last;
}

}  // namespace

void appendWords(std::u16string_view text, std::string_view lang, std::vector<WordToken>& out) {
  if (text.empty()) return;
  icu::BreakIterator& it = wordSegmenterFor(lang);
  attachText(it, text);
  int32_t start = it.first();
  for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
    if (it.getRuleStatus() >= UBRK_WORD_NONE_LIMIT) out.push_back({start, end});
  }
}

std::vector<WordToken> segmentWords(std::u16string_view text, std::string_view lang) {
  std::vector<WordToken> out;
  appendWords(text, lang, out);
  return out;
}

std::vector<SentenceSpan> segmentSentences(std::u16string_view text, std::string_view lang) {
  std::vector<SentenceSpan> out;
  if (text.empty()) return out;
  icu::BreakIterator& it = segmenterFor(segmenterLocale(lang), Granularity::kSentence);
  attachText(it, text);
  int32_t start = it.first();
  for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
    const std::u16string_view segment = text.substr(start, end - start);
    const std::u16string_view trimmed = trimJs(segment);
    if (trimmed.empty()) continue;
    const auto s = static_cast<int32_t>(start + (trimmed.data() - segment.data()));
    out.push_back({s, s + static_cast<int32_t>(trimmed.size())});
  }
  return out;
}

}  // namespace mirel::lang
