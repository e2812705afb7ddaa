#include "core/applock/applock_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/applock/pin_hash.h"
#include "core/command_test_support.h"
#include "core/error.h"

namespace mirel::applock {
namespace {

using nlohmann::json;

// hashlib.pbkdf2_hmac('sha256', b'1234', b'0123456789abcdef', 100000).hex()
constexpr const char* kSalt = "MDEyMzQ1Njc4OWFiY2RlZg==";
constexpr const char* kHash1234 =
    "63ae45d12dbcbbb1bac0978fb98ff5e8266e04fc3d5b000c019d56279e7a146f";

class ApplockCommands : public CommandsTest {
 protected:
  ApplockCommands() { registerApplockCommands(registry_); }
};

TEST_F(ApplockCommands, HashPinMatchesKnownVector) {
  EXPECT_EQ(run("applock.hashPin", {{"pin", "1234"}, {"saltB64", kSalt}}),
            json({{"saltB64", kSalt}, {"hashHex", kHash1234}, {"iterations", 100000}}));
}

TEST_F(ApplockCommands, HashPinHashesUtf8AndHonoursIterations) {
  // hashlib.pbkdf2_hmac('sha256', '١٢٣٤'.encode(), b'0123456789abcdef', 1000).hex()
  const json r =
      run("applock.hashPin", {{"pin", "١٢٣٤"}, {"saltB64", kSalt}, {"iterations", 1000}});
  EXPECT_EQ(r["hashHex"], "de358e98ffb9977f3e7a1178529888d983a15df8001c517fc28ecd3778ae1979");
  EXPECT_EQ(r["iterations"], 1000);
}

TEST_F(ApplockCommands, HashPinDrawsANewSaltEachTime) {
  const json a = run("applock.hashPin", {{"pin", "1234"}});
  const json b = run("applock.hashPin", {{"pin", "1234"}});
  ASSERT_EQ(decodeBase64(a["saltB64"].get<std::string>()).value().size(), kSaltBytes);
  EXPECT_NE(a["saltB64"], b["saltB64"]);
  EXPECT_NE(a["hashHex"], b["hashHex"]);
  EXPECT_EQ(a["hashHex"].get<std::string>().size(), 64u);
  EXPECT_TRUE(run("applock.verifyPin", {{"pin", "1234"}, {"record", a}}).get<bool>());
  EXPECT_FALSE(run("applock.verifyPin", {{"pin", "1235"}, {"record", a}}).get<bool>());
}

TEST_F(ApplockCommands, HashPinRejectsBadArguments) {
  EXPECT_EQ(errorCode("applock.hashPin", json::object()), kInvalidArgument);
  EXPECT_EQ(errorCode("applock.hashPin", {{"pin", 1234}}), kInvalidArgument);
  EXPECT_EQ(errorCode("applock.hashPin", {{"pin", "1234"}, {"saltB64", "not base64!"}}),
            kInvalidArgument);
  EXPECT_EQ(errorCode("applock.hashPin", {{"pin", "1234"}, {"iterations", 0}}), kInvalidArgument);
}

TEST_F(ApplockCommands, VerifyPinAgainstRecords) {
  const json good = {{"saltB64", kSalt}, {"hashHex", kHash1234}, {"iterations", 100000}};
  struct Case {
    const char* name;
    json args;
    bool expected;
  };
  const Case cases[] = {
      {"correct", {{"pin", "1234"}, {"record", good}}, true},
      {"wrong pin", {{"pin", "4321"}, {"record", good}}, false},
      {"no record", {{"pin", "1234"}}, false},
      {"null record", {{"pin", "1234"}, {"record", nullptr}}, false},
      {"record is text", {{"pin", "1234"}, {"record", "{not json"}}, false},
      {"missing hash",
       {{"pin", "1234"}, {"record", {{"saltB64", kSalt}, {"iterations", 100000}}}},
       false},
      {"missing salt",
       {{"pin", "1234"}, {"record", {{"hashHex", kHash1234}, {"iterations", 100000}}}},
       false},
      {"missing iterations",
       {{"pin", "1234"}, {"record", {{"saltB64", kSalt}, {"hashHex", kHash1234}}}},
       false},
      {"iterations as text",
       {{"pin", "1234"},
        {"record", {{"saltB64", kSalt}, {"hashHex", kHash1234}, {"iterations", "100000"}}}},
       false},
      {"zero iterations",
       {{"pin", "1234"},
        {"record", {{"saltB64", kSalt}, {"hashHex", kHash1234}, {"iterations", 0}}}},
       false},
      {"salt not base64",
       {{"pin", "1234"},
        {"record", {{"saltB64", "%%%%"}, {"hashHex", kHash1234}, {"iterations", 100000}}}},
       false},
      {"upper-case hash",
       {{"pin", "1234"},
        {"record",
         {{"saltB64", kSalt},
          {"hashHex", "63AE45D12DBCBBB1BAC0978FB98FF5E8266E04FC3D5B000C019D56279E7A146F"},
          {"iterations", 100000}}}},
       false},
      {"truncated hash",
       {{"pin", "1234"},
        {"record",
         {{"saltB64", kSalt}, {"hashHex", std::string(kHash1234, 63)}, {"iterations", 100000}}}},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("applock.verifyPin", c.args).get<bool>(), c.expected) << c.name;
  }
  EXPECT_EQ(errorCode("applock.verifyPin", {{"record", good}}), kInvalidArgument);
}

TEST(PinHash, ConstantTimeComparison) {
  EXPECT_TRUE(equalInConstantTime("abcd", "abcd"));
  EXPECT_FALSE(equalInConstantTime("abcd", "abce"));
  EXPECT_FALSE(equalInConstantTime("abcd", "xbcd"));
  EXPECT_FALSE(equalInConstantTime("abcd", "abcde"));
  EXPECT_TRUE(equalInConstantTime("", ""));
}

TEST(PinHash, Base64RoundTrip) {
  for (const std::string& bytes :
       std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)).value(), bytes);
  }
  EXPECT_EQ(encodeBase64("0123456789abcdef"), kSalt);
  EXPECT_FALSE(decodeBase64("abc").has_value());
  EXPECT_FALSE(decodeBase64("a=bc").has_value());
  EXPECT_FALSE(decodeBase64("ab c").has_value());
}

}  // namespace
}  // namespace mirel::applock
