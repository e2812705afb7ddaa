// The interface's build output, compiled into the executable as one
// read-only table keyed by URL path ("/index.html"), each value compressed
// with Brotli at build time (gzip files are kept as stored).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::host {

struct ContentEntryView {
  std::string_view key;                // "/index.html"
  std::span<const std::uint8_t> data;  // as stored
  bool brotli = false;                 // data is Brotli-compressed
  std::uint64_t rawSize = 0;           // size once decompressed
};

struct ResolvedContent {
  std::string key;                 // the entry that answered
  std::string contentType;         // e.g. "text/html"
  std::vector<std::uint8_t> body;  // decompressed bytes
};

class ContentTable {
 public:
  // Parses the table image produced by the build (see embed_content). The
  // table refers into `image`, which must outlive it. An empty image is an
  // empty table; a damaged one raises Error("invalid_argument").
  static ContentTable fromImage(std::span<const std::uint8_t> image);
  // The table linked into this executable (empty when none was linked).
  static const ContentTable& embedded();

  std::optional<ContentEntryView> find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

  // Content resolution for a request URL or path: query and fragment
  // dropped, one trailing "/" removed, percent-decoded, then the key, key +
  // ".html", key + "/index.html", "/index.html"; nullopt only when even the
  // root page is missing. A value that fails to decompress raises
  // Error("invalid_argument").
  std::optional<ResolvedContent> resolve(std::string_view urlPath) const;

 private:
  std::vector<ContentEntryView> entries_;  // sorted by key
};

// Builds a table image from (key, bytes) pairs; used by the build tool and tests.
std::vector<std::uint8_t> buildContentImage(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files);

// Content type by signature, else by extension, else "application/octet-stream".
std::string contentTypeFor(std::string_view key, std::span<const std::uint8_t> head);

// Percent-decodes as UTF-8; invalid sequences become U+FFFD.
std::string percentDecodeUtf8(std::string_view in);

}  // namespace mirel::host
