/*
 * Merges look-ups over several dictionaries into ordered result groups. Records are filtered to
 * the enabled ones and sorted by order, then name, through orderedEnabled. Each remaining
 * dictionary is asked the trimmed, de-duplicated queries in turn on a small thread pool. The
 * non-empty answers are gathered in catalogue order.
 */
#include "core/dictionary/aggregate.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "core/lang/text.h"

namespace mirel::dict {
namespace {

std::string trimQuery(const std::string& query) {
  // Trimming works on UTF-16 text, so the query is converted there and back.
  return lang::toUtf8(lang::trimJs(lang::toUtf16(query)));
}

std::vector<DictionaryEntry> ask(const Provider& provider, const std::string& query) {
  try {
    return dedupeEntries(provider.lookup(query));
  } catch (...) {
    return {};  // a broken dictionary or network counts as no answer
  }
}

}  // namespace

bool isDictionaryKind(std::string_view kind) {
  return std::find(DICTIONARY_KINDS.begin(), DICTIONARY_KINDS.end(), kind) !=
         DICTIONARY_KINDS.end();
}

DictionaryMeta metaFromRecord(const nlohmann::json& r) {
  DictionaryMeta m;
  auto text = [&](const char* key) {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  m.id = text("id");
  m.kind = text("kind");
  m.name = text("name");
  if (auto it = r.find("enabled"); it != r.end() && it->is_boolean()) m.enabled = it->get<bool>();
  if (auto it = r.find("order"); it != r.end() && it->is_number()) m.order = it->get<double>();
  if (auto it = r.find("lang"); it != r.end() && it->is_string()) m.lang = it->get<std::string>();
  return m;
}

void sortByOrderThenName(std::vector<DictionaryMeta>& records) {
  UErrorCode status = U_ZERO_ERROR;
  // If the root collator cannot be created, names fall back to byte order; stable sorting keeps
  // the input order of records equal in both keys.
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::getRoot(), status));
  std::stable_sort(records.begin(), records.end(),
                   [&](const DictionaryMeta& a, const DictionaryMeta& b) {
                     if (a.order != b.order) return a.order < b.order;
                     if (!collator) return a.name < b.name;
                     UErrorCode s = U_ZERO_ERROR;
                     return collator->compareUTF8(a.name, b.name, s) == UCOL_LESS;
                   });
}

std::vector<DictionaryMeta> orderedEnabled(std::vector<DictionaryMeta> records) {
  std::erase_if(records, [](const DictionaryMeta& m) { return !m.enabled; });
  sortByOrderThenName(records);
  return records;
}

std::vector<ResultGroup> aggregateLookupMulti(
    const std::vector<std::string>& rawQueries,
    const std::vector<std::pair<DictionaryMeta, Provider>>& dictionaries,
    const AggregateOptions& options) {
  std::vector<std::string> queries;
  std::set<std::string> seen;
  for (const std::string& q : rawQueries) {
    std::string t = trimQuery(q);
    // Example: {" a ", "a", "", "b"} becomes {"a", "b"}.
    if (!t.empty() && seen.insert(t).second) queries.push_back(std::move(t));
  }
  if (queries.empty()) return {};

  std::vector<DictionaryMeta> metas;
  for (const auto& [meta, provider] : dictionaries) metas.push_back(meta);
  std::vector<DictionaryMeta> order = orderedEnabled(metas);
  // The limit cuts the sorted list, so the first dictionaries in catalogue order are the ones
  // asked.
  if (options.limit > 0 && order.size() > static_cast<std::size_t>(options.limit)) {
    order.resize(static_cast<std::size_t>(options.limit));
  }
  // Map each ordered record back to its provider (ids are unique in a catalogue).
  std::vector<const Provider*> providers;
  for (const DictionaryMeta& m : order) {
    auto it = std::find_if(dictionaries.begin(), dictionaries.end(),
                           [&](const auto& d) { return d.first.id == m.id; });
    providers.push_back(&it->second);
  }

  std::vector<std::vector<DictionaryEntry>> answers(order.size());
  auto work = [&](std::size_t i) {
    const bool surfaceOnly =
        std::find(options.surfaceOnlyKinds.begin(), options.surfaceOnlyKinds.end(),
                  order[i].kind) != options.surfaceOnlyKinds.end();
    for (const std::string& q : queries) {
      // Each query overwrites answers[i], so it ends as the first non-empty answer or empty;
      // surface-only kinds stop after the first query whatever it returns.
      answers[i] = ask(*providers[i], q);
      if (!answers[i].empty() || surfaceOnly) break;
    }
  };

  unsigned workers =
      options.workers ? options.workers : std::max(2u, std::thread::hardware_concurrency());
  workers = std::min<unsigned>(workers, static_cast<unsigned>(order.size()));
  if (workers <= 1) {
    for (std::size_t i = 0; i < order.size(); ++i) work(i);
  } else {
    // Workers take indexes from the shared counter and each index writes only its own answers
    // slot, so no lock is needed; the jthreads join when pool leaves scope, before the groups
    // below are built.
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> pool;
    for (unsigned w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        for (std::size_t i = next++; i < order.size(); i = next++) work(i);
      });
    }
  }

  std::vector<ResultGroup> groups;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (answers[i].empty()) continue;
    groups.push_back({order[i].id, order[i].name, order[i].kind, std::move(answers[i])});
  }
  return groups;
}

}  // namespace mirel::dict
