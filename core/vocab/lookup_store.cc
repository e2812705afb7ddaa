/*
 * Look-up records are kept in the kLookupsStore store, using read or write transactions from
 * open_(). recordLookup reads, merges and writes inside one write transaction. Readers skip or
 * drop values that lookupFromJson cannot parse.
 */
#include "core/vocab/lookup_store.h"

#include "core/storage/store.h"

namespace mirel::vocab {

LookupRecord LookupStore::recordLookup(const LookupInput& input, std::int64_t now) {
  return open_().write([&](Transaction& txn) {
    Store lookups = txn.store(kLookupsStore);
    // The fresh record is built first only to learn the key. If the stored value cannot be parsed,
    // the fresh record overwrites it, and the count restarts at 1.
    const LookupRecord fresh = applyLookup(std::nullopt, input, now);
    std::optional<LookupRecord> existing;
    if (auto stored = lookups.get(fresh.key)) existing = lookupFromJson(*stored);
    const LookupRecord merged = existing ? applyLookup(existing, input, now) : fresh;
    lookups.put(toJson(merged));
    return merged;
  });
}

std::optional<LookupRecord> LookupStore::get(std::string_view key) {
  return open_().read([&](Transaction& txn) -> std::optional<LookupRecord> {
    auto value = txn.store(kLookupsStore).get(key);
    if (!value) return std::nullopt;
    return lookupFromJson(*value);
  });
}

std::vector<LookupRecord> LookupStore::allLookups() {
  return open_().read([](Transaction& txn) {
    std::vector<LookupRecord> out;
    // Unparseable values are skipped rather than failing the whole read.
    for (const auto& value : txn.store(kLookupsStore).getAll()) {
      if (auto r = lookupFromJson(value)) out.push_back(std::move(*r));
    }
    return out;
  });
}

bool LookupStore::removeLookup(std::string_view key) {
  return open_().write([&](Transaction& txn) { return txn.store(kLookupsStore).remove(key); });
}

void LookupStore::clear() {
  open_().write([](Transaction& txn) { txn.store(kLookupsStore).clear(); });
}

}  // namespace mirel::vocab
