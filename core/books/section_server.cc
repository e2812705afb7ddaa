/*
 * Serves a book's files on routes made of a prefix, a 64-digit hex hash and a percent-encoded
 * path. serveBookResource checks the hash and the decoded path, reads the book's script and
 * remote-image flags to build the Content-Security-Policy, opens the book through BookCache and
 * reads the file. It then returns either a cleaned XHTML, SVG or CSS body, or the raw bytes with
 * support for a single range. BookCache keeps recently used opened books in a list guarded by a
 * mutex, with the most recent at the front. Every response, errors included, carries the policy
 * and nosniff headers.
 */
#include "core/books/section_server.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "core/books/paths.h"
#include "core/books/reader_util.h"
#include "core/books/section_document.h"
#include "core/memory.h"

namespace mirel::books {
namespace {

bool validHash(std::string_view hash) {
  // Only lower-case hex passes, so an upper-case hash gets 400.
  if (hash.size() != 64) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool validBookPath(std::string_view path) {
  // Absolute paths, backslashes, NUL, and any "." or ".." segment are rejected. Empty segments, as
  // in "a//b" or "a/", are allowed.
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  // The <= lets a trailing empty segment after a final slash be checked too, and the loop ends
  // once start passes the end.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == ".." || part == ".") return false;
    start = end + 1;
  }
  return true;
}

BookResponse plain(int status, std::string_view message, const std::string& policy) {
  BookResponse response;
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.body.assign(message.begin(), message.end());
  response.headers.emplace_back("Content-Security-Policy", policy);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

struct Range {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Nothing: send the whole body; a range with first > last: unsatisfiable.
std::optional<Range> parseRange(std::string_view header, std::uint64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  std::string_view range = header.substr(6);
  if (range.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
  };
  std::string_view a = range.substr(0, dash);
  std::string_view b = range.substr(dash + 1);
  if (a.empty()) {
    auto suffix = number(b);
    if (!suffix) return std::nullopt;
    // A zero-length suffix or an empty file cannot be met, so {1, 0} marks it unsatisfiable.
    if (*suffix == 0 || size == 0) return Range{1, 0};
    std::uint64_t length = std::min(*suffix, size);
    return Range{size - length, size - 1};
  }
  auto first = number(a);
  if (!first) return std::nullopt;
  // For an empty body last is 0, and any first value then fails the check below, which yields 416.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!b.empty()) {
    auto parsed = number(b);
    if (!parsed || *parsed < *first) return std::nullopt;
    last = std::min(*parsed, last);
  }
  if (*first >= size) return Range{1, 0};
  return Range{*first, last};
}

// The canonical form of a section, its source freed as soon as it is read.
// A large section's tree leaves millions of freed blocks behind; the server
// lives long, so their pages go back to the system at once.
std::string canonicalAnswer(Resource source, std::string_view path,
                            const SectionDocumentOptions& options) {
  bool large = source.bytes.size() >= kLargeWorkBytes;
  // done frees the source bytes and, for large sections, hands freed pages back. It runs whether
  // canonicalisation returns or throws.
  auto done = [&] {
    source.bytes = Bytes();
    if (large) releaseFreedMemory();
  };
  std::string canonical;
  try {
    canonical = canonicalSectionDocument(asText(source.bytes), path, options);
  } catch (const Error&) {
    done();
    throw;
  }
  done();
  return canonical;
}

struct CleanedMarkup {
  std::string contentType;
  std::string body;
  bool readable = true;
};

// Files that a page shows as documents or reads references from go out
// cleaned; nothing for the files sent as they are.
std::optional<CleanedMarkup> cleanedMarkup(Resource& resource, const std::string& type,
                                           const std::string& path,
                                           const SectionDocumentOptions& options) {
  if (type == "application/xhtml+xml" || type == "text/html") {
    std::string canonical = canonicalAnswer(std::move(resource), path, options);
    bool readable = !canonical.empty();
    return CleanedMarkup{"application/xhtml+xml; charset=utf-8", std::move(canonical), readable};
  }
  std::string_view text = asText(resource.bytes);
  if (type == "image/svg+xml") {
    std::string svg = cleanSvgDocument(text, path, options);
    bool readable = !svg.empty();
    return CleanedMarkup{"image/svg+xml", std::move(svg), readable};
  }
  if (type == "text/css") {
    ReferenceContext context{path, options.routeBase, options.allowScripts,
                             options.allowRemoteImages};
    // A style sheet is never marked unreadable, since readable defaults to true.
    return CleanedMarkup{"text/css", cleanStylesheet(text, context)};
  }
  return std::nullopt;
}

// A type only when it has the form type/subtype: a manifest's text must not
// reach a header as it is.
std::string servedContentType(const std::string& type) {
  // "text/css" passes, but "Text/CSS" and "text/plain; charset=x" become application/octet-stream,
  // because upper case, spaces and ';' are not in the token set.
  std::size_t slash = type.find('/');
  bool wellFormed = slash != std::string::npos && slash > 0 && slash + 1 < type.size() &&
                    type.find('/', slash + 1) == std::string::npos;
  for (char c : type) {
    bool token = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
                 c == '+' || c == '-' || c == '_' || c == '!' || c == '#' || c == '$' || c == '&' ||
                 c == '^' || c == '~' || c == '\'';
    if (!token) wellFormed = false;
  }
  return wellFormed ? type : "application/octet-stream";
}

}  // namespace

std::string bookRouteBase(std::string_view hash) {
  return std::string(kBookRoutePrefix) + std::string(hash) + "/";
}

// Capacity is at least 1, so a book just opened is never evicted at once.
BookCache::BookCache(LibraryStore& library, FormatReaders readers, std::size_t capacity)
    : library_(library),
      readers_(std::move(readers)),
      capacity_(std::max<std::size_t>(1, capacity)) {}

// On a hit, the entry is spliced to the front and the book is returned without loading it.
std::shared_ptr<const OpenedBook> BookCache::open(const std::string& hash) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == hash) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().second;
      }
    }
  }
  // Opened outside the lock: a large book must not hold up the others.
  auto file = library_.getBookFile(hash);
  // An empty file counts as not found.
  if (!file || file->bytes.empty()) throw Error(kNotFound, "File not found");
  MakeBookOptions options;
  options.type = file->info.type;
  options.readers = readers_;
  auto opened = std::make_shared<const OpenedBook>(makeBook(file->bytes, options));
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == hash) {
      entries_.erase(it);
      break;
    }
  }
  entries_.emplace_front(hash, opened);
  while (entries_.size() > capacity_) entries_.pop_back();
  return opened;
}

