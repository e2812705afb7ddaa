// The per-thread cache of ICU break iterators behind segment.h and search.h.
#pragma once

#include <unicode/brkiter.h>

#include <string>
#include <string_view>

namespace mirel::lang {

enum class Granularity { kWord, kSentence };

// The segmenter of `locale` for this thread. Prototypes are built once per
// process and cloned per thread; a locale ICU refuses gets a clone of "en".
// The reference stays valid for the life of the thread.
icu::BreakIterator& segmenterFor(const std::string& locale, Granularity granularity);

// Points `it` at `text` without copying it. The text must outlive the
// iterator's use; the next attachText or setText replaces it.
void attachText(icu::BreakIterator& it, std::u16string_view text);

}  // namespace mirel::lang
