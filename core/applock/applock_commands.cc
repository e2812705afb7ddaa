#include "core/applock/applock_commands.h"

#include <limits>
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

int iterationsArg(const json& args) {
  auto it = args.find("iterations");
  if (it == args.end() || it->is_null()) return kPinIterations;
  const std::int64_t n = requireInteger(args, "iterations");
  if (n < 1 || n > kMaxIterations) {
    throw Error(kInvalidArgument, "argument 'iterations' is out of range");
  }
  return static_cast<int>(n);
}

std::optional<PinRecord> recordFromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto salt = value.find("saltB64");
  auto hash = value.find("hashHex");
  auto iterations = value.find("iterations");
  if (salt == value.end() || !salt->is_string() || hash == value.end() || !hash->is_string() ||
      iterations == value.end() || !iterations->is_number_integer()) {
    return std::nullopt;
  }
  const auto n = iterations->get<std::int64_t>();
  if (n < 1 || n > kMaxIterations) return std::nullopt;
  return PinRecord{salt->get<std::string>(), hash->get<std::string>(), static_cast<int>(n)};
}

}  // namespace

void registerApplockCommands(CommandRegistry& r) {
  r.add("applock.hashPin", "Derives the app-lock record of a PIN", [](const CommandInput& in) {
    const std::string& pin = requireString(in.args, "pin");
    const std::optional<std::string> salt = optionalString(in.args, "saltB64");
    const PinRecord record = salt ? hashPin(pin, *salt, iterationsArg(in.args))
                                  : hashPin(pin, std::nullopt, iterationsArg(in.args));
    return CommandOutput::of({{"saltB64", record.saltB64},
                              {"hashHex", record.hashHex},
                              {"iterations", record.iterations}});
  });

  r.add("applock.verifyPin", "Whether a PIN matches an app-lock record",
        [](const CommandInput& in) {
          const std::string& pin = requireString(in.args, "pin");
          auto it = in.args.find("record");
          const std::optional<PinRecord> record =
              it == in.args.end() ? std::nullopt : recordFromJson(*it);
          return CommandOutput::of(record ? verifyPin(pin, *record) : false);
        });
}

}  // namespace mirel::applock
