/*
 * Keeps ICU break iterators in two levels. Prototypes are process-wide, built once under a mutex;
 * each thread keeps clones in its own maps, keyed by locale and granularity. Callers borrow a
 * thread's clone by reference and point it at a UTF-16 buffer with attachText.
 */
#include "core/lang/segmenter_cache.h"

#include <unicode/utext.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace mirel::lang {
namespace {

// Returns null on a malformed tag or any ICU error, so the caller can fall back.
std::unique_ptr<icu::BreakIterator> create(const std::string& locale, Granularity g) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(locale, status);
  if (U_FAILURE(status) || loc.isBogus()) return nullptr;
  std::unique_ptr<icu::BreakIterator> it(
      g == Granularity::kWord ? icu::BreakIterator::createWordInstance(loc, status)
                              : icu::BreakIterator::createSentenceInstance(loc, status));
  if (U_FAILURE(status)) return nullptr;
  return it;
}

// Process-wide prototypes: creating a segmenter loads rules and dictionaries,
// cloning one is cheap.
std::unique_ptr<icu::BreakIterator> cloneOfPrototype(const std::string& locale, Granularity g) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, Granularity>, std::unique_ptr<icu::BreakIterator>>
      prototypes;
  std::lock_guard lock(mutex);
  // operator[] inserts an empty slot. If creation throws, the slot stays empty and a later call
  // tries again.
  auto& slot = prototypes[{locale, g}];
  if (!slot) {
    slot = create(locale, g);
    // The "en" iterator is stored under the refused name, so that name is never tried again.
    if (!slot && locale != "en") slot = create("en", g);
    if (!slot) throw std::runtime_error("ICU has no segmenter, not even for en");
  }
  return std::unique_ptr<icu::BreakIterator>(slot->clone());
}

}  // namespace

icu::BreakIterator& segmenterFor(const std::string& locale, Granularity g) {
  // Entries are never erased, and each holds the iterator through a unique_ptr, so a rehash does
  // not move the iterator and returned references stay valid for the thread's life.
  thread_local std::unordered_map<std::string, std::unique_ptr<icu::BreakIterator>> words;
  thread_local std::unordered_map<std::string, std::unique_ptr<icu::BreakIterator>> sentences;
  auto& cache = g == Granularity::kWord ? words : sentences;
  auto it = cache.find(locale);
  if (it == cache.end()) it = cache.emplace(locale, cloneOfPrototype(locale, g)).first;
  return *it->second;
}

void attachText(icu::BreakIterator& it, std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  // The UText refers to the caller's buffer directly; nothing is copied.
  utext_openUChars(&ut, reinterpret_cast<const UChar*>(text.data()),
                   static_cast<int64_t>(text.size()), &status);
  it.setText(&ut, status);  // the iterator keeps a shallow clone: the text is not copied
  utext_close(&ut);
}

}  // namespace mirel::lang
