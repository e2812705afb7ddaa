// The "applock.*" core commands: the PIN derivation behind the app lock.
// The interface keeps the record itself (key "mirel.applock.v1" of the local
// settings); these commands only derive and compare.
//
//   applock.hashPin    {pin, saltB64?, iterations?}  -> {saltB64, hashHex, iterations}
//   applock.verifyPin  {pin, record}                  -> boolean
//
// hashPin draws a new 16-byte salt when none is given; iterations default to
// 100,000. verifyPin answers false for a missing or damaged record (any field
// absent or of the wrong type, a salt that is not Base64, a count below 1).
#pragma once

#include "core/command_registry.h"

namespace mirel::applock {

void registerApplockCommands(CommandRegistry& registry);

}  // namespace mirel::applock
