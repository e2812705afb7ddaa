/*
 * Answers each request of the window's custom scheme inside the process, with no network.
 * handleRequest first requires the host "localhost" and then routes by path: POST to the IPC
 * endpoint, the book route, the host script built per request, and otherwise the embedded content
 * table. Each successful body goes through answer, which runs interpretRange and builds the WebKit
 * response with its headers and status. Book-route refusals keep their own status through
 * answerStatus, and anything unmatched ends as a not-found error. The SchemeContent given at
 * registration is the only state requests share, and it is only read here.
 */
#include "desktop/app/content_scheme.h"

#include <charconv>
#include <vector>

#include "core/base/ascii.h"
#include "desktop/host/ipc_protocol.h"
#include "desktop/host/loopback_server.h"

namespace mirel::app {
namespace {

// Accepts only a full run of decimal digits that fits in 64 bits: "12x" fails the end check, a
// value past 2^64-1 fails as out of range, and a sign or a space fails because from_chars skips
// neither.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The body outlives the response stream through the GBytes that owns it.
GInputStream* streamOf(std::vector<std::uint8_t>&& body, std::uint64_t first,
                       std::uint64_t length) {
  // The vector moves to the heap so the GBytes free callback can delete it once the last slice of
  // it is released.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* all = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  // The slice holds its own reference to the whole buffer, so dropping ours next does not free the
  // body; it goes when the stream releases the slice.
  GBytes* part = g_bytes_new_from_bytes(all, first, length);
  g_bytes_unref(all);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(part);
  g_bytes_unref(part);
  return stream;
}

void answer(WebKitURISchemeRequest* request, std::vector<std::uint8_t> body,
            const std::string& contentType, const char* rangeHeader,
            const std::vector<std::pair<std::string, std::string>>& extraHeaders = {}) {
  const std::uint64_t size = body.size();
  // A null header becomes nullopt, which interpretRange answers with kWhole, so the full body goes
  // out with 200.
  RangeAnswer range = interpretRange(
      rangeHeader ? std::optional<std::string_view>(rangeHeader) : std::nullopt, size);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The bundle changes with every build; never let the web view keep a stale copy.
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  // Once headers are given, the web view takes the type from them and not from
  // set_content_type: without this a book's stylesheet, sent with nosniff,
  // is refused as "not CSS".
  if (!contentType.empty()) {
    soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  }
  // These names are skipped so the caller cannot add a second copy of a header set above or of the
  // Content-Range set below.
  for (const auto& [name, value] : extraHeaders) {
    if (name == "Cache-Control" || name == "Accept-Ranges" || name == "Content-Range" ||
        name == "Content-Type") {
      continue;
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }

  std::uint64_t first = 0;
  std::uint64_t length = size;
  int status = 200;
  const char* reason = "OK";
  if (range.kind == RangeAnswer::Kind::kPartial) {
    first = range.range.first;
    // last is inclusive, hence the +1: for a 1000-byte body and "bytes=100-199", first is 100,
    // length is 100, and Content-Range reads "bytes 100-199/1000".
    length = range.range.last - range.range.first + 1;
    status = 206;
    reason = "Partial Content";
    std::string value = "bytes " + std::to_string(range.range.first) + "-" +
                        std::to_string(range.range.last) + "/" + std::to_string(size);
    soup_message_headers_append(headers, "Content-Range", value.c_str());
  } else if (range.kind == RangeAnswer::Kind::kUnsatisfiable) {
    length = 0;
    status = 416;
    reason = "Range Not Satisfiable";
    std::string value = "bytes */" + std::to_string(size);
    soup_message_headers_append(headers, "Content-Range", value.c_str());
  }

  // Only the bytes from first for length are readable from the stream; with 416 that is none.
  GInputStream* stream = streamOf(std::move(body), first, length);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A refusal of the book route, with its status and content policy.
void answerStatus(WebKitURISchemeRequest* request, const host::RouteAnswer& route) {
  // Sends route.body whole, with no range handling, and keeps every header the route gave except
  // Content-Type, which comes only from route.contentType.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!route.contentType.empty()) {
    soup_message_headers_append(headers, "Content-Type", route.contentType.c_str());
  }
  for (const auto& [name, value] : route.headers) {
    if (name == "Content-Type") continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  auto length = static_cast<gint64>(route.body.size());
  // route is const, so its body is copied into the stream rather than moved.
  GInputStream* stream = streamOf(std::vector<std::uint8_t>(route.body), 0, route.body.size());
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  // A null reason phrase lets WebKit use the standard one for the status.
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(route.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, route.contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void notFound(WebKitURISchemeRequest* request) {
  // Unknown hosts, unknown paths and a missing book route all end here as an error rather than as
  // an HTTP response.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void handleRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* content = static_cast<const SchemeContent*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // With G_URI_FLAGS_ENCODED the path keeps its percent-escapes, so the routes below compare
  // against the raw form; an unparsable URI gives null and counts as not ours.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  bool ours = parsed && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
  // The path is copied out before the unref because g_uri_get_path points into parsed.
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!ours) {
    notFound(request);
    return;
  }

  // Only POST reaches the endpoint; any other method on this path falls through to the content
  // table.
  if (path == host::kIpcPath &&
      g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0) {
    answerIpcRequest(request, &content->ipc);
    return;
  }

  const char* rangeHeader = nullptr;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    // Stays null when the request has no Range header; the string is only read before this handler
    // returns.
    rangeHeader = soup_message_headers_get_one(h, "Range");
  }

  if (path.starts_with("/__mirel/book/")) {
    if (!content->bookRoute) {
      notFound(request);
      return;
    }
    // The whole resource; the range is cut here as for the bundle.
    host::RouteAnswer route = content->bookRoute(path, std::nullopt);
    // Any status other than 200 passes through as the route gave it, without a range cut.
    if (route.status != 200) {
      answerStatus(request, route);
      return;
    }
    answer(request, std::move(route.body), route.contentType, rangeHeader, route.headers);
    return;
  }

  if (path == "/__mirel/host.js") {
    // Built per request: the page must start with the settings as they are now.
    const std::string s = content->hostScript + host::hostPrefsScript(content->prefs);
    answer(request, std::vector<std::uint8_t>(s.begin(), s.end()), "text/javascript", rangeHeader);
    return;
  }
  std::optional<host::ResolvedContent> resolved =
      content->table ? content->table->resolve(path) : std::nullopt;
  if (!resolved) {
    notFound(request);
    return;
  }
  // The window never frames its own pages; nor may anything else.
  const bool document = host::isAppDocument(*resolved);
  // Only the application document gets the extra document headers; other resources get none beyond
  // those answer sets.
  answer(request, std::move(resolved->body), resolved->contentType, rangeHeader,
         document ? host::documentHeaders() : std::vector<std::pair<std::string, std::string>>{});
}

}  // namespace

// Examples for a 1000-byte body: "bytes=-300" gives 700-999, "bytes=500-" and "bytes=500-2000"
// give 500-999, "bytes=1000-" and "bytes=-0" give 416, and "bytes=5-3" gives the whole body.
RangeAnswer interpretRange(std::optional<std::string_view> header, std::uint64_t size) {
  RangeAnswer whole;
  if (!header) return whole;
  std::string_view h = trimAscii(*header, kHttpWhitespace);
  constexpr std::string_view kUnit = "bytes=";
  // The unit is matched case-sensitively, so "Bytes=0-9" sends the whole body.
  if (h.substr(0, kUnit.size()) != kUnit) return whole;
  h = trimAscii(h.substr(kUnit.size()), kHttpWhitespace);
  if (h.find(',') != std::string_view::npos) return whole;
  auto dash = h.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = trimAscii(h.substr(0, dash), kHttpWhitespace);
  std::string_view b = trimAscii(h.substr(dash + 1), kHttpWhitespace);

  RangeAnswer out;
  out.kind = RangeAnswer::Kind::kPartial;
  if (a.empty()) {  // suffix: the last N bytes
    auto n = parseNumber(b);
    if (!n) return whole;
    // A zero suffix, or any suffix on an empty body, has no byte to send, so it is unsatisfiable
    // rather than whole.
    if (*n == 0 || size == 0) return {RangeAnswer::Kind::kUnsatisfiable, {}};
    // A suffix longer than the body is clamped: "bytes=-5000" on 1000 bytes gives 0-999.
    std::uint64_t count = std::min(*n, size);
    out.range = {size - count, size - 1};
    return out;
  }
  auto first = parseNumber(a);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = parseNumber(b);
    // A reversed range such as "5-3" is malformed, so it is ignored rather than refused.
    if (!last || *last < *first) return whole;
  }
  // A start at or past the end is refused; on an empty body even "bytes=0-" gives 416.
  if (*first >= size) return {RangeAnswer::Kind::kUnsatisfiable, {}};
  // An open or overlong end is clamped to the last byte: "bytes=990-2000" on 1000 bytes gives
  // 990-999.
  out.range = {*first, last ? std::min(*last, size - 1) : size - 1};
  return out;
}

void registerContentScheme(WebKitWebContext* context, const SchemeContent* content) {
  // content is passed without a destroy notify, so the context never frees it.
  webkit_web_context_register_uri_scheme(context, kScheme, handleRequest,
                                         const_cast<SchemeContent*>(content), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace mirel::app
