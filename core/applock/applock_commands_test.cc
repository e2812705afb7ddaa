/*
 * Tests the app-lock commands and the PIN hashing beneath them. The fixture registers both the
 * applock and the prefs commands on one LocalSettings in a temporary directory. A test can
 * therefore write a record straight into the settings and then ask through the commands, or the
 * other way round. Known-vector tests tie the derivation to reference values. A table test walks
 * damaged records through isPinSet and verifyPin. A fixture test checks that neither the settings
 * snapshot nor the prefs.* commands reach the record.
 */
#include "core/applock/applock_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/applock/pin_hash.h"
#include "core/command_test_support.h"
#include "core/error.h"
#include "core/prefs/prefs_commands.h"
#include "core/storage/test_util.h"

namespace mirel::applock {
namespace {

using nlohmann::json;

// hashlib.pbkdf2_hmac('sha256', b'1234', b'0123456789abcdef', 100000).hex()
constexpr const char* kSalt = "MDEyMzQ1Njc4OWFiY2RlZg==";
// The derivation of PIN 1234 with kSalt and 100000 iterations, as the comment above gives it.
// storedRecord1234 and MatchesKnownVectors both rely on hashPin producing exactly this text.
constexpr const char* kHash1234 =
    "63ae45d12dbcbbb1bac0978fb98ff5e8266e04fc3d5b000c019d56279e7a146f";

// A record for PIN 1234 as the interface has always stored it (JSON.stringify).
std::string storedRecord1234() {
  // Built by joining text rather than through nlohmann::json, so the field order and spacing stay
  // fixed. The tests then read a record that the commands did not write themselves.
  return std::string(R"({"saltB64":")") + kSalt + R"(","hashHex":")" + kHash1234 +
         R"(","iterations":100000})";
}

class ApplockCommands : public CommandsTest {
 protected:
  // dir_ is declared before settings_, so the temporary directory exists when settings_ is built
  // from its path.
  ApplockCommands() : settings_(dir_.path()) {
    registerApplockCommands(registry_, settings_);
    // The prefs commands are registered too, so ThePageNeverReadsOrWritesTheRecord can check that
    // prefs.getAll, prefs.set and prefs.remove cannot reach kRecordKey.
    prefs::registerPrefsCommands(registry_, settings_);
  }

  // get<bool> throws if the command answers with anything but a boolean, so a wrong result type
  // fails the test as well as a wrong value.
  bool verify(const std::string& pin) {
    return run("applock.verifyPin", {{"pin", pin}}).get<bool>();
  }
  bool isSet() { return run("applock.isPinSet", json::object()).get<bool>(); }

  testing::TempDir dir_;
  LocalSettings settings_;
};

// With an explicit salt, hashPin is deterministic, so its output can be compared with reference
// values. The second vector uses non-ASCII digits, showing that the derivation hashes the UTF-8
// bytes of any text, although setPin refuses such a PIN.
TEST(PinHash, MatchesKnownVectors) {
  const PinRecord r = hashPin("1234", kSalt);
  EXPECT_EQ(r.saltB64, kSalt);
  EXPECT_EQ(r.hashHex, kHash1234);
  EXPECT_EQ(r.iterations, 100000);
  // hashlib.pbkdf2_hmac('sha256', '١٢٣٤'.encode(), b'0123456789abcdef', 1000).hex()
  EXPECT_EQ(hashPin("١٢٣٤", kSalt, 1000).hashHex,
            "de358e98ffb9977f3e7a1178529888d983a15df8001c517fc28ecd3778ae1979");
  // "not base64!" has 11 characters, which is not a multiple of 4, so decodeBase64 refuses it and
  // hashPin throws Error. A count of 0 is refused by the iterations check before any salt is read.
  EXPECT_THROW(hashPin("1234", std::string_view("not base64!")), Error);
  EXPECT_THROW(hashPin("1234", kSalt, 0), Error);
}

