// Online completion of a stored book's metadata: a volume search through the
// service's "/api/metadata/match" (Google Books shape), the best match by
// title, and only the book's empty fields filled in. Every network or
// parsing failure means "no match"; nothing here throws.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/library_store.h"

namespace mirel::importer {

struct BookMatch {
  std::string title;
  std::vector<std::string> authors;
  std::string publisher;
  std::string publishedDate;
  std::string description;
  std::string language;
  std::vector<std::string> subjects;
  std::string isbn;          // ISBN_13, else ISBN_10
  std::string thumbnailUrl;  // https
};

// "isbn:…" when the identifier (hyphens and spaces removed) ends in 13
// digits or in 9 digits and a digit or X; else intitle:"…" with the cleaned
// title and, when known, inauthor:"…". Nothing without a title.
std::optional<std::string> buildGoogleBooksQuery(std::string_view identifier,
                                                 std::string_view title, std::string_view author);

// Items whose volumeInfo has a non-empty title.
std::vector<BookMatch> parseGoogleBooksResponse(const nlohmann::json& body);

// Lower-case, compatibility-decomposed, everything but letters, digits and
// white space turned into spaces, white space collapsed and trimmed.
std::string normalizeTitleForMatch(std::string_view title);
// 0 when either is empty, 1 when equal, else shared distinct words divided
// by the larger count of distinct words.
double titleSimilarity(std::string_view a, std::string_view b);
// The most similar candidate (the earlier on a tie), kept only at 0.5 or more.
std::optional<BookMatch> pickBestBookMatch(std::string_view title,
                                           const std::vector<BookMatch>& candidates);

// author, publisher, description, tags, primaryLanguage, identifier
// ("urn:isbn:" + isbn), publishedAt: only those the match has.
nlohmann::json matchedBookFields(const BookMatch& match);

struct ServiceAnswer {
  int status = 0;
  std::string contentType;
  std::string body;
};
// GET of a path under the service's API base ("/api/…?…"); nothing when the
// request failed. Must apply its own time limit.
using ServiceFetch = std::function<std::optional<ServiceAnswer>(const std::string& pathAndQuery)>;

// Completes the empty fields and the missing cover of a stored book; true
// when anything was written. Sends no library change notification of its
// own beyond the store's.
bool enrichBookOnline(LibraryStore& store, const std::string& hash, const ServiceFetch& fetch);

// Runs enrichBookOnline on a thread of its own, one book after another;
// the destructor finishes the book in progress and drops the rest.
class BackgroundEnricher {
 public:
  BackgroundEnricher(LibraryStore& store, ServiceFetch fetch);
  ~BackgroundEnricher();
  BackgroundEnricher(const BackgroundEnricher&) = delete;
  BackgroundEnricher& operator=(const BackgroundEnricher&) = delete;

  void start(const std::string& hash);
  // Waits until the queue is empty (tests).
  void drain();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

std::string percentEncodeComponent(std::string_view text);

}  // namespace mirel::importer
