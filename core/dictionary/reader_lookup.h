// The look-up a reader session uses: built when a book opens (and again
// when its language changes) from the enabled catalogue records, each with
// its provider. Imported dictionaries are opened on their first look-up,
// exactly once even when several look-ups start together, and stay open
// with their caches until this object goes away. A dictionary that fails to
// open keeps failing (and so answers nothing) until the look-up is rebuilt.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/dictionary/aggregate.h"
#include "core/dictionary/dictionary_store.h"
#include "core/dictionary/krdict.h"
#include "core/dictionary/online.h"

namespace mirel::dict {

// A provider whose look-up is made by `open` on first use.
Provider lazyProvider(
    std::string id,
    std::function<std::function<std::vector<DictionaryEntry>(const std::string&)>()> open);

struct ReaderLookupOptions {
  // How service API paths are fetched; none leaves out the online dictionary.
  ServiceGet serviceGet;
  AggregateOptions aggregate;
  // The deployment switch of the Korean learners' dictionary (off on the
  // desktop): when on, books whose base language is "ko" also ask it.
  bool krdict = false;
  KrdictOptions krdictOptions;
};

class ReaderLookup {
 public:
  ReaderLookup(std::string lang, std::vector<std::pair<DictionaryMeta, Provider>> dictionaries,
               AggregateOptions options)
      : lang_(std::move(lang)), dictionaries_(std::move(dictionaries)), options_(options) {}

  // With `exact` false the queries are the word's lemma candidates in the
  // book's language ("en" when unknown); with `exact` true only the word.
  std::vector<ResultGroup> lookup(const std::string& word, bool exact) const;

  const std::vector<std::pair<DictionaryMeta, Provider>>& dictionaries() const {
    return dictionaries_;
  }

 private:
  std::string lang_;
  std::vector<std::pair<DictionaryMeta, Provider>> dictionaries_;
  AggregateOptions options_;
};

// The provider of one catalogue record, or none (a kind without a provider,
// files not downloaded yet, the online dictionary without a service).
std::optional<Provider> providerFor(const nlohmann::json& record, DictionaryStore& store,
                                    const std::string& lang, const ServiceGet& serviceGet);

std::shared_ptr<ReaderLookup> buildReaderLookup(const std::string& lang, DictionaryStore& store,
                                                const ReaderLookupOptions& options = {});

}  // namespace mirel::dict
