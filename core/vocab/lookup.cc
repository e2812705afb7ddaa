/*
 * The look-up history's rules are implemented here. They build record keys, merge a look-up into a
 * stored record, decide which queries may be captured, order records newest first, and convert
 * records and inputs to and from JSON. A record is keyed on the lemma when one is given, and on
 * the headword otherwise. applyLookup either creates a record or updates one. The record reader
 * replaces missing or wrongly typed fields with defaults, while the input reader insists on a text
 * headword.
 */
#include "core/vocab/lookup.h"

#include <algorithm>

#include "core/error.h"
#include "core/lang/text.h"
#include "core/lang/vocab_key.h"

namespace mirel::vocab {

using nlohmann::json;

// The word is converted to UTF-16 for lang::vocabKey and back to UTF-8. The key is the language,
// one space, then that word key.
std::string lookupKey(std::string_view lang, std::string_view word) {
  std::string key(lang);
  key.push_back(' ');
  key += lang::toUtf8(lang::vocabKey(lang::toUtf16(word), lang));
  return key;
}

namespace {

// An empty input leaves the stored value alone, so a look-up without a sentence keeps the earlier
// sentence.
void overwriteWhenGiven(std::optional<std::string>& field, const std::string& value) {
  if (!value.empty()) field = value;
}

std::optional<std::string> presentOrNothing(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

// On update, key, lang and firstAt are kept even when the input's lemma or lang differ. Example: a
// record with count 3 becomes count 4, with lastAt = now.
LookupRecord applyLookup(const std::optional<LookupRecord>& existing, const LookupInput& input,
                         std::int64_t now) {
  if (existing) {
    LookupRecord out = *existing;
    out.headword = input.headword;
    out.count += 1;
    out.lastAt = now;
    overwriteWhenGiven(out.lemma, input.lemma);
    overwriteWhenGiven(out.sentence, input.sentence);
    overwriteWhenGiven(out.bookHash, input.bookHash);
    overwriteWhenGiven(out.cfi, input.cfi);
    return out;
  }
  LookupRecord out;
  // The lemma wins over the headword: "ran" with lemma "run" is filed under run's key.
  out.key = lookupKey(input.lang, input.lemma.empty() ? input.headword : input.lemma);
  out.lang = input.lang;
  out.headword = input.headword;
  out.lemma = presentOrNothing(input.lemma);
  out.sentence = presentOrNothing(input.sentence);
  out.bookHash = presentOrNothing(input.bookHash);
  out.cfi = presentOrNothing(input.cfi);
  out.count = 1;
  out.firstAt = out.lastAt = now;
  return out;
}

// Length is counted in UTF-16 units after lang::trimJs, so one character outside the BMP counts 2.
// Any white space left inside, as in a two-word phrase, rejects the query.
bool isCapturableLookupQuery(std::string_view query) {
  const std::u16string text = lang::toUtf16(query);
  const std::u16string_view trimmed = lang::trimJs(text);
  return !trimmed.empty() && trimmed.size() <= kMaxCapturableQueryUnits &&
         !lang::containsJsWhiteSpace(trimmed);
}

// A stable sort with a descending comparison keeps records with equal lastAt in their input order.
void sortLookups(std::vector<LookupRecord>& list) {
  std::stable_sort(list.begin(), list.end(), [](const LookupRecord& a, const LookupRecord& b) {
    return a.lastAt > b.lastAt;
  });
}

namespace {

// Empty strings are left out too, so a stored "" reads back as absent.
void putOptional(json& out, const char* name, const std::optional<std::string>& value) {
  if (value && !value->empty()) out[name] = *value;
}

std::optional<std::string> textField(const json& value, const char* name) {
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A float is cut toward zero, e.g. 3.9 → 3. A missing or non-numeric field gives the fallback.
std::int64_t numberField(const json& value, const char* name, std::int64_t fallback) {
  auto it = value.find(name);
  if (it == value.end() || !it->is_number()) return fallback;
  return it->is_number_float() ? static_cast<std::int64_t>(it->get<double>())
                               : it->get<std::int64_t>();
}

}  // namespace

json toJson(const LookupRecord& r) {
  json out = {{"key", r.key}, {"lang", r.lang}, {"headword", r.headword}};
  putOptional(out, "lemma", r.lemma);
  putOptional(out, "sentence", r.sentence);
  putOptional(out, "bookHash", r.bookHash);
  putOptional(out, "cfi", r.cfi);
  out["count"] = r.count;
  out["firstAt"] = r.firstAt;
  out["lastAt"] = r.lastAt;
  return out;
}

// A count of 0 or below becomes 1. A missing lastAt takes firstAt's value.
std::optional<LookupRecord> lookupFromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto key = textField(value, "key");
  if (!key) return std::nullopt;
  LookupRecord r;
  r.key = *key;
  r.lang = textField(value, "lang").value_or("und");
  r.headword = textField(value, "headword").value_or("");
  r.lemma = textField(value, "lemma");
  r.sentence = textField(value, "sentence");
  r.bookHash = textField(value, "bookHash");
  r.cfi = textField(value, "cfi");
  r.count = std::max<std::int64_t>(1, numberField(value, "count", 1));
  r.firstAt = numberField(value, "firstAt", 0);
  r.lastAt = numberField(value, "lastAt", r.firstAt);
  return r;
}

// A missing lang becomes "", not "und", and the other optional fields become "" as well.
LookupInput lookupInputFromJson(const json& value) {
  if (!value.is_object()) throw Error(kInvalidArgument, "a look-up must be an object");
  auto headword = textField(value, "headword");
  if (!headword) throw Error(kInvalidArgument, "argument 'headword' must be a string");
  LookupInput in;
  in.lang = textField(value, "lang").value_or("");
  in.headword = *headword;
  in.lemma = textField(value, "lemma").value_or("");
  in.sentence = textField(value, "sentence").value_or("");
  in.bookHash = textField(value, "bookHash").value_or("");
  in.cfi = textField(value, "cfi").value_or("");
  return in;
}

}  // namespace mirel::vocab
