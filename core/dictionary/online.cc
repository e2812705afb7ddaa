/*
 * Builds the online dictionary provider. A word becomes a service path in the base language, the
 * caller's ServiceGet fetches it, and a 2xx JSON answer becomes DictionaryEntry values. The JSON
 * readers accept any shape: fields of the wrong type count as missing, senses without a definition
 * and entries without senses are skipped, and one source attribution is copied into every entry.
 */
#include "core/dictionary/online.h"

#include <nlohmann/json.hpp>

#include "core/base/text_codec.h"
#include "core/json_text.h"

namespace mirel::dict {
namespace {

using nlohmann::json;

// Empty when j is not an object or the field is missing or not a string, so callers treat wrong
// types as absent.
std::optional<std::string> stringField(const json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Points into j and is valid only while j is. It is null for a non-object, a missing field or a
// non-array.
const json* arrayField(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it != j.end() && it->is_array() ? &*it : nullptr;
}

std::string urlEncode(std::string_view text) { return percentEncode(text, "!*'()"); }

}  // namespace

std::string baseLang(std::string_view code) {
  std::string letters;
  for (char c : code) {
    // Only ASCII letters are lower-cased; any other byte, including UTF-8, ends the scan.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower < 'a' || lower > 'z' || letters.size() == 3) break;
    letters += lower;
  }
  return letters.size() >= 2 ? letters : "en";
}

std::string dictionaryRequestPath(std::string_view lang, std::string_view word) {
  return "/api/dictionary?lang=" + urlEncode(lang) + "&q=" + urlEncode(word);
}

std::vector<DictionaryEntry> parseDictionaryAnswer(std::string_view body,
                                                   const std::string& askedWord) {
  // Anything that does not parse to a JSON object yields no entries.
  const json doc = parseJsonLimited(body);
  if (!doc.is_object()) return {};
  const std::string word = stringField(doc, "word").value_or(askedWord);

  std::optional<Attribution> attribution;
  if (auto source = doc.find("source"); source != doc.end() && source->is_object()) {
    // An attribution needs source.url as a string; without it, entries carry none even when a name
    // is given.
    if (auto url = stringField(*source, "url")) {
      // Answers from another source than Wiktionary name it, so they are never mislabelled.
      Attribution a{stringField(*source, "name").value_or("Wiktionary"), url, std::nullopt};
      if (auto license = source->find("license"); license != source->end()) {
        if (auto name = stringField(*license, "name"); name && !name->empty()) {
          a.name += " · " + *name;
        }
        // licenseUrl stays empty when the licence has no url string, and the name suffix needs a
        // non-empty name.
        a.licenseUrl = stringField(*license, "url");
      }
      attribution = std::move(a);
    }
  }

  std::vector<DictionaryEntry> entries;
  const json* list = arrayField(doc, "entries");
  if (!list) return entries;
  for (const json& element : *list) {
    std::vector<Sense> senses;
    if (const json* raw = arrayField(element, "senses")) {
      for (const json& s : *raw) {
        auto definition = stringField(s, "definition");
        if (!definition || definition->empty()) continue;
        Sense sense{*definition, {}};
        if (const json* examples = arrayField(s, "examples")) {
          for (const json& ex : *examples) {
            // Empty and non-string examples are skipped, and only the first three kept ones are
            // stored.
            if (ex.is_string() && !ex.get<std::string>().empty() && sense.examples.size() < 3) {
              sense.examples.push_back(ex.get<std::string>());
            }
          }
        }
        senses.push_back(std::move(sense));
      }
    }
    // An entry whose senses all lack a definition is dropped entirely.
    if (senses.empty()) continue;
    DictionaryEntry entry;
    entry.word = word;
    if (const json* prons = arrayField(element, "pronunciations")) {
      for (const json& p : *prons) {
        // Prefers the first IPA pronunciation with text. Otherwise it takes the first
        // pronunciation's text, which may itself be missing.
        if (stringField(p, "type") == "ipa" && stringField(p, "text")) {
          entry.phonetic = stringField(p, "text");
          break;
        }
      }
      if (!entry.phonetic && !prons->empty()) entry.phonetic = stringField((*prons)[0], "text");
    }
    entry.partOfSpeech = stringField(element, "partOfSpeech");
    entry.senses = std::move(senses);
    entry.attribution = attribution;
    entries.push_back(std::move(entry));
  }
  return entries;
}

Provider createFreeDictionaryProvider(std::string lang, ServiceGet get) {
  const std::string language = baseLang(lang);
  // The base language is fixed when the provider is built, not at each lookup.
  return {kFreeDictionaryId, [language, get = std::move(get)](const std::string& word) {
            const ServiceAnswer answer = get(dictionaryRequestPath(language, word));
            // Any non-2xx status means no entries, whatever the body; exceptions from get are not
            // caught.
            if (answer.status < 200 || answer.status > 299) return std::vector<DictionaryEntry>();
            return parseDictionaryAnswer(answer.body, word);
          }};
}

}  // namespace mirel::dict
