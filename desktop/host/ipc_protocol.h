// The wire form of a command call over HTTP: `POST /__mirel/ipc`.
//
// One protocol for both transports that carry calls as HTTP requests: the
// loopback server and the desktop window's own scheme (mirel-app://).
//
// A call is either
//   - a JSON body {command, args}, or
//   - a raw body (Content-Type application/octet-stream) that becomes the
//     call's bytes, with the headers X-Mirel-Command (the name) and
//     X-Mirel-Args (percent-encoded JSON object, optional).
// The answer is always HTTP 200 for a call that ran:
//   - {ok: true, value} or {ok: false, code, message} as application/json, or
//   - the raw result bytes as application/octet-stream with
//     `X-Mirel-Result: bytes`.
// A call that cannot be decoded is 400 with {ok: false, code, message}; the
// other refusals (403, 413) use the same body.
//
// Nothing here knows about sockets, GTK or threads; callers bring the
// request's pieces and send the response's pieces.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/host/dispatcher.h"

namespace mirel::host {

inline constexpr const char* kIpcPath = "/__mirel/ipc";
inline constexpr const char* kIpcTokenHeader = "X-Mirel-Token";
inline constexpr const char* kIpcCommandHeader = "X-Mirel-Command";
inline constexpr const char* kIpcArgsHeader = "X-Mirel-Args";
inline constexpr const char* kIpcResultHeader = "X-Mirel-Result";

// The parts of a POST /__mirel/ipc request that carry the call. Absent
// headers are empty strings.
struct IpcRequest {
  std::string contentType;
  std::string command;  // X-Mirel-Command
  std::string args;     // X-Mirel-Args, still percent-encoded
  std::string_view body;
};

// The call in `request`, for window `windowLabel`. Throws
// Error(kInvalidArgument) with a message for the caller when the request is
// not a well-formed call (no command, arguments not a JSON object, JSON
// nested deeper than kMaxJsonDepth, …).
Call decodeIpcCall(const IpcRequest& request, const std::string& windowLabel = "main");

struct IpcResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string body;
};

// The answer to a call that ran.
IpcResponse encodeIpcResult(const CallResult& result);

// A refusal before any call ran: {ok: false, code, message} with `status`.
IpcResponse encodeIpcRefusal(int status, const std::string& code, const std::string& message);

// Compares a presented token with the expected one in constant time; an
// empty expected token matches nothing.
bool ipcTokenMatches(std::string_view presented, std::string_view expected);

// A fresh per-run token: 32 random bytes as 64 lower-case hex digits.
// Throws Error(kInternal) when the system has no randomness to give.
std::string newIpcToken();

}  // namespace mirel::host
