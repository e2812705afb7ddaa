// The online dictionary: the service's "/api/dictionary" endpoint, asked
// with the book's base language and the word.
//
// The core does not speak HTTP to the service itself; whoever builds the
// provider hands in how a service API path is fetched (the host's bridge,
// or a test's server). A fetch that throws is a network failure and is
// passed on: the aggregation reads it as no answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/entry.h"

namespace mirel::dict {

struct ServiceAnswer {
  int status = 0;
  std::string body;
};

// GET of a service API path with its query ("/api/dictionary?lang=en&q=run"),
// sent with "Accept: application/json".
using ServiceGet = std::function<ServiceAnswer(const std::string& pathAndQuery)>;

// The first two or three letters a–z at the start of the lower-cased code;
// "en" when the code is missing or does not start that way ("pt-BR" → "pt",
// "yue" → "yue", "x1" → "en").
std::string baseLang(std::string_view code);

// The entries of an "/api/dictionary" answer (the word asked stands in for a
// missing `word`). With a `source.url` every entry is attributed to
// `source.name` (default "Wiktionary"), " · " and the licence name when given.
std::vector<DictionaryEntry> parseDictionaryAnswer(std::string_view body,
                                                   const std::string& askedWord);

// "/api/dictionary?lang=<lang>&q=<word, URL-encoded>".
std::string dictionaryRequestPath(std::string_view lang, std::string_view word);

Provider createFreeDictionaryProvider(std::string lang, ServiceGet get);

inline constexpr const char* kFreeDictionaryId = "free-dictionary";

}  // namespace mirel::dict
