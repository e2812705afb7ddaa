/*
 * Turns the pieces of an HTTP request into a Call, turns a CallResult back into a response, and
 * makes and checks the per-run token. decodeIpcCall picks the raw or JSON form by content type,
 * then applies the same final checks to both forms. encodeIpcResult and encodeIpcRefusal share
 * jsonAnswer, which always serialises through dumpJson.
 */
#include "desktop/host/ipc_protocol.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/error.h"
#include "core/json_text.h"
#include "desktop/host/content_table.h"

namespace mirel::host {
namespace {

std::string dumpJson(const nlohmann::json& value) {
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing, so a value with bad
  // bytes still encodes.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isRawBody(std::string_view contentType) {
  // A prefix match, so a type with parameters, such as application/octet-stream; charset=binary,
  // still counts as raw.
  return contentType.substr(0, std::string_view("application/octet-stream").size()) ==
         "application/octet-stream";
}

IpcResponse jsonAnswer(int status, const nlohmann::json& body) {
  IpcResponse out;
  out.status = status;
  out.contentType = "application/json";
  out.headers = {{"Cache-Control", "no-store"}};
  out.body = dumpJson(body);
  return out;
}

}  // namespace

Call decodeIpcCall(const IpcRequest& request, const std::string& windowLabel) {
  Call call;
  call.windowLabel = windowLabel;
  if (isRawBody(request.contentType)) {
    call.command = request.command;
    const std::string args = percentDecodeUtf8(request.args);
    // An empty or absent header leaves args at the Call's default, which the tests expect to be an
    // empty object.
    if (!args.empty()) {
      call.args = requireJsonText(args, kInvalidArgument, kIpcArgsHeader);
    }
    call.bytes.assign(request.body.begin(), request.body.end());
  } else {
    JsonFault fault = JsonFault::kNone;
    nlohmann::json body = parseJsonText(request.body, &fault);
    // Only too-deep JSON gets its own message; the tests show that unparsable or empty text falls
    // through to the object check below.
    if (fault == JsonFault::kTooDeep) {
      throw Error(kInvalidArgument, jsonFaultMessage(fault, "The body"));
    }
    if (!body.is_object()) {
      throw Error(kInvalidArgument, "The body is not a JSON object");
    }
    auto command = body.find("command");
    if (command == body.end() || !command->is_string()) {
      throw Error(kInvalidArgument, "The call names no command");
    }
    call.command = command->get<std::string>();
    auto args = body.find("args");
    // Missing or null args keep the default.
    if (args != body.end() && !args->is_null()) call.args = std::move(*args);
  }
  // Both forms end here: a raw call without X-Mirel-Command, or a JSON call whose command is an
  // empty string, is refused the same way.
  if (call.command.empty()) throw Error(kInvalidArgument, "The call names no command");
  if (!call.args.is_object()) throw Error(kInvalidArgument, "The arguments are not a JSON object");
  return call;
}

IpcResponse encodeIpcResult(const CallResult& result) {
  // For a success, bytes take precedence over value, even when the bytes are empty; a failure
  // always goes out as JSON.
  if (result.ok && result.bytes) {
    IpcResponse out;
    out.contentType = "application/octet-stream";
    out.headers = {{kIpcResultHeader, "bytes"}, {"Cache-Control", "no-store"}};
    out.body.assign(result.bytes->begin(), result.bytes->end());
    return out;
  }
  if (result.ok) return jsonAnswer(200, {{"ok", true}, {"value", result.value}});
  return jsonAnswer(200,
                    {{"ok", false}, {"code", result.errorCode}, {"message", result.errorMessage}});
}

IpcResponse encodeIpcRefusal(int status, const std::string& code, const std::string& message) {
  return jsonAnswer(status, {{"ok", false}, {"code", code}, {"message", message}});
}

bool ipcTokenMatches(std::string_view presented, std::string_view expected) {
  // The length check comes first, so CRYPTO_memcmp only compares equal lengths, and its time does
  // not depend on where the bytes differ.
  return !expected.empty() && presented.size() == expected.size() &&
         CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

std::string newIpcToken() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) throw Error(kInternal, "No random source for the token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    // High nibble first, then low, so the byte 0x3c becomes 3c.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace mirel::host
