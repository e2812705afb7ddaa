// Paths inside a book: resolution of relative references, percent coding
// for the resource route, and media types by extension or signature.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirel::books {

// Resolves `href` (a URL reference, percent-encoded, optionally with
// "#fragment" or "?query") against the path of the document `base` that
// contains it. Gives the decoded path inside the book plus the fragment
// ("#…", or ""), or nothing for external links (with a scheme, "//…") and
// for paths that leave the book ("../" above the root).
struct ResolvedHref {
  std::string path;
  std::string fragment;  // including "#", or empty
};
std::optional<ResolvedHref> resolveHref(std::string_view base, std::string_view href);

// True for references that leave the book ("https:", "mailto:", "//host").
bool isExternal(std::string_view href);

std::string percentDecode(std::string_view text);
// Encodes everything but unreserved characters and "/" (for route paths).
std::string percentEncodePath(std::string_view path);

// The directory part of a path with its trailing "/" ("OEBPS/"), or "".
std::string directoryOf(std::string_view path);

// The type/subtype of a media type as written in a manifest or header,
// lower-cased, without parameters and surrounding white space:
// " Text/HTML ; charset=utf-8" -> "text/html".
std::string mediaTypeEssence(std::string_view type);

// By extension (case-insensitive), then by signature; "" when unknown.
std::string mediaTypeFor(std::string_view path, std::span<const std::uint8_t> bytes = {});

}  // namespace mirel::books
