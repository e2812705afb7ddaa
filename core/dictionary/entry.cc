/*
 * Removes repeated dictionary entries and builds the JSON forms of entries and result groups.
 * dedupeEntries reduces each entry to a tuple key with missing optionals read as empty strings,
 * and keeps the first entry whose key a std::set has not yet seen, so order is preserved. The JSON
 * writers add optional fields only when present.
 */
#include "core/dictionary/entry.h"

#include <set>
#include <tuple>

namespace mirel::dict {
namespace {

std::string orEmpty(const std::optional<std::string>& s) { return s.value_or(std::string()); }

// Missing senses and an empty list read the same, as other missing values do.
using EntryKey = std::tuple<std::string, std::string, std::string, std::string, std::string,
                            std::vector<std::pair<std::string, std::vector<std::string>>>>;

// Attribution is not part of the key, so entries differing only there count as repeats; a missing
// phonetic equals an empty one.
EntryKey keyOf(const DictionaryEntry& e) {
  std::vector<std::pair<std::string, std::vector<std::string>>> senses;
  if (e.senses) {
    for (const Sense& s : *e.senses) senses.emplace_back(s.definition, s.examples);
  }
  return {e.word,          orEmpty(e.phonetic), orEmpty(e.partOfSpeech),
          orEmpty(e.text), orEmpty(e.html),     std::move(senses)};
}

}  // namespace

std::vector<DictionaryEntry> dedupeEntries(std::vector<DictionaryEntry> entries) {
  std::set<EntryKey> seen;
  std::vector<DictionaryEntry> out;
  out.reserve(entries.size());
  for (DictionaryEntry& e : entries) {
    // insert().second is true only for a key not seen before; the kept entry is moved out of the
    // by-value parameter.
    if (seen.insert(keyOf(e)).second) out.push_back(std::move(e));
  }
  return out;
}

nlohmann::json entryToJson(const DictionaryEntry& e) {
  nlohmann::json j = {{"word", e.word}};
  if (e.phonetic) j["phonetic"] = *e.phonetic;
  if (e.partOfSpeech) j["partOfSpeech"] = *e.partOfSpeech;
  // Present senses always give an array, even an empty one, so missing and empty senses differ in
  // JSON although dedupe treats them as equal.
  if (e.senses) {
    nlohmann::json senses = nlohmann::json::array();
    for (const Sense& s : *e.senses) {
      nlohmann::json sense = {{"definition", s.definition}};
      // Examples are left out when empty, while the definition is always written.
      if (!s.examples.empty()) sense["examples"] = s.examples;
      senses.push_back(std::move(sense));
    }
    j["senses"] = std::move(senses);
  }
  if (e.text) j["text"] = *e.text;
  if (e.html) j["html"] = *e.html;
  if (e.attribution) {
    nlohmann::json a = {{"name", e.attribution->name}};
    if (e.attribution->url) a["url"] = *e.attribution->url;
    if (e.attribution->licenseUrl) a["licenseUrl"] = *e.attribution->licenseUrl;
    j["attribution"] = std::move(a);
  }
  return j;
}

nlohmann::json groupToJson(const ResultGroup& g) {
  nlohmann::json entries = nlohmann::json::array();
  for (const DictionaryEntry& e : g.entries) entries.push_back(entryToJson(e));
  return {{"dictionaryId", g.dictionaryId},
          {"dictionaryName", g.dictionaryName},
          {"kind", g.kind},
          {"entries", std::move(entries)}};
}

}  // namespace mirel::dict
