/*
 * Keeps collections, ratings and reviews as whole JSON values in the key-value settings. Every
 * operation loads the current value fresh, changes it in memory and writes the whole value back;
 * nothing is cached between calls. readJson is the single guard against a stored value of the
 * wrong shape: it moves the value aside and throws, so a later write cannot replace it with an
 * empty list. Storage failures become Error(kIoError).
 */
#include "core/library/collections.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include "core/error.h"
#include "core/json_text.h"
#include "core/lang/text.h"
#include "core/storage/settings_store.h"

namespace mirel::library {
namespace {

// Wall-clock milliseconds, used only to make the key for a moved-aside value distinct.
std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

nlohmann::json parseStoredJson(const std::string& text) { return parseJsonLimited(text); }

// A stored value that does not parse, or is not of its kind's shape, is never
// read as empty: the next change would then overwrite every entry in it.
// It is moved aside under a key of its own, and the caller is told once.
nlohmann::json readJson(LocalSettings& kv, const char* key, nlohmann::json::value_t shape) {
  auto text = kv.get(key);
  if (!text) return nullptr;
  nlohmann::json value = parseStoredJson(*text);
  if (value.type() == shape || value.is_null()) return value;
  std::string aside = std::string(key) + kDamagedSuffix + std::to_string(nowMs());
  try {
    kv.set(aside, *text);
    kv.remove(key);
  } catch (const Error& e) {
    throw Error(kIoError, std::string("The stored value ") + key +
                              " cannot be read and could not be kept aside: " + e.what());
  }
  throw Error(kDatabaseDamaged, std::string("The stored value ") + key +
                                    " could not be read; it was kept as " + aside +
                                    " and the list starts empty");
}

// Compact output. The replace handler swaps invalid UTF-8 in strings for a replacement character
// instead of letting dump throw; only storage Errors are converted.
void writeJson(LocalSettings& kv, const char* key, const nlohmann::json& value) {
  try {
    kv.set(key, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (const Error& e) {
    throw Error(kIoError, std::string("Could not save ") + key + ": " + e.what());
  }
}

// Trims by way of UTF-16 so the JavaScript white-space rules apply.
std::string trimmed(std::string_view text) {
  return lang::toUtf8(lang::trimJs(lang::toUtf16(text)));
}

// Writes first and returns only when the write succeeded, so callers can write `return
// store(...)`.
std::vector<Collection> store(LocalSettings& kv, std::vector<Collection> list) {
  writeJson(kv, kCollectionsKey, toJson(list));
  return list;
}

}  // namespace

nlohmann::json toJson(const Collection& c) {
  return {{"id", c.id}, {"name", c.name}, {"bookHashes", c.bookHashes}, {"createdAt", c.createdAt}};
}

nlohmann::json toJson(const std::vector<Collection>& list) {
  auto out = nlohmann::json::array();
  for (const auto& c : list) out.push_back(toJson(c));
  return out;
}

std::vector<Collection> collectionsFromJson(const nlohmann::json& value) {
  std::vector<Collection> out;
  if (!value.is_array()) return out;
  for (const auto& e : value) {
    if (!e.is_object()) continue;
    auto id = e.find("id");
    auto name = e.find("name");
    auto hashes = e.find("bookHashes");
    if (id == e.end() || !id->is_string() || name == e.end() || !name->is_string() ||
        hashes == e.end() || !hashes->is_array()) {
      continue;
    }
    Collection c{id->get<std::string>(), name->get<std::string>(), {}, 0};
    for (const auto& h : *hashes) {
      if (h.is_string()) c.bookHashes.push_back(h.get<std::string>());
    }
    auto created = e.find("createdAt");
    // A missing, non-number or non-finite createdAt stays 0; a fractional one is truncated by the
    // cast, so 12.7 becomes 12.
    if (created != e.end() && created->is_number()) {
      double v = created->get<double>();
      if (std::isfinite(v)) c.createdAt = static_cast<std::int64_t>(v);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Collection> loadCollections(LocalSettings& kv) {
  return collectionsFromJson(readJson(kv, kCollectionsKey, nlohmann::json::value_t::array));
}

std::string newCollectionId() { return randomUuid(); }

// Loading first means damaged storage throws before anything is created. A blank name returns the
// current list without writing, and an empty `firstBook` is ignored.
std::vector<Collection> createCollection(LocalSettings& kv, std::string_view name,
                                         std::int64_t nowMs, std::optional<std::string> firstBook) {
  auto list = loadCollections(kv);
  std::string clean = trimmed(name);
  if (clean.empty()) return list;
  Collection c{newCollectionId(), clean, {}, nowMs};
  if (firstBook && !firstBook->empty()) c.bookHashes.push_back(*firstBook);
  list.push_back(std::move(c));
  return store(kv, std::move(list));
}

std::vector<Collection> renameCollection(LocalSettings& kv, std::string_view id,
                                         std::string_view name) {
  auto list = loadCollections(kv);
  std::string clean = trimmed(name);
  if (clean.empty()) return list;
  auto it = std::find_if(list.begin(), list.end(), [&](const Collection& c) { return c.id == id; });
  if (it == list.end()) return list;
  it->name = clean;
  return store(kv, std::move(list));
}

// The list is written even when no collection had that id.
std::vector<Collection> deleteCollection(LocalSettings& kv, std::string_view id) {
  auto list = loadCollections(kv);
  std::erase_if(list, [&](const Collection& c) { return c.id == id; });
  return store(kv, std::move(list));
}

// An unknown id or an empty hash returns without writing. Removing erases every copy of the hash.
std::vector<Collection> toggleInCollection(LocalSettings& kv, std::string_view id,
                                           std::string_view hash) {
  auto list = loadCollections(kv);
  auto it = std::find_if(list.begin(), list.end(), [&](const Collection& c) { return c.id == id; });
  if (it == list.end() || hash.empty()) return list;
  auto& hashes = it->bookHashes;
  auto found = std::find(hashes.begin(), hashes.end(), hash);
  if (found == hashes.end()) {
    hashes.emplace_back(hash);
  } else {
    std::erase(hashes, std::string(hash));
  }
  return store(kv, std::move(list));
}

// Writes only when at least one collection lost the hash.
std::vector<Collection> removeBookEverywhere(LocalSettings& kv, std::string_view hash) {
  auto list = loadCollections(kv);
  bool changed = false;
  for (auto& c : list) changed |= std::erase(c.bookHashes, std::string(hash)) > 0;
  return changed ? store(kv, std::move(list)) : list;
}

// Reads nothing, so whatever the key held, including a damaged value, is overwritten.
std::vector<Collection> replaceAllCollections(LocalSettings& kv, std::vector<Collection> list) {
  return store(kv, std::move(list));
}

// Stable: entries that tie on both createdAt and id keep their relative order.
void orderCollections(std::vector<Collection>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Collection& a, const Collection& b) {
    return std::tie(a.createdAt, a.id) < std::tie(b.createdAt, b.id);
  });
}

// Whole numbers 1..5 are kept, 3.0 included; 2.5, 0, 6 or "3" are dropped.
std::map<std::string, int> loadRatings(LocalSettings& kv) {
  std::map<std::string, int> out;
  auto value = readJson(kv, kRatingsKey, nlohmann::json::value_t::object);
  if (!value.is_object()) return out;
  for (const auto& [hash, v] : value.items()) {
    if (!v.is_number()) continue;
    double d = v.get<double>();
    if (d == std::floor(d) && d >= 1 && d <= 5) out[hash] = static_cast<int>(d);
  }
  return out;
}

std::map<std::string, int> setRating(LocalSettings& kv, std::string_view hash,
                                     std::optional<int> rating) {
  // Validated before loading, so a bad rating touches no storage. The map is written as a JSON
  // object keyed by hash.
  if (rating && (*rating < 1 || *rating > 5)) {
    throw Error(kInvalidArgument, "A rating is a whole number from 1 to 5");
  }
  auto ratings = loadRatings(kv);
  if (rating) {
    ratings[std::string(hash)] = *rating;
  } else {
    ratings.erase(std::string(hash));
  }
  writeJson(kv, kRatingsKey, ratings);
  return ratings;
}

// A blank review is dropped on load, but a kept one keeps its untrimmed text.
std::map<std::string, std::string> loadReviews(LocalSettings& kv) {
  std::map<std::string, std::string> out;
  auto value = readJson(kv, kReviewsKey, nlohmann::json::value_t::object);
  if (!value.is_object()) return out;
  for (const auto& [hash, v] : value.items()) {
    if (v.is_string() && !trimmed(v.get<std::string>()).empty()) out[hash] = v.get<std::string>();
  }
  return out;
}

std::map<std::string, std::string> setReview(LocalSettings& kv, std::string_view hash,
                                             std::string_view text) {
  // The limit counts bytes of the given text; the text is stored as given, untrimmed.
  if (text.size() > kReviewMaxBytes) {
    throw Error("review_too_long", "A review is limited to 64 KB of text");
  }
  auto reviews = loadReviews(kv);
  if (trimmed(text).empty()) {
    reviews.erase(std::string(hash));
  } else {
    reviews[std::string(hash)] = std::string(text);
  }
  writeJson(kv, kReviewsKey, reviews);
  return reviews;
}

// Each kind is written only if it held an entry for the hash. Damaged ratings throw before the
// reviews are handled.
void forgetBookRatingAndReview(LocalSettings& kv, std::string_view hash) {
  auto ratings = loadRatings(kv);
  if (ratings.erase(std::string(hash))) writeJson(kv, kRatingsKey, ratings);
  auto reviews = loadReviews(kv);
  if (reviews.erase(std::string(hash))) writeJson(kv, kReviewsKey, reviews);
}

}  // namespace mirel::library
