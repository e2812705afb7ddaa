// One-time moves of settings that older versions kept under separate keys
// of the local key-value settings storage into the settings record.
//
// Both moves are pure plans over a snapshot of those keys: the caller reads
// the keys and the flag, applies `changes` with the store's update, sets the
// flag, and only then removes `removeKeys`, so that a failure before the flag
// leaves the older keys for the next attempt.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/modules.h"
#include "core/settings/system_settings.h"

namespace mirel::settings {

// Key → text of the local key-value settings storage; absent keys are absent.
using KeyValueSnapshot = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view LEGACY_MODULES_KEY = "mirel.modules.v1";
inline constexpr std::string_view kLegacyModulesFlag = "legacyModules";
inline constexpr std::string_view kLegacyScatteredFlag = "legacyScattered";

// The eight older keys of the scattered move, in this order.
inline constexpr std::array<std::string_view, 8> LEGACY_SCATTERED_KEYS = {
    "mirel:examples",
    "mirel:passive-capture",
    "mirel.srs.v1",
    "mirel.srs.sched.v1",
    "mirel.learning-languages.v1",
    "mirel:locale",
    "mirel:tts",
    "mirel:translation"};

struct LegacyMove {
  bool run = false;                                   // false: the flag was set, nothing to do
  nlohmann::json changes = nlohmann::json::object();  // for update(); may be empty
  std::optional<std::string> setFlag;                 // set after `changes` are stored
  std::vector<std::string> removeKeys;                // removed after the flag is set
};

// ensureScatteredMigrated: for each older key present whose target field in
// `record` still equals the base default (compared as JSON), the converted
// value. Text that is not valid JSON counts as missing inside its conversion.
LegacyMove planScatteredMove(const KeyValueSnapshot& keys, bool flagSet,
                             const nlohmann::json& record, std::int64_t now,
                             const SettingsSlots& slots = defaultSettingsSlots());

// "mirel.modules.v1": a JSON record with a list `enabledModules` (text
// entries kept) and an optional text `workspaceProfile` ("custom" when not a
// text); anything else counts as absent.
std::optional<ModuleSettings> parseLegacyModules(std::string_view text);

// When the older modules key is present and the flag not yet set: the
// modules as `changes` ({ modules }), the flag, and the key to remove.
// Otherwise nothing to run (the stored record's modules stand).
LegacyMove planLegacyModulesMove(const KeyValueSnapshot& keys, bool flagSet);

}  // namespace mirel::settings
