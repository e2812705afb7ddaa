// User collections, local ratings and reviews, kept as JSON in the local
// key-value settings storage (core/storage/local_settings.h).
//
// Every change returns the new state and stores it; a failed write raises
// Error("io_error"). A stored value that is not JSON of its kind's shape is
// never overwritten: the first read moves it aside to the key plus
// `kDamagedSuffix` plus the time, and raises Error("database_damaged"); from
// then on the kind starts empty. Each kind also syncs as rows whose
// replica id is the kind, a colon and the record's id (collection id or
// book hash).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/local_settings.h"

namespace mirel::library {

inline constexpr const char* kCollectionsKey = "mirel.collections.v1";
inline constexpr const char* kRatingsKey = "mirel.ratings.v1";
inline constexpr const char* kReviewsKey = "mirel.reviews.v1";
inline constexpr const char* kDamagedSuffix = ".damaged-";

inline constexpr const char* kCollectionRowKind = "collection";
inline constexpr const char* kRatingRowKind = "rating";
inline constexpr const char* kReviewRowKind = "review";
inline std::string collectionReplicaId(std::string_view id) {
  return std::string(kCollectionRowKind) + ":" + std::string(id);
}
inline std::string ratingReplicaId(std::string_view hash) {
  return std::string(kRatingRowKind) + ":" + std::string(hash);
}
inline std::string reviewReplicaId(std::string_view hash) {
  return std::string(kReviewRowKind) + ":" + std::string(hash);
}

// Reviews longer than this (UTF-8 bytes) are refused with "review_too_long":
// the whole key-value storage is handed to every page at start.
inline constexpr std::size_t kReviewMaxBytes = 64 * 1024;

struct Collection {
  std::string id;
  std::string name;
  std::vector<std::string> bookHashes;
  std::int64_t createdAt = 0;
  bool operator==(const Collection&) const = default;
};

nlohmann::json toJson(const Collection& c);
nlohmann::json toJson(const std::vector<Collection>& list);
// Entries without a text id, a text name and a list of hashes are dropped;
// hashes that are not texts are dropped from the list.
std::vector<Collection> collectionsFromJson(const nlohmann::json& value);

std::vector<Collection> loadCollections(LocalSettings& kv);
// A name that is blank after trimming creates nothing. `firstBook`, when
// given, is put into the new collection at once.
std::vector<Collection> createCollection(LocalSettings& kv, std::string_view name,
                                         std::int64_t nowMs,
                                         std::optional<std::string> firstBook = std::nullopt);
// A blank name or an unknown id changes nothing.
std::vector<Collection> renameCollection(LocalSettings& kv, std::string_view id,
                                         std::string_view name);
std::vector<Collection> deleteCollection(LocalSettings& kv, std::string_view id);
// Adds the book at the end, or removes it when it is already there.
std::vector<Collection> toggleInCollection(LocalSettings& kv, std::string_view id,
                                           std::string_view hash);
std::vector<Collection> removeBookEverywhere(LocalSettings& kv, std::string_view hash);
std::vector<Collection> replaceAllCollections(LocalSettings& kv, std::vector<Collection> list);
// The order after remote rows were applied: `createdAt`, then id.
void orderCollections(std::vector<Collection>& list);

// A new collection id: a random UUID.
std::string newCollectionId();

// Ratings: book hash -> 1..5; other stored values are dropped on load.
std::map<std::string, int> loadRatings(LocalSettings& kv);
// `rating` nothing clears; outside 1..5 raises Error("invalid_argument").
std::map<std::string, int> setRating(LocalSettings& kv, std::string_view hash,
                                     std::optional<int> rating);

// Reviews: book hash -> text; a blank text removes the entry.
std::map<std::string, std::string> loadReviews(LocalSettings& kv);
std::map<std::string, std::string> setReview(LocalSettings& kv, std::string_view hash,
                                             std::string_view text);

// Removes a book's rating and review.
void forgetBookRatingAndReview(LocalSettings& kv, std::string_view hash);

}  // namespace mirel::library
