/*
 * Registers three commands over one LocalSettings captured by reference. Both writes go through
 * pageKey first, so a key kept from the page is refused before anything is stored. The read is
 * offered only to command-line and test callers, not to the interface.
 */
#include "core/prefs/prefs_commands.h"

#include <string>

#include "core/error.h"

namespace mirel::prefs {
namespace {

// The "key" argument of a page's write, refused when the key is kept from it.
const std::string& pageKey(const LocalSettings& settings, const nlohmann::json& args) {
  const std::string& key = requireString(args, "key");
  // The check runs before the value is read, so for a kept key the refusal wins even when the
  // value is missing or is not a text.
  if (settings.keptFromPage(key)) {
    throw Error(kInvalidArgument, "the key '" + key + "' is not the page's to change");
  }
  return key;
}

}  // namespace

void registerPrefsCommands(CommandRegistry& registry, LocalSettings& settings) {
  registry.add("prefs.getAll", Audience::kCommandLine | Audience::kTest,
               "Every local key-value setting as {key: text}", {},
               [&settings](const CommandInput&) {
                 return CommandOutput::of(localSettingsSnapshot(settings));
               });
  registry.add("prefs.set", Audience::kInterface | Audience::kCommandLine,
               "Stores a text value under a key",
               {{"key", ArgKind::kString}, {"value", ArgKind::kString}},
               [&settings](const CommandInput& in) {
                 const std::string& key = pageKey(settings, in.args);
                 settings.set(key, requireString(in.args, "value"));
                 return CommandOutput::of(nullptr);
               });
  registry.add("prefs.remove", Audience::kInterface | Audience::kCommandLine, "Removes a key",
               {{"key", ArgKind::kString}}, [&settings](const CommandInput& in) {
                 settings.remove(pageKey(settings, in.args));
                 return CommandOutput::of(nullptr);
               });
}

}  // namespace mirel::prefs
