// What every dictionary provider answers: entries, grouped per dictionary.
//
// A provider is an id and a look-up of one word; a look-up may throw, which
// the aggregation reads as "no answer" from that dictionary.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mirel::dict {

struct Sense {
  std::string definition;
  std::vector<std::string> examples;
  bool operator==(const Sense&) const = default;
};

struct Attribution {
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> licenseUrl;
  bool operator==(const Attribution&) const = default;
};

struct DictionaryEntry {
  std::string word;
  std::optional<std::string> phonetic;
  std::optional<std::string> partOfSpeech;
  std::optional<std::vector<Sense>> senses;
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::optional<Attribution> attribution;
};

struct ResultGroup {
  std::string dictionaryId;
  std::string dictionaryName;
  std::string kind;
  std::vector<DictionaryEntry> entries;
};

struct Provider {
  std::string id;
  std::function<std::vector<DictionaryEntry>(const std::string& word)> lookup;
};

// Entries without repeats: two entries are the same when word, phonetic,
// part of speech, text, html and senses agree (a missing value reads as
// empty). The first occurrence is kept, order is preserved; attribution is
// not compared.
std::vector<DictionaryEntry> dedupeEntries(std::vector<DictionaryEntry> entries);

// The JSON forms the interface reads; absent optional fields are left out.
nlohmann::json entryToJson(const DictionaryEntry& entry);
nlohmann::json groupToJson(const ResultGroup& group);

}  // namespace mirel::dict
