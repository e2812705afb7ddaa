// The "applock.*" core commands: the app lock's PIN, kept by the core.
//
// The record lives under kRecordKey of the local settings, as the JSON text
// {"saltB64", "hashHex", "iterations"} (pin_hash.h). The page never sees it:
// it is kept from the page's settings snapshot and prefs.* commands, and the
// page asks these commands instead.
//
//   applock.isPinSet    {}     -> boolean
//   applock.setPin      {pin}  -> null     (pin: exactly kPinLength digits 0-9)
//   applock.verifyPin   {pin}  -> boolean
//   applock.disablePin  {pin}  -> boolean  (removes the record when pin matches)
//
// A record that is not a JSON object counts as no PIN; an object whose salt,
// hash or count is damaged is set but matches no PIN. verifyPin and
// disablePin answer false without a record.
#pragma once

#include <cstddef>

#include "core/command_registry.h"
#include "core/storage/local_settings.h"

namespace mirel::applock {

inline constexpr const char* kRecordKey = "mirel.applock.v1";
inline constexpr std::size_t kPinLength = 4;

// Keeps kRecordKey from the page. `settings` must outlive the registry's use
// of the commands.
void registerApplockCommands(CommandRegistry& registry, LocalSettings& settings);

}  // namespace mirel::applock
