// Looking a word up in many dictionaries at once.
//
// Every enabled dictionary is asked concurrently; within one dictionary the
// queries (the lemma candidates of the tapped word, most specific first)
// are tried in order until one gives an entry. Dictionaries of a
// surface-only kind are asked only the first query. A dictionary that
// throws contributes nothing; the others still answer.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dictionary/entry.h"

namespace mirel::dict {

inline constexpr std::array<std::string_view, 7> DICTIONARY_KINDS = {
    "builtin", "stardict", "mdict", "dict", "slob", "web", "learner"};

bool isDictionaryKind(std::string_view kind);

// The catalogue fields look-ups need (a record without its files).
struct DictionaryMeta {
  std::string id;
  std::string kind;
  std::string name;
  bool enabled = true;
  double order = 0;
  std::optional<std::string> lang;
};

// Reads the catalogue fields of a stored record; missing ones take their
// defaults ("enabled" true, "order" 0).
DictionaryMeta metaFromRecord(const nlohmann::json& record);

// Sorted by `order`, then by name in the root collation (stable for equal names).
void sortByOrderThenName(std::vector<DictionaryMeta>& records);

// The enabled records in that order.
std::vector<DictionaryMeta> orderedEnabled(std::vector<DictionaryMeta> records);

struct AggregateOptions {
  int limit = 0;  // ask at most this many dictionaries; 0 or less: all
  std::vector<std::string> surfaceOnlyKinds = {"web", "dict"};
  // Dictionaries asked at the same time; 0 picks from the machine's cores.
  unsigned workers = 0;
};

std::vector<ResultGroup> aggregateLookupMulti(
    const std::vector<std::string>& queries,
    const std::vector<std::pair<DictionaryMeta, Provider>>& dictionaries,
    const AggregateOptions& options = {});

}  // namespace mirel::dict
