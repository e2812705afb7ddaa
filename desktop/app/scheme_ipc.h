// The window's command endpoint: `POST mirel-app://localhost/__mirel/ipc`.
//
// The top frame's `__MIREL_IPC__` (see page_scripts.h) sends each call here
// with `fetch`, in the request forms of desktop/host/ipc_protocol.h, plus
// this run's token in the header X-Mirel-Token. Raw bytes travel raw both
// ways. A request without the token (any frame, which never gets the script)
// is refused with 403 {ok: false, code: "forbidden"} before its body is read;
// a body over the limit is 413 ("too_large"). Calls run as window "main".
//
// Everything here runs on the GTK main thread: the body is read with
// asynchronous stream reads, the call runs on a dispatcher worker, and its
// result is handed back to the main thread to answer the request.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

#include "desktop/host/dispatcher.h"

namespace mirel::app {

inline constexpr const char* kForbiddenCode = "forbidden";

struct IpcEndpoint {
  std::string token;                       // this run's secret; empty refuses every call
  host::Dispatcher* dispatcher = nullptr;  // null answers "not_available"
  std::size_t maxBodyBytes = std::size_t{64} << 20;
};

// Answers `request` (a POST to the endpoint's path). `endpoint` must outlive
// the main loop.
void answerIpcRequest(WebKitURISchemeRequest* request, const IpcEndpoint* endpoint);

}  // namespace mirel::app
