/*
 * Converts VocabRecord to and from JSON, skipping unusable values instead of failing, and applies
 * the state-writing rule. distinctWords analyses the text in the normalised language and yields
 * each countable word key once, in text order. writeOne then deletes on "new", or otherwise writes
 * while keeping the earlier createdAt. Each VocabStore method calls open_() and runs in one read
 * or write transaction.
 */
#include "core/vocab/vocab_store.h"

#include <unordered_set>

#include "core/lang/analyze.h"
#include "core/lang/lang_code.h"
#include "core/lang/text.h"
#include "core/lang/vocab_key.h"
#include "core/storage/store.h"

namespace mirel::vocab {

using nlohmann::json;

// The state is stored by name, so vocabRecordFromJson can parse it back with parseVocabState.
json toJson(const VocabRecord& r) {
  return {{"key", r.key},
          {"targetLang", r.targetLang},
          {"lemmaKey", r.lemmaKey},
          {"displaySurface", r.displaySurface},
          {"state", stateName(r.state)},
          {"createdAt", r.createdAt},
          {"updatedAt", r.updatedAt}};
}

namespace {

// Both missing and non-string fields give nothing, leaving the default to the caller.
std::optional<std::string> textField(const json& value, const char* name) {
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> numberField(const json& value, const char* name) {
  auto it = value.find(name);
  if (it == value.end() || !it->is_number()) return std::nullopt;
  // Floating values are truncated toward zero by the cast, so 1.9 reads as 1.
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  return it->get<std::int64_t>();
}

}  // namespace

std::optional<VocabRecord> vocabRecordFromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto lang = textField(value, "targetLang");
  auto lemma = textField(value, "lemmaKey");
  auto stateText = textField(value, "state");
  if (!lang || !lemma || !stateText) return std::nullopt;
  auto state = parseVocabState(*stateText);
  // A stored "new" is treated as unusable, since new words have no record.
  if (!state || *state == VocabState::kNew) return std::nullopt;
  VocabRecord r;
  r.targetLang = *lang;
  r.lemmaKey = *lemma;
  // Optional fields fall back as follows: key is built from language and word key, displaySurface
  // becomes the word key, createdAt becomes 0, and updatedAt becomes createdAt.
  r.key = textField(value, "key").value_or(vocabRecordKey(r.targetLang, r.lemmaKey));
  r.displaySurface = textField(value, "displaySurface").value_or(r.lemmaKey);
  r.state = *state;
  r.createdAt = numberField(value, "createdAt").value_or(0);
  r.updatedAt = numberField(value, "updatedAt").value_or(r.createdAt);
  return r;
}

std::string vocabLangOf(std::string_view bookLang) {
  std::string lang = lang::normalizeLangCode(bookLang);
  // The tests show region subtags dropped by normalisation ("en-US" stores under "en", "ja-JP"
  // under "ja").
  if (lang.empty() || lang == lang::AUTO_LANG) return "en";
  return lang;
}

namespace {

std::vector<VocabRecord> recordsOf(const std::vector<json>& values) {
  std::vector<VocabRecord> out;
  out.reserve(values.size());
  for (const json& v : values) {
    // A record another version wrote in a shape we cannot read is skipped,
    // not fatal: the rest of the vocabulary must still load.
    if (auto r = vocabRecordFromJson(v)) out.push_back(std::move(*r));
  }
  return out;
}

// key is the UTF-8 word key. surface is the trimmed text of the word's first occurrence.
struct KeyedWord {
  std::string key;
  std::string surface;
};

// Distinct countable word keys of `text`, in text order.
std::vector<KeyedWord> distinctWords(std::string_view text, const std::string& lang,
                                     std::size_t limit = SIZE_MAX) {
  // Analysis runs on UTF-16, and the results are converted back to UTF-8 for storage.
  const std::u16string utf16 = lang::toUtf16(text);
  const lang::TextAnalysis analysis = lang::analyzeText(utf16, lang);
  const lang::KeyCase keyCase = lang::keyCaseOf(analysis.lang);
  std::vector<KeyedWord> out;
  std::unordered_set<std::u16string> seen;
  std::u16string scratch;
  for (const auto& token : analysis.tokens) {
    const std::u16string_view surface = analysis.surfaceOf(token);
    if (!lang::isCountableSurface(surface)) continue;
    const std::u16string_view key = lang::vocabKeyInto(surface, keyCase, scratch);
    // Deduplication is by key, so "The cat and the dog." yields "the" once, with the surface "The"
    // of its first occurrence.
    if (key.empty() || !seen.emplace(key).second) continue;
    out.push_back({lang::toUtf8(key), lang::toUtf8(lang::trimJs(surface))});
    // The limit is checked after adding, so a limit of 1 stops at the first keyed countable token.
    if (out.size() >= limit) break;
  }
  return out;
}

std::optional<StateChange> writeOne(Store& words, const std::string& lang, const std::string& key,
                                    const std::string& surface, VocabState state,
                                    std::int64_t now) {
  const std::string recordKey = vocabRecordKey(lang, key);
  if (state == VocabState::kNew) {
    // Nothing removed means no change is reported, so the service neither clears its cache nor
    // notifies.
    if (!words.remove(recordKey)) return std::nullopt;
    return StateChange{key, surface, state};
  }
  std::int64_t createdAt = now;
  if (auto existing = words.get(recordKey)) {
    // An unreadable existing value does not block the write. createdAt then falls back to now.
    if (auto r = vocabRecordFromJson(*existing)) createdAt = r->createdAt;
  }
  // The whole record is replaced, so displaySurface and state follow this write, while createdAt
  // is carried over.
  words.put(toJson(VocabRecord{recordKey, lang, key, surface, state, createdAt, now}));
  return StateChange{key, surface, state};
}

}  // namespace

std::vector<VocabRecord> VocabStore::loadByLang(std::string_view targetLang) {
  return open_().read([&](Transaction& txn) {
    // Only records whose targetLang equals the argument exactly are returned. Values that
    // vocabRecordFromJson rejects are dropped.
    return recordsOf(txn.store(kWordsStore).getAllByIndex("byLang", std::string(targetLang)));
  });
}

std::vector<VocabRecord> VocabStore::loadAll() {
  return open_().read([](Transaction& txn) { return recordsOf(txn.store(kWordsStore).getAll()); });
}

std::optional<VocabRecord> VocabStore::get(std::string_view key) {
  return open_().read([&](Transaction& txn) -> std::optional<VocabRecord> {
    auto value = txn.store(kWordsStore).get(key);
    if (!value) return std::nullopt;
    return vocabRecordFromJson(*value);
  });
}

void VocabStore::put(const VocabRecord& record) {
  open_().write([&](Transaction& txn) { txn.store(kWordsStore).put(toJson(record)); });
}

void VocabStore::putMany(const std::vector<VocabRecord>& records) {
  open_().write([&](Transaction& txn) {
    // All puts share one write transaction.
    Store words = txn.store(kWordsStore);
    for (const auto& r : records) words.put(toJson(r));
  });
}

bool VocabStore::remove(std::string_view key) {
  return open_().write([&](Transaction& txn) { return txn.store(kWordsStore).remove(key); });
}

std::vector<StateChange> VocabStore::writeStates(std::string_view text, std::string_view lang,
                                                 VocabState state, std::int64_t now) {
  // Normalisation and analysis run before the database is opened. Text with no countable word
  // returns empty without touching it.
  const std::string language = vocabLangOf(lang);
  const std::vector<KeyedWord> words = distinctWords(text, language);
  if (words.empty()) return {};
  return open_().write([&](Transaction& txn) {
    Store store = txn.store(kWordsStore);
    std::vector<StateChange> changes;
    for (const auto& w : words) {
      // Words whose "new" write found no record leave no entry, so the result can be shorter than
      // words.
      if (auto change = writeOne(store, language, w.key, w.surface, state, now)) {
        changes.push_back(std::move(*change));
      }
    }
    return changes;
  });
}

std::optional<StateChange> VocabStore::writeKeyState(std::string_view lang,
                                                     std::string_view wordKey,
                                                     std::string_view displaySurface,
                                                     VocabState state, std::int64_t now) {
  // The language is used as given, without vocabLangOf.
  if (wordKey.empty()) return std::nullopt;
  return open_().write([&](Transaction& txn) {
    Store store = txn.store(kWordsStore);
    return writeOne(store, std::string(lang), std::string(wordKey), std::string(displaySurface),
                    state, now);
  });
}

VocabState VocabStore::readState(std::string_view text, std::string_view lang) {
  const std::string language = vocabLangOf(lang);
  // A limit of 1 stops at the first keyed countable token. For example, "12, dog cat" gives "dog".
  const std::vector<KeyedWord> first = distinctWords(text, language, 1);
  if (first.empty()) return VocabState::kNew;
  // get runs its own read transaction.
  auto record = get(vocabRecordKey(language, first.front().key));
  return record ? record->state : VocabState::kNew;
}

}  // namespace mirel::vocab