// Two setPin calls with the same PIN give different records, because hashPin draws a new random
// salt whenever no saltB64 is passed.
TEST_F(ApplockCommands, SetPinStoresTheRecordWithANewSaltEachTime) {
  EXPECT_FALSE(isSet());
  EXPECT_TRUE(run("applock.setPin", {{"pin", "1234"}}).is_null());
  const json first = json::parse(settings_.get(kRecordKey).value());
  EXPECT_TRUE(isSet());
  EXPECT_TRUE(verify("1234"));
  EXPECT_FALSE(verify("1235"));

  run("applock.setPin", {{"pin", "1234"}});
  const json second = json::parse(settings_.get(kRecordKey).value());
  for (const json& record : {first, second}) {
    // The salt must decode to kSaltBytes (16) raw bytes, and the hash must be 64 characters: 32
    // bytes of SHA-256 at two hex digits each.
    ASSERT_EQ(decodeBase64(record["saltB64"].get<std::string>()).value().size(), kSaltBytes);
    EXPECT_EQ(record["hashHex"].get<std::string>().size(), 64u);
    EXPECT_EQ(record["iterations"], 100000);
  }
  EXPECT_NE(first["saltB64"], second["saltB64"]);
  EXPECT_NE(first["hashHex"], second["hashHex"]);
  // The fields keep the order the interface wrote them in.
  EXPECT_EQ(settings_.get(kRecordKey)->rfind(R"({"saltB64":")", 0), 0u);
}

// Each value breaks the rule of exactly four ASCII digits: too short, too long, a letter,
// non-ASCII digits, empty, a number instead of a string, and null. A missing pin is refused too,
// and none of the refusals leaves a record behind.
TEST_F(ApplockCommands, SetPinTakesOnlyFourDigits) {
  for (const json& pin : std::vector<json>{"123", "12345", "12a4", "١٢٣٤", "", 1234, nullptr}) {
    EXPECT_EQ(errorCode("applock.setPin", {{"pin", pin}}), kInvalidArgument) << pin;
  }
  EXPECT_EQ(errorCode("applock.setPin", json::object()), kInvalidArgument);
  EXPECT_FALSE(settings_.get(kRecordKey).has_value());
}

// stored set to nullopt removes the key. set is the expected isPinSet answer and matches the
// expected verifyPin answer. Text that is not a JSON object counts as no PIN; an object with a
// damaged field counts as set but matches nothing.
TEST_F(ApplockCommands, VerifiesAgainstTheStoredRecord) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    const char* pin;
    bool set;
    bool matches;
  };
  const std::string good = storedRecord1234();
  // with wraps field text in braces. salt and hash are reusable field fragments, so each case can
  // drop or spoil one field at a time.
  const auto with = [](const std::string& fields) { return "{" + fields + "}"; };
  const std::string salt = std::string(R"("saltB64":")") + kSalt + "\"";
  const std::string hash = std::string(R"("hashHex":")") + kHash1234 + "\"";
  const Case cases[] = {
      {"stored by the interface, right pin", good, "1234", true, true},
      {"stored by the interface, wrong pin", good, "4321", true, false},
      {"no record", std::nullopt, "1234", false, false},
      {"not json", "{not json", "1234", false, false},
      {"json null", "null", "1234", false, false},
      {"json array", "[1]", "1234", false, false},
      {"json text", "\"text\"", "1234", false, false},
      {"missing hash", with(salt + R"(,"iterations":100000)"), "1234", true, false},
      {"missing salt", with(hash + R"(,"iterations":100000)"), "1234", true, false},
      {"missing iterations", with(salt + "," + hash), "1234", true, false},
      {"iterations as text", with(salt + "," + hash + R"(,"iterations":"100000")"), "1234", true,
       false},
      {"zero iterations", with(salt + "," + hash + R"(,"iterations":0)"), "1234", true, false},
      {"salt not base64", with(R"("saltB64":"%%%%",)" + hash + R"(,"iterations":100000)"), "1234",
       true, false},
      {"truncated hash",
       with(salt + R"(,"hashHex":")" + std::string(kHash1234, 63) + R"(","iterations":100000)"),
       "1234", true, false},
  };
  // All cases share one settings store, so each case first writes or removes the key. SCOPED_TRACE
  // adds the case name to any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) {
      settings_.set(kRecordKey, *c.stored);
    } else {
      settings_.remove(kRecordKey);
    }
    EXPECT_EQ(isSet(), c.set);
    EXPECT_EQ(verify(c.pin), c.matches);
  }
  // A missing pin argument is a caller error raised as kInvalidArgument, not an answer of false.
  EXPECT_EQ(errorCode("applock.verifyPin", json::object()), kInvalidArgument);
}

// A wrong PIN leaves the record in place. The right PIN removes the key entirely rather than
// blanking it. Once the record is gone, a repeat answers false.
TEST_F(ApplockCommands, DisablePinNeedsTheCurrentPin) {
  settings_.set(kRecordKey, storedRecord1234());
  EXPECT_FALSE(run("applock.disablePin", {{"pin", "0000"}}).get<bool>());
  EXPECT_TRUE(isSet());
  EXPECT_TRUE(run("applock.disablePin", {{"pin", "1234"}}).get<bool>());
  EXPECT_FALSE(isSet());
  EXPECT_FALSE(settings_.get(kRecordKey).has_value());
  EXPECT_FALSE(run("applock.disablePin", {{"pin", "1234"}}).get<bool>());
}

// The theme is written directly. After setPin, both the snapshot and prefs.getAll show only the
// theme, and prefs.set and prefs.remove on the record key are refused. The record is unchanged
// afterwards and still verifies 2580.
TEST_F(ApplockCommands, ThePageNeverReadsOrWritesTheRecord) {
  settings_.set("mirel.theme", "\"dark\"");
  run("applock.setPin", {{"pin", "2580"}});
  const std::string record = settings_.get(kRecordKey).value();

  const json onlyTheTheme = {{"mirel.theme", "\"dark\""}};
  EXPECT_EQ(localSettingsSnapshot(settings_), onlyTheTheme);
  EXPECT_EQ(run("prefs.getAll", json::object()), onlyTheTheme);
  EXPECT_EQ(errorCode("prefs.set", {{"key", kRecordKey}, {"value", storedRecord1234()}}),
            kInvalidArgument);
  EXPECT_EQ(errorCode("prefs.remove", {{"key", kRecordKey}}), kInvalidArgument);
  EXPECT_EQ(settings_.get(kRecordKey), record);
  EXPECT_TRUE(verify("2580"));
}

// A difference at the first or at the last byte is caught alike, because every byte is folded in.
// A length mismatch answers false at once, and two empty texts are equal.
TEST(PinHash, ConstantTimeComparison) {
  EXPECT_TRUE(equalInConstantTime("abcd", "abcd"));
  EXPECT_FALSE(equalInConstantTime("abcd", "abce"));
  EXPECT_FALSE(equalInConstantTime("abcd", "xbcd"));
  EXPECT_FALSE(equalInConstantTime("abcd", "abcde"));
  EXPECT_TRUE(equalInConstantTime("", ""));
}

// The inputs cover lengths 0 to 4, so every remainder modulo 3 appears, plus bytes 0 and 0xff. The
// refused texts break, in order, the length rule, the rule that '=' may stand only at the end, and
// the alphabet.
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
