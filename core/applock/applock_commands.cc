/*
 * Registers four app-lock commands that keep a PIN record as JSON text under kRecordKey in the
 * local settings. applock.setPin hashes a validated PIN with hashPin and stores the salt, hash and
 * iteration count. applock.verifyPin and applock.disablePin read the record back, check its fields
 * and pass it to verifyPin, while applock.isPinSet only checks that an object is stored. Each
 * handler captures settings by reference, so settings must outlive any use of these handlers.
 */
#include "core/applock/applock_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/applock/pin_hash.h"
#include "core/error.h"

namespace mirel::applock {
namespace {

using nlohmann::json;

// Large enough for any count a record will carry, small enough that a
// damaged record cannot stall the interface for minutes.
constexpr std::int64_t kMaxIterations = 10'000'000;

// The stored record parsed as JSON; nothing when absent or not an object.
std::optional<json> storedRecord(LocalSettings& settings) {
  const std::optional<std::string> text = settings.get(kRecordKey);
  if (!text) return std::nullopt;
  // Parsing without exceptions yields a discarded value on bad text, which fails the object test
  // below, so a damaged record reads as no record.
  json value = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::optional<PinRecord> recordFromJson(const json& value) {
  auto salt = value.find("saltB64");
  auto hash = value.find("hashHex");
  auto iterations = value.find("iterations");
  if (salt == value.end() || !salt->is_string() || hash == value.end() || !hash->is_string() ||
      iterations == value.end() || !iterations->is_number_integer()) {
    return std::nullopt;
  }
  const auto n = iterations->get<std::int64_t>();
  // A count outside 1..10,000,000 makes the record unusable, so matching fails rather than hashing
  // for an unbounded time.
  if (n < 1 || n > kMaxIterations) return std::nullopt;
  return PinRecord{salt->get<std::string>(), hash->get<std::string>(), static_cast<int>(n)};
}

bool matchesStored(LocalSettings& settings, const std::string& pin) {
  const std::optional<json> stored = storedRecord(settings);
  if (!stored) return false;
  const std::optional<PinRecord> record = recordFromJson(*stored);
  // False when no record is stored, when a field is missing or mistyped, or when the PIN does not
  // match.
  return record && verifyPin(pin, *record);
}

const std::string& newPinArg(const json& args) {
  const std::string& pin = requireString(args, "pin");
  // The PIN must be exactly kPinLength characters, each an ASCII digit; a letter anywhere or one
  // digit too many throws kInvalidArgument.
  bool digits = pin.size() == kPinLength;
  for (char c : pin) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    throw Error(kInvalidArgument,
                "argument 'pin' must be " + std::to_string(kPinLength) + " digits");
  }
  // The reference points into args, so it is valid only while args is.
  return pin;
}

}  // namespace

void registerApplockCommands(CommandRegistry& r, LocalSettings& settings) {
  // Called before any command is added.
  settings.keepFromPage(kRecordKey);

  r.add("applock.isPinSet", Audience::kInterface | Audience::kCommandLine,
        "Whether an app-lock PIN is set", {}, [&settings](const CommandInput&) {
          // True for any stored JSON object, even one whose fields recordFromJson would reject.
          return CommandOutput::of(storedRecord(settings).has_value());
        });

  r.add("applock.setPin", Audience::kInterface | Audience::kCommandLine,
        "Sets the app-lock PIN (a new salt each time)", {{"pin", ArgKind::kString}},
        [&settings](const CommandInput& in) {
          const PinRecord record = hashPin(newPinArg(in.args));
          // Fields in the order the interface has always written them.
          const nlohmann::ordered_json text = {{"saltB64", record.saltB64},
                                               {"hashHex", record.hashHex},
                                               {"iterations", record.iterations}};
          // Overwrites any earlier record.
          settings.set(kRecordKey, text.dump());
          return CommandOutput::of(nullptr);
        });

  r.add("applock.verifyPin", Audience::kInterface | Audience::kCommandLine,
        "Whether a PIN matches the app-lock PIN", {{"pin", ArgKind::kString}},
        [&settings](const CommandInput& in) {
          return CommandOutput::of(matchesStored(settings, requireString(in.args, "pin")));
        });

  r.add("applock.disablePin", Audience::kInterface | Audience::kCommandLine,
        "Removes the app-lock PIN when the given PIN matches it", {{"pin", ArgKind::kString}},
        [&settings](const CommandInput& in) {
          // A mismatch leaves the record in place and answers false.
          if (!matchesStored(settings, requireString(in.args, "pin"))) {
            return CommandOutput::of(false);
          }
          settings.remove(kRecordKey);
          return CommandOutput::of(true);
        });
}

}  // namespace mirel::applock
