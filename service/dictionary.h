// "/api/dictionary": definitions of a word for the online dictionary.
//
//   GET /api/dictionary?lang=<base language>&q=<word>
//   200 {word, source: {name?, url, license: {name, url}}, entries: [
//          {partOfSpeech?, pronunciations?: [{type, text}],
//           senses: [{definition, examples?: [text]}]}]}
//   404 {word, entries: []} when nothing is known; 400 without `q`.
//
// With an upstream configured the request is relayed to it (through the
// safe fetch) and its answer reduced to the fields above; an upstream that
// fails or answers nonsense gives 502. Without one, English look-ups are
// answered from the WordNet database files (index.* and data.* of a WordNet
// 3.0 "dict" folder), with WordNet's own attribution; other languages, or a
// machine without those files, get 501.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/routes.h"

namespace mirel::service {

struct DictionaryServiceConfig {
  std::string upstream;              // an http(s) URL; empty: none
  std::filesystem::path wordnetDir;  // empty or missing: none
};

// From MIREL_DICTIONARY_UPSTREAM and MIREL_WORDNET_DIR; the WordNet folder
// defaults to Debian's /usr/share/wordnet.
DictionaryServiceConfig dictionaryConfigFromEnvironment();

RouteHandler dictionaryHandler(DictionaryServiceConfig config);

inline constexpr const char* kWordNetSourceName = "WordNet 3.0, Princeton University";
inline constexpr const char* kWordNetUrl = "https://wordnet.princeton.edu/";
inline constexpr const char* kWordNetLicenseName = "WordNet License";
inline constexpr const char* kWordNetLicenseUrl =
    "https://wordnet.princeton.edu/license-and-commercial-use";

// WordNet's database files, read once and searched in memory.
class WordNet {
 public:
  // None when the folder lacks the index or data files.
  static std::unique_ptr<WordNet> open(const std::filesystem::path& dir);

  struct Sense {
    std::string definition;
    std::vector<std::string> examples;
  };
  struct Group {
    std::string partOfSpeech;  // "noun", "verb", "adjective", "adverb"
    std::string lemma;         // the base form found, spaces for underscores
    std::vector<Sense> senses;
  };

  // The word itself, else its base forms (exception lists, then suffix
  // rules), per part of speech.
  std::vector<Group> lookup(std::string_view word) const;

  struct Part;
  ~WordNet();

 private:
  WordNet() = default;
  std::vector<std::unique_ptr<Part>> parts_;
};

}  // namespace mirel::service
