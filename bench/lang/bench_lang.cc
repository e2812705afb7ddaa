// analyzeText plus vocabKey over a corpus ("core"), beside the bare ICU word
// iterator (the floor: segmentation alone, nothing kept) and segmentWords plus
// vocabKey without lemma candidates ("keys", what painting a section needs).
// Paragraphs (lines) are analysed one at a time, as the reader analyses text
// nodes.
// usage: bench_lang LANG CORPUS [RUNS]; prints "RESULT <lang> <impl> <MB/s> <tokens> <keyed>".
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/analyze.h"
#include "core/lang/segment.h"
#include "core/lang/text.h"
#include "core/lang/vocab_key.h"

namespace {

using mirel::lang::analyzeText;
using mirel::lang::isCountableSurface;
using mirel::lang::KeyCase;
using mirel::lang::keyCaseOf;
using mirel::lang::vocabKeyInto;

// Returned by each measured pass. tokens counts word tokens; keyed counts those that are countable
// and get a non-empty vocabulary key, which bareIcu never sets, so it stays 0.
struct Counts {
  std::size_t tokens = 0;
  std::size_t keyed = 0;
};

// Counts only segments whose rule status is at or above UBRK_WORD_NONE_LIMIT, the ones ICU tags as
// words rather than spaces or punctuation, and keeps nothing per token.
Counts bareIcu(const std::vector<std::u16string>& paragraphs, const std::string& lang) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createWordInstance(icu::Locale::forLanguageTag(lang, status), status));
  Counts c;
  for (const auto& p : paragraphs) {
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(p.data()), static_cast<int64_t>(p.size()),
                     &status);
    it->setText(&ut, status);
    // setText keeps its own shallow clone of the UText, so the local one can be closed at once;
    // the paragraph's buffer itself must outlive the iteration, which it does inside paragraphs.
    utext_close(&ut);
    it->first();
    // After first(), each next() returns the end of the following segment, getRuleStatus()
    // describes the segment just ended, and DONE marks the paragraph's end.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
      if (it->getRuleStatus() >= UBRK_WORD_NONE_LIMIT) ++c.tokens;
    }
  }
  return c;
}

// Runs analyzeText on each paragraph, slices each token's surface from the paragraph and keys it,
// with key reused as one buffer for every token.
Counts analyzeAndKey(const std::vector<std::u16string>& paragraphs, const std::string& lang) {
  const KeyCase keyCase = keyCaseOf(lang);
  Counts c;
  std::u16string key;
  for (const auto& p : paragraphs) {
    const auto analysis = analyzeText(p, lang);
    for (const auto& t : analysis.tokens) {
      const std::u16string_view surface = mirel::lang::surfaceOf(p, t);
      ++c.tokens;
      if (isCountableSurface(surface) && !vocabKeyInto(surface, keyCase, key).empty()) ++c.keyed;
    }
  }
  return c;
}

// The reader's painting path: words and their keys, no lemma candidates.
Counts segmentAndKey(const std::vector<std::u16string>& paragraphs, const std::string& lang) {
  const KeyCase keyCase = keyCaseOf(lang);
  Counts c;
  std::vector<mirel::lang::WordToken> words;
  std::u16string key;
  for (const auto& p : paragraphs) {
    // Cleared so each paragraph counts only its own words, while the vector's capacity carries
    // over.
    words.clear();
    mirel::lang::appendWords(p, lang, words);
    for (const auto& t : words) {
      const std::u16string_view surface = mirel::lang::surfaceOf(p, t);
      ++c.tokens;
      if (isCountableSurface(surface) && !vocabKeyInto(surface, keyCase, key).empty()) ++c.keyed;
    }
  }
  return c;
}

// Runs f `runs` times and returns the fastest wall time with the counts of the last run; main
// passes 1 and does the rounds itself.
template <typename F>
std::pair<double, Counts> best(int runs, F&& f) {
  double seconds = 1e300;
  Counts counts;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    counts = f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    seconds = std::min(seconds, d.count());
  }
  return {seconds, counts};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LANG CORPUS [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string lang = argv[1];
  // Defaults to 3; atoi gives 0 for text that is not a number, which max turns into 1.
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::ifstream in(argv[2], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "empty or missing corpus %s\n", argv[2]);
    return 2;
  }
  std::vector<std::u16string> paragraphs;
  // A trailing newline adds no empty paragraph, since b then equals bytes.size(), but blank lines
  // inside do: ab, newline, newline, cd gives ab, an empty paragraph and cd.
  for (std::size_t b = 0; b < bytes.size();) {
    std::size_t e = bytes.find('\n', b);
    if (e == std::string::npos) e = bytes.size();
    paragraphs.push_back(mirel::lang::toUtf16(std::string_view(bytes).substr(b, e - b)));
    b = e + 1;
  }
  // Size of the UTF-8 input in MiB, the numerator of all three MB/s figures.
  const double megabytes = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);

  // Alternate the two so that neither profits from a warmer machine.
  double icuSeconds = 1e300, coreSeconds = 1e300, keysSeconds = 1e300;
  Counts icuCounts, coreCounts, keysCounts;
  // Each round times every implementation once; the fastest time of each over all rounds is kept,
  // and the counts come from the last round.
  for (int i = 0; i < runs; ++i) {
    auto [s1, c1] = best(1, [&] { return bareIcu(paragraphs, lang); });
    auto [s2, c2] = best(1, [&] { return analyzeAndKey(paragraphs, lang); });
    auto [s3, c3] = best(1, [&] { return segmentAndKey(paragraphs, lang); });
    icuSeconds = std::min(icuSeconds, s1), icuCounts = c1;
    keysSeconds = std::min(keysSeconds, s3), keysCounts = c3;
    coreSeconds = std::min(coreSeconds, s2), coreCounts = c2;
  }
  // Throughput is megabytes over the best seconds, so 10 MiB in 0.5 s prints 20.00.
  std::printf("RESULT %s icu %.2f %zu %zu\n", lang.c_str(), megabytes / icuSeconds,
              icuCounts.tokens, icuCounts.keyed);
  std::printf("RESULT %s core %.2f %zu %zu\n", lang.c_str(), megabytes / coreSeconds,
              coreCounts.tokens, coreCounts.keyed);
  std::printf("RESULT %s keys %.2f %zu %zu\n", lang.c_str(), megabytes / keysSeconds,
              keysCounts.tokens, keysCounts.keyed);
  return 0;
}
