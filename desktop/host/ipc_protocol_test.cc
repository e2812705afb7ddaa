/*
 * Checks the IPC wire format. It runs decodeIpcCall on both forms and on each kind of malformed
 * request, encodeIpcResult and encodeIpcRefusal on values, failures and bytes, and the two token
 * helpers. The malformed cases are table-driven and compare the exact Error code and message.
 */
#include "desktop/host/ipc_protocol.h"

#include <gtest/gtest.h>

#include <set>

#include "core/error.h"

namespace mirel::host {
namespace {

// Returns the first header with exactly that name, or an empty string when there is none; names
// compare case-sensitively here.
std::string headerOf(const IpcResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return {};
}

TEST(DecodeIpcCall, JsonForm) {
  Call call = decodeIpcCall(
      {"application/json", "", "", R"({"command":"app.info","args":{"a":[1,2]}})"}, "main");
  EXPECT_EQ(call.command, "app.info");
  EXPECT_EQ(call.args, nlohmann::json({{"a", {1, 2}}}));
  EXPECT_TRUE(call.bytes.empty());
  EXPECT_EQ(call.windowLabel, "main");
}

TEST(DecodeIpcCall, LoneSurrogatesFromThePageBecomeReplacementCharacters) {
  Call call = decodeIpcCall(
      {"application/json", "", "", R"({"command":"lang.segmentWords","args":{"text":"a\ud800b"}})"},
      "main");
  EXPECT_EQ(call.args["text"],
            "a\xEF\xBF\xBD"
            "b");
}

TEST(DecodeIpcCall, JsonFormWithoutArgsGetsAnEmptyObject) {
  // No args and null args both give an empty object.
  for (const char* body : {R"({"command":"x"})", R"({"command":"x","args":null})"}) {
    Call call = decodeIpcCall({"application/json", "", "", body});
    EXPECT_EQ(call.args, nlohmann::json::object()) << body;
  }
}

TEST(DecodeIpcCall, RawFormKeepsEveryByte) {
  std::string body;
  // All 256 byte values twice, so NULs and bytes above 127 must come through unchanged and in
  // place.
  for (int i = 0; i < 256; ++i) body.push_back(static_cast<char>(i));
  body += body;  // NULs and high bytes, twice
  // The percent-encoded header carries a two-byte UTF-8 character, which must survive decoding
  // into the object checked below.
  Call call = decodeIpcCall({"application/octet-stream", "plugin:http|fetch",
                             "%7B%22rid%22%3A7%2C%22s%22%3A%22%C3%A9%22%7D", body});
  EXPECT_EQ(call.command, "plugin:http|fetch");
  EXPECT_EQ(call.args, nlohmann::json({{"rid", 7}, {"s", "\u00e9"}}));
  ASSERT_EQ(call.bytes.size(), 512u);
  for (std::size_t i = 0; i < call.bytes.size(); ++i) {
    ASSERT_EQ(call.bytes[i], static_cast<std::uint8_t>(i & 255)) << i;
  }
}

TEST(DecodeIpcCall, RawFormWithParametersAndNoArgs) {
  // A content type with parameters is still raw, and empty args with an empty body give an empty
  // object and no bytes.
  Call call = decodeIpcCall({"application/octet-stream; charset=binary", "c", "", ""});
  EXPECT_EQ(call.command, "c");
  EXPECT_EQ(call.args, nlohmann::json::object());
  EXPECT_TRUE(call.bytes.empty());
}

// nestedObjects(2) is {"a":{"a":1}}, so depth counts the objects.
std::string nestedObjects(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
  return out + "1" + std::string(depth, '}');
}

TEST(DecodeIpcCall, MalformedCallsAreInvalidArgument) {
  struct Case {
    const char* name;
    IpcRequest request;
    const char* message;
  };
  // Both inputs are far past 512 levels and must fail with the depth message rather than any other
  // error.
  const std::string deepArgs = R"({"command":"x","args":)" + nestedObjects(100'000) + "}";
  const std::string deepArrays = R"({"command":"x","args":{"a":)" + std::string(300'000, '[') +
                                 std::string(300'000, ']') + "}}";
  // One level over the limit, in the header form, where the message names X-Mirel-Args instead of
  // the body.
  const std::string args513 = nestedObjects(513);
  // An empty content type is not raw, so an empty body is read as JSON and fails the object check,
  // the same as unparsable JSON.
  const Case cases[] = {
      {"args 100,000 objects deep",
       {"application/json", "", "", deepArgs},
       "The body nests deeper than 512 levels"},
      {"args 300,000 arrays deep",
       {"application/json", "", "", deepArrays},
       "The body nests deeper than 512 levels"},
      {"raw args 513 deep",
       {"application/octet-stream", "x", args513, "xy"},
       "X-Mirel-Args nests deeper than 512 levels"},
      {"not json", {"application/json", "", "", "{"}, "The body is not a JSON object"},
      {"empty body", {"", "", "", ""}, "The body is not a JSON object"},
      {"array body", {"application/json", "", "", "[1]"}, "The body is not a JSON object"},
      {"no command", {"application/json", "", "", R"({"args":{}})"}, "The call names no command"},
      {"command not text",
       {"application/json", "", "", R"({"command":3})"},
       "The call names no command"},
      {"empty command",
       {"application/json", "", "", R"({"command":""})"},
       "The call names no command"},
      {"args not object",
       {"application/json", "", "", R"({"command":"x","args":[1]})"},
       "The arguments are not a JSON object"},
      {"raw without command",
       {"application/octet-stream", "", "", "xy"},
       "The call names no command"},
      {"raw args not json",
       {"application/octet-stream", "x", "%7B", "xy"},
       "X-Mirel-Args is not valid JSON"},
      {"raw args not object",
       {"application/octet-stream", "x", "5", "xy"},
       "The arguments are not a JSON object"},
  };
  // Each case must throw, with kInvalidArgument and exactly the listed message.
  for (const Case& c : cases) {
    try {
      decodeIpcCall(c.request);
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kInvalidArgument) << c.name;
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(DecodeIpcCall, ArgumentsExactlyAtTheDepthLimitDecode) {
  // 512 levels is accepted, the boundary just below the 513-level case refused above.
  const std::string args = nestedObjects(512);
  Call call = decodeIpcCall({"application/octet-stream", "x", args, ""});
  EXPECT_EQ(call.args, nlohmann::json::parse(args));
}

TEST(EncodeIpcResult, ValueFailureAndBytes) {
  // A success gives JSON with ok and value, no X-Mirel-Result header, and no-store caching.
  IpcResponse value = encodeIpcResult(CallResult::success({{"n", 1}}));
  EXPECT_EQ(value.status, 200);
  EXPECT_EQ(value.contentType, "application/json");
  EXPECT_EQ(nlohmann::json::parse(value.body),
            nlohmann::json({{"ok", true}, {"value", {{"n", 1}}}}));
  EXPECT_EQ(headerOf(value, kIpcResultHeader), "");
  EXPECT_EQ(headerOf(value, "Cache-Control"), "no-store");

  IpcResponse failure = encodeIpcResult(CallResult::failure("not_found", "Command x not found"));
  EXPECT_EQ(failure.status, 200);
  EXPECT_EQ(
      nlohmann::json::parse(failure.body),
      nlohmann::json({{"ok", false}, {"code", "not_found"}, {"message", "Command x not found"}}));

  // Raw bytes go out verbatim, NUL and 0xff included, marked by X-Mirel-Result: bytes.
  IpcResponse bytes = encodeIpcResult(CallResult::raw({0, 255, 0, 10}));
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.contentType, "application/octet-stream");
  EXPECT_EQ(headerOf(bytes, kIpcResultHeader), "bytes");
  EXPECT_EQ(bytes.body, std::string("\0\xff\0\n", 4));

  // Empty bytes still take the raw form, not a JSON answer.
  IpcResponse empty = encodeIpcResult(CallResult::raw({}));
  EXPECT_EQ(headerOf(empty, kIpcResultHeader), "bytes");
  EXPECT_TRUE(empty.body.empty());
}

TEST(EncodeIpcResult, InvalidUtf8InAValueDoesNotThrow) {
  // The invalid byte 0xff becomes EF BF BD in the JSON text, instead of making encoding throw.
  IpcResponse r = encodeIpcResult(CallResult::success(std::string("a\xff")));
  EXPECT_EQ(nlohmann::json::parse(r.body)["value"], "a\xEF\xBF\xBD");
}

TEST(EncodeIpcRefusal, CarriesStatusCodeAndMessage) {
  IpcResponse r = encodeIpcRefusal(403, "forbidden", "No valid token");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(nlohmann::json::parse(r.body),
            nlohmann::json({{"ok", false}, {"code", "forbidden"}, {"message", "No valid token"}}));
}

TEST(IpcToken, MatchesOnlyTheSameNonEmptyToken) {
  const std::string token = newIpcToken();
  EXPECT_TRUE(ipcTokenMatches(token, token));
  // Shorter and longer tokens fail on length alone.
  EXPECT_FALSE(ipcTokenMatches(token.substr(1), token));
  EXPECT_FALSE(ipcTokenMatches(token + "0", token));
  std::string flipped = token;
  // Same length with one changed digit, so only the byte comparison can reject it.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  EXPECT_FALSE(ipcTokenMatches(flipped, token));
  // Two empty strings do not match, because an empty expected token matches nothing.
  EXPECT_FALSE(ipcTokenMatches("", ""));
  EXPECT_FALSE(ipcTokenMatches("", token));
}

TEST(IpcToken, IsFreshHex) {
  std::set<std::string> seen;
  // Eight tokens, each 64 lower-case hex digits, must all differ.
  for (int i = 0; i < 8; ++i) {
    const std::string token = newIpcToken();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace mirel::host
