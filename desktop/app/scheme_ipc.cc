/*
 * Answers POST requests to the IPC endpoint of the custom scheme. answerIpcRequest checks the
 * token header and any declared Content-Length, then reads the body asynchronously in 256 KiB
 * chunks through onBodyRead. Each read passes ownership of the heap Exchange through its user
 * data. When the body ends, dispatch decodes the call and hands it to the dispatcher. The result
 * comes back on a worker and is queued onto the main loop, where finish turns a host::IpcResponse
 * into a WebKit scheme response with its status, content type and headers.
 */
#include "desktop/app/scheme_ipc.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "desktop/host/ipc_protocol.h"

namespace mirel::app {
namespace {

constexpr gsize kReadChunk = 256 * 1024;

void finish(WebKitURISchemeRequest* request, host::IpcResponse answer) {
  // The body is moved to the heap instead of copied, and the GBytes free function deletes it once
  // the stream releases the bytes.
  auto* owned = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  // The length is read before the GBytes reference is handed over to the stream.
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// Returns nullopt for an empty value, non-digits, trailing characters or a value that overflows
// uint64, e.g. "12abc". Such requests are then limited only by the per-chunk check.
std::optional<std::uint64_t> declaredLength(SoupMessageHeaders* headers) {
  const std::string text = header(headers, "Content-Length");
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

host::IpcResponse tooLarge(std::size_t limit) {
  return host::encodeIpcRefusal(
      413, "too_large", "The call's body is larger than " + std::to_string(limit) + " bytes");
}

// One call in flight, from its first body read until the call is handed to
// the dispatcher.
struct Exchange {
  // Takes its own reference on the request and copies the headers it needs, so nothing depends on
  // the header object after construction.
  Exchange(WebKitURISchemeRequest* r, const IpcEndpoint* e, SoupMessageHeaders* headers)
      : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))),
        endpoint(e),
        contentType(header(headers, "Content-Type")),
        command(header(headers, host::kIpcCommandHeader)),
        args(header(headers, host::kIpcArgsHeader)) {}
  ~Exchange() {
    if (body) g_object_unref(body);
    g_object_unref(request);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  WebKitURISchemeRequest* request;  // strong reference
  const IpcEndpoint* endpoint;
  std::string contentType, command, args;
  GInputStream* body = nullptr;  // strong reference while reading
  std::string received;
};

// A dispatcher result on its way from a worker to the main thread.
struct PendingAnswer {
  WebKitURISchemeRequest* request;  // strong reference
  host::CallResult result;
};

// A decode error is refused with 400 and the error's own code. A missing dispatcher gets a normal
// failure result instead of a refusal.
void dispatch(std::unique_ptr<Exchange> x) {
  host::Call call;
  try {
    call = host::decodeIpcCall({x->contentType, x->command, x->args, x->received});
  } catch (const Error& bad) {
    finish(x->request, host::encodeIpcRefusal(400, bad.code(), bad.what()));
    return;
  }
  if (!x->endpoint->dispatcher) {
    finish(x->request, host::encodeIpcResult(
                           host::CallResult::failure(kNotAvailable, "The host is not ready")));
    return;
  }
  host::Dispatcher* dispatcher = x->endpoint->dispatcher;
  // This separate reference travels with the callback into PendingAnswer and is released after
  // finish, so the Exchange and its received body can be freed before the call runs.
  auto* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(x->request));
  x.reset();
  try {
    dispatcher->dispatch(std::move(call), [request](host::CallResult result) {
      // Always through the loop, never run here: once the loop has ended, an
      // invoke from this worker would call WebKit off the main thread.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* p = static_cast<PendingAnswer*>(data);
            finish(p->request, host::encodeIpcResult(p->result));
            g_object_unref(p->request);
            delete p;
            return G_SOURCE_REMOVE;
          },
          new PendingAnswer{request, std::move(result)}, nullptr);
    });
  } catch (const std::exception& e) {
    // When dispatch throws, no callback will answer, so the request is finished here and its
    // reference released.
    finish(request, host::encodeIpcResult(host::CallResult::failure(kInternal, e.what())));
    g_object_unref(request);
  }
}

void onBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  // Ownership is taken back from the read. Each path below either finishes the request and frees
  // the Exchange, or releases it into the next read.
  std::unique_ptr<Exchange> x(static_cast<Exchange*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    finish(x->request, host::encodeIpcRefusal(400, kInvalidArgument,
                                              std::string("The call's body could not be read: ") +
                                                  (error ? error->message : "unknown error")));
    if (error) g_error_free(error);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  // The limit applies to the running total: with a 1 MiB limit and 786432 bytes received, a
  // 262144-byte chunk reaches exactly 1048576 and is accepted, while one more byte is refused with
  // 413.
  if (size > 0 && x->received.size() + size > x->endpoint->maxBodyBytes) {
    g_bytes_unref(chunk);
    finish(x->request, tooLarge(x->endpoint->maxBodyBytes));
    return;
  }
  if (size > 0) {
    x->received.append(bytes, size);
    g_bytes_unref(chunk);
    GInputStream* body = x->body;
    g_input_stream_read_bytes_async(body, kReadChunk, G_PRIORITY_DEFAULT, nullptr, onBodyRead,
                                    x.release());
    return;
  }
  // A zero-length chunk marks the end of the stream; the stream is released before dispatch.
  g_bytes_unref(chunk);
  g_object_unref(x->body);
  x->body = nullptr;
  dispatch(std::move(x));
}

}  // namespace

void answerIpcRequest(WebKitURISchemeRequest* request, const IpcEndpoint* endpoint) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // The token is checked before anything of the body is read or parsed.
  if (!host::ipcTokenMatches(header(headers, host::kIpcTokenHeader), endpoint->token)) {
    finish(request, host::encodeIpcRefusal(403, kForbiddenCode,
                                           "The call does not carry this window's token"));
    return;
  }
  // A declared length over the limit is refused before any reading. A missing or unparsable header
  // falls through to the running check in onBodyRead.
  if (auto length = declaredLength(headers); length && *length > endpoint->maxBodyBytes) {
    finish(request, tooLarge(endpoint->maxBodyBytes));
    return;
  }
  auto x = std::make_unique<Exchange>(request, endpoint, headers);
  x->body = webkit_uri_scheme_request_get_http_body(request);
  if (!x->body) {  // a POST without a body
    // Dispatched with an empty received body, the same as a body that ended immediately.
    dispatch(std::move(x));
    return;
  }
  GInputStream* body = x->body;
  g_input_stream_read_bytes_async(body, kReadChunk, G_PRIORITY_DEFAULT, nullptr, onBodyRead,
                                  x.release());
}

}  // namespace mirel::app
