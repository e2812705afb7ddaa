// The book resource route: GET /__mirel/book/<hash>/<percent-encoded path>.
//
// Both transports (the desktop scheme handler and the loopback server) pass
// the request here and send the answer as it is. Section documents (and any
// other file whose media type is text/html or application/xhtml+xml, with
// any parameters and in any case) are answered in canonical form
// (section_document.h), SVG files cleaned by the same rules, style sheets
// with their URLs cleaned (page_policy.h); other files with their bytes, a
// content type by extension or signature, and HTTP Range. Every answer
// carries `Content-Security-Policy: bookContentPolicy(…)` (page_policy.h).
// Two flags of the book's configuration record steer it: `allowScripts: true`
// keeps scripts, `allowRemoteImages: true` lets pages show images from the
// network; both are off unless the record says true.
//
// Status: 200, 206 (range), 400 (malformed hash or path), 404 (unknown book
// or file), 405 (not GET/HEAD: the transports check), 416 (bad range), 422
// (the stored file is not a readable book).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/books/book.h"
#include "core/books/page_policy.h"
#include "core/storage/library_store.h"

namespace mirel::books {

inline constexpr const char* kBookRoutePrefix = "/__mirel/book/";

// "/__mirel/book/<hash>/".
std::string bookRouteBase(std::string_view hash);

// Opened books by hash, the most recently used kept (a few at most), so a
// section request does not reparse the archive. Thread-safe.
class BookCache {
 public:
  explicit BookCache(LibraryStore& library, FormatReaders readers = {}, std::size_t capacity = 4);

  // The stored book; Error(kNotFound) when the library has no file for the
  // hash, makeBook's errors when it cannot be read.
  std::shared_ptr<const OpenedBook> open(const std::string& hash);
  // Whether the user allowed scripts for this book (configuration record).
  bool scriptsAllowed(const std::string& hash);
  // Whether the user allowed the book's pages to show remote images.
  bool remoteImagesAllowed(const std::string& hash);
  void forget(const std::string& hash);

 private:
  bool configFlag(const std::string& hash, const char* key);

  LibraryStore& library_;
  FormatReaders readers_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::list<std::pair<std::string, std::shared_ptr<const OpenedBook>>> entries_;  // newest first
};

struct BookResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

// `routePath` is the request path from "/__mirel/book/" on (query removed,
// still percent-encoded); `range` the Range header, if any.
BookResponse serveBookResource(BookCache& cache, std::string_view routePath,
                               std::optional<std::string_view> range);

// The route as one function over a cache of its own (what the transports
// hold): (request path, Range header) → answer.
using BookRouteFunction =
    std::function<BookResponse(const std::string& path, std::optional<std::string> range)>;
BookRouteFunction makeBookRoute(LibraryStore& library, FormatReaders readers = {});

// True for paths the route answers.
inline bool isBookRoute(std::string_view path) { return path.starts_with(kBookRoutePrefix); }

}  // namespace mirel::books