bool BookCache::scriptsAllowed(const std::string& hash) { return configFlag(hash, "allowScripts"); }

bool BookCache::remoteImagesAllowed(const std::string& hash) {
  return configFlag(hash, "allowRemoteImages");
}

bool BookCache::configFlag(const std::string& hash, const char* key) {
  try {
    auto config = library_.getConfig(hash);
    // Only a value of true turns a flag on; a missing flag, a non-object configuration or any
    // exception while reading counts as off.
    return config && config->is_object() && config->value(key, false) == true;
  } catch (...) {
    return false;  // an unreadable configuration never opens a door
  }
}

void BookCache::forget(const std::string& hash) {
  std::lock_guard lock(mutex_);
  // Later requests reopen the book; pointers already handed out stay valid.
  entries_.remove_if([&](const auto& entry) { return entry.first == hash; });
}

BookResponse serveBookResource(BookCache& cache, std::string_view routePath,
                               std::optional<std::string_view> rangeHeader) {
  // The prefix is optional, so a path that already starts at the hash is accepted too.
  if (routePath.starts_with(kBookRoutePrefix))
    routePath.remove_prefix(std::strlen(kBookRoutePrefix));
  std::size_t slash = routePath.find('/');
  std::string hash(routePath.substr(0, slash));
  // Without a slash there is no file path. substr(0, npos) would take the whole rest as the hash.
  if (slash == std::string_view::npos || !validHash(hash)) {
    return plain(400, "Bad book path", bookContentPolicy(false, false));
  }
  // Decoding comes before validation, so "%2e%2e" is rejected as "..".
  std::string path = percentDecode(routePath.substr(slash + 1));
  if (!validBookPath(path)) return plain(400, "Bad book path", bookContentPolicy(false, false));

  bool scripts = cache.scriptsAllowed(hash);
  bool remoteImages = cache.remoteImagesAllowed(hash);
  // The policy is built before the book is opened, so the 404 and 422 responses below carry the
  // same policy as the book's pages.
  const std::string policy = bookContentPolicy(scripts, remoteImages);
  std::shared_ptr<const OpenedBook> book;
  try {
    book = cache.open(hash);
  } catch (const Error& e) {
    // A missing book is 404; any other failure to open it is 422 with the error text.
    if (e.code() == kNotFound) return plain(404, "Book not found", policy);
    return plain(422, e.what(), policy);
  }
  std::optional<Resource> resource;
  try {
    resource = book->read(path);
  } catch (const Error& e) {
    return plain(422, e.what(), policy);
  }
  if (!resource) return plain(404, "Not found in book", policy);

  BookResponse response;
  response.headers.emplace_back("Content-Security-Policy", policy);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "no-cache");
  const std::string type = mediaTypeEssence(resource->mediaType);
  std::optional<CleanedMarkup> cleaned;
  try {
    cleaned = cleanedMarkup(*resource, type, path, {bookRouteBase(hash), scripts, remoteImages});
  } catch (const Error& e) {
    return plain(422, e.what(), policy);
  }
  // Cleaned bodies are always sent whole, with no Accept-Ranges header and no range handling.
  if (cleaned) {
    // Empty canonical output means the markup could not be parsed.
    if (!cleaned->readable) return plain(422, "Unreadable document", policy);
    response.contentType = std::move(cleaned->contentType);
    response.body.assign(cleaned->body.begin(), cleaned->body.end());
    return response;
  }
  response.contentType = servedContentType(type);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  std::uint64_t size = resource->bytes.size();
  if (rangeHeader) {
    // A header that parseRange does not accept falls through to the whole body with status 200.
    if (auto range = parseRange(*rangeHeader, size)) {
      if (range->first > range->last) {
        BookResponse refused = plain(416, "Range not satisfiable", policy);
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refused;
      }
      response.status = 206;
      response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                         std::to_string(range->last) + "/" +
                                                         std::to_string(size));
      // last is clamped to size - 1, so last + 1 stays within the bytes. For size 100 and
      // "bytes=90-", the body is 10 bytes and the header is "bytes 90-99/100".
      response.body.assign(resource->bytes.begin() + static_cast<std::ptrdiff_t>(range->first),
                           resource->bytes.begin() + static_cast<std::ptrdiff_t>(range->last + 1));
      return response;
    }
  }
  response.body = std::move(resource->bytes);
  return response;
}

BookRouteFunction makeBookRoute(LibraryStore& library, FormatReaders readers) {
  // One cache is shared by every copy of the returned function and lives as long as any of them.
  auto cache = std::make_shared<BookCache>(library, std::move(readers));
  return [cache](const std::string& path, std::optional<std::string> range) {
    return serveBookResource(*cache, path,
                             range ? std::optional<std::string_view>(*range) : std::nullopt);
  };
}

}  // namespace mirel::books
