// The "mirel-app" URI scheme: the window's own origin, mirel-app://localhost/.
//
// Every request is answered from the embedded content table (content
// resolution: unknown paths reach the root page), except "/__mirel/host.js",
// which is the host's configuration script, "POST /__mirel/ipc", the
// command endpoint (scheme_ipc.h), and "/__mirel/book/…", the book resource
// route (its answer's status and headers, such as the content policy, kept).
// The application document carries host::documentHeaders(); host.js carries
// the settings snapshot, which leaves out the keys kept from the page
// (core/storage/local_settings.h). A single byte range ("Range: bytes=…") is
// answered with 206, an unsatisfiable one with 416. Only the host "localhost"
// is served; a missing root page is "not found".
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/scheme_ipc.h"
#include "desktop/host/content_table.h"
#include "desktop/host/loopback_server.h"

namespace mirel::app {

inline constexpr const char* kScheme = "mirel-app";
inline constexpr const char* kPageOrigin = "mirel-app://localhost";
// The window's first content: the root page, which sends the user on to the library.
inline constexpr const char* kStartUrl = "mirel-app://localhost/index.html";

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

struct RangeAnswer {
  enum class Kind { kWhole, kPartial, kUnsatisfiable } kind = Kind::kWhole;
  ByteRange range;
};

// Interprets a Range header for a body of `size` bytes. A header that is
// absent, not "bytes=", malformed or lists several ranges is ignored (the
// whole body is sent), as HTTP allows.
RangeAnswer interpretRange(std::optional<std::string_view> header, std::uint64_t size);

struct SchemeContent {
  const host::ContentTable* table = nullptr;
  std::string hostScript;     // body of /__mirel/host.js, before the settings snapshot
  host::PrefsSnapshot prefs;  // appended to host.js per request (see hostPrefsScript)
  IpcEndpoint ipc;            // POST /__mirel/ipc
  host::BookRoute bookRoute;  // GET /__mirel/book/… (core/books); none: not found
};

// Registers the scheme on `context` as secure and CORS-enabled, so that the
// page gets storage, fetch and workers like an https origin. `content` must
// outlive the context.
void registerContentScheme(WebKitWebContext* context, const SchemeContent* content);

}  // namespace mirel::app
