// The "prefs.*" commands: the page's reads and writes of the local key-value
// settings (LocalSettings, core/storage/local_settings.h).
//
//   prefs.getAll  {}            -> { key: text, … } without the keys kept from the page
//   prefs.set     {key, value}  -> null   (value must be a text)
//   prefs.remove  {key}         -> null
//
// prefs.set and prefs.remove refuse a key kept from the page with
// "invalid_argument".
#pragma once

#include "core/command_registry.h"
#include "core/storage/local_settings.h"

namespace mirel::prefs {

// `settings` must outlive the registry's use of the commands.
void registerPrefsCommands(CommandRegistry& registry, LocalSettings& settings);

}  // namespace mirel::prefs
