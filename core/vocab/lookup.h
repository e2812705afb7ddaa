// The look-up history's rules: which record a look-up falls on and how a
// new look-up merges into it.
//
// A record's key is lookupKey(lang, lemma or headword): the language, one
// space, the word key. "Running" and "running" in an English book share a
// record; every word whose key is empty shares "<lang> " with the others of
// its language. The history is local only and never synced.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::vocab {

struct LookupRecord {
  std::string key;
  std::string lang;  // normalised language of the book, "und" when it has none
  std::string headword;
  std::optional<std::string> lemma;
  std::optional<std::string> sentence;
  std::optional<std::string> bookHash;
  std::optional<std::string> cfi;
  std::int64_t count = 1;
  std::int64_t firstAt = 0;
  std::int64_t lastAt = 0;

  bool operator==(const LookupRecord&) const = default;
};

struct LookupInput {
  std::string lang;
  std::string headword;
  std::string lemma;  // "" when unknown, as for the other optional fields
  std::string sentence;
  std::string bookHash;
  std::string cfi;
};

std::string lookupKey(std::string_view lang, std::string_view word);

// With an existing record: the new headword, one more count, lastAt = now, and
// the optional fields replaced only by non-empty input values. Without: a
// fresh record counted once, keeping only the non-empty optional fields.
LookupRecord applyLookup(const std::optional<LookupRecord>& existing, const LookupInput& input,
                         std::int64_t now);

// After trimming: 1 to 60 UTF-16 code units and no white space.
bool isCapturableLookupQuery(std::string_view query);

// Newest lastAt first; equal times keep their order.
void sortLookups(std::vector<LookupRecord>& list);

inline constexpr int kMaxCapturableQueryUnits = 60;

// JSON form (the stored record and what commands return); optional fields
// are absent when empty. fromJson returns nothing for a record without a
// text key.
nlohmann::json toJson(const LookupRecord& record);
std::optional<LookupRecord> lookupFromJson(const nlohmann::json& value);
// Reads {lang, headword, lemma?, sentence?, bookHash?, cfi?}; non-text values
// count as absent. Error("invalid_argument") when headword is not a text.
LookupInput lookupInputFromJson(const nlohmann::json& value);

}  // namespace mirel::vocab
