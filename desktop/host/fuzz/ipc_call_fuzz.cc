// libFuzzer target: decoding any bytes as a command call, as a JSON body and
// as the X-Mirel-Args header, never fails other than with mirel::Error, and
// what it lets through is no deeper than the JSON depth limit, so the
// dispatcher and the answer can copy, compare and print it (each recurses
// once per level).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_text.h"
#include "desktop/host/ipc_protocol.h"

namespace {

void decodeAndUse(const mirel::host::IpcRequest& request) {
  try {
    mirel::host::Call call = mirel::host::decodeIpcCall(request);
    if (mirel::jsonDepth(call.args) > mirel::kMaxJsonDepth) std::abort();
    const nlohmann::json copy = call.args;
    if (copy != call.args) std::abort();
    mirel::host::encodeIpcResult(mirel::host::CallResult::success(copy));
  } catch (const mirel::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  decodeAndUse({"application/json", "", "", text});
  decodeAndUse({"application/octet-stream", "fuzz.call", std::string(text), ""});
  return 0;
}
