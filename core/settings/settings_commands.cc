/*
 * Registers the "settings.*" commands in two groups. registerStoreCommands binds commands to a
 * SystemSettingsStore held by reference, so they read and write stored state.
 * registerSettingsCommands then wraps pure functions from the module, learning-language, stats,
 * home and legacy-key code through a local add helper that hands each command the parsed args and
 * one shared SettingsSlots. The small helpers at the top turn missing optional arguments into
 * fixed fallbacks: the current time, false, or an empty object. Every handler returns its JSON
 * through CommandOutput::of.
 */
#include "core/settings/settings_commands.h"

#include <chrono>
#include <memory>

#include "core/error.h"
#include "core/settings/home_settings.h"
#include "core/settings/learning_languages.h"
#include "core/settings/legacy_keys.h"
#include "core/settings/modules.h"
#include "core/settings/stats_settings.h"

namespace mirel::settings {
namespace {

using nlohmann::json;

// An integer "now" argument wins, so a caller can pin the time (42 becomes a startedAt of 42).
// Otherwise the result is wall-clock milliseconds since the Unix epoch.
std::int64_t nowArg(const json& args) {
  if (auto now = optionalInteger(args, "now")) return *now;
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A missing flag reads as false. For settings.setModuleEnabled this means that omitting "on"
// switches the module off.
bool boolArg(const json& args, const char* field) {
  return optionalBool(args, field).value_or(false);
}

// Returns a copy of the object, or an empty object when the field is missing, so callers never
// handle a null.
json objectArg(const json& args, const char* field) {
  const json* value = optionalObject(args, field);
  return value ? *value : json::object();
}

// The texts of a list; other items are skipped as the stored lists always were.
std::vector<std::string> textListArg(const json& args, const char* field) {
  std::vector<std::string> out;
  // requireArray rejects a field that is not a list; {"modules": "reading"} is an invalid
  // argument. Non-text items are then skipped, so ["reading", 2] gives {"reading"}.
  for (const json& item : requireArray(args, field)) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

KeyValueSnapshot keysArg(const json& args) {
  KeyValueSnapshot keys;
  const json given = objectArg(args, "keys");
  // Only text values are kept. A missing "keys" gives an empty snapshot, which plans for a state
  // where none of the older keys are present.
  for (const auto& [key, v] : given.items()) {
    if (v.is_string()) keys.emplace(key, v.get<std::string>());
  }
  return keys;
}

// setFlag becomes JSON null when the move sets no flag. With no older modules key,
// planLegacyModulesMove yields setFlag null.
json moveJson(const LegacyMove& move) {
  return {{"run", move.run},
          {"changes", move.changes},
          {"setFlag", move.setFlag ? json(*move.setFlag) : json()},
          {"removeKeys", move.removeKeys}};
}

// Accepts any range whose items convert to string_view. An empty range gives [] rather than null.
json stringViews(auto const& list) {
  json out = json::array();
  for (std::string_view s : list) out.push_back(s);
  return out;
}

// Gathers the shared tables into one object for callers that cannot read the headers: modules,
// profiles, orders, the never-synced set and option lists.
json constantsJson() {
  json modules = json::array();
  // Every module is listed, including those without a switch (empty label, position 0), giving all
  // 16.
  for (const ModuleInfo& m : ALL_MODULES) {
    modules.push_back({{"id", m.id},
                       {"label", m.label},
                       {"onByDefault", m.onByDefault},
                       {"switchPosition", m.switchPosition}});
  }
  json profiles = json::array();
  for (const ProfileInfo& p : workspaceProfiles()) {
    // Profile modules come from modulesForProfile, not from p.modules. So each list begins with
    // "reading" and is in module order; listener becomes reading, podcasts, audiobooks.
    profiles.push_back(
        {{"id", p.id}, {"label", p.label}, {"icon", p.icon}, {"modules", modulesForProfile(p.id)}});
  }
  json levels = json::object();
  // LEVEL_ORDER maps each proficiency scheme to its ordered levels, for example HSK ending in
  // "7-9".
  for (std::string_view scheme : kProficiencySchemes) {
    levels[std::string(scheme)] = proficiencyLevels(scheme);
  }
  return {{"ALL_MODULES", modules},
          {"ALWAYS_ON_MODULES", stringViews(ALWAYS_ON_MODULES)},
          {"DEFAULT_MODULE_SETTINGS", toJson(defaultModuleSettings())},
          {"WORKSPACE_PROFILES", profiles},
          {"PROFILE_MATCH_ORDER", stringViews(PROFILE_MATCH_ORDER)},
          {"SETTINGS_SCHEMA_VERSION", SETTINGS_SCHEMA_VERSION},
          {"SETTINGS_SYNC_BLACKLIST", stringViews(SETTINGS_SYNC_BLACKLIST)},
          {"SYNCED_SETTING_FIELDS", stringViews(SYNCED_SETTING_FIELDS)},
          {"LEVEL_ORDER", levels},
          {"DAILY_GOAL_OPTIONS", DAILY_GOAL_OPTIONS},
          {"READING_SOURCES", stringViews(READING_SOURCES)},
          {"DEFAULT_READING_STATS_SETTINGS", toJson(ReadingStatsSettings{})},
          {"DEFAULT_HOME_SETTINGS", toJson(HomeSettings{})},
          {"LEGACY_SCATTERED_KEYS", stringViews(LEGACY_SCATTERED_KEYS)},
          {"LEGACY_MODULES_KEY", LEGACY_MODULES_KEY}};
}

// The stored record: loading, saving, one-time flags and this device.
void registerStoreCommands(CommandRegistry& r, SystemSettingsStore& settings) {
  r.add("settings.load", Audience::kInterface | Audience::kCommandLine,
        "The system settings record, validated and completed", {},
        [&settings](const CommandInput&) { return CommandOutput::of(settings.load()); });
  r.add("settings.defaults", Audience::kCommandLine, "The base settings for this device", {},
        [&settings](const CommandInput&) { return CommandOutput::of(settings.defaults()); });
  r.add("settings.save", Audience::kCommandLine,
        "Saves the record, keeping the previous one as backup", {{"record", ArgKind::kObject}},
        [&settings](const CommandInput& in) {
          // requireObject rejects a non-object record, such as 5, as an invalid argument before
          // anything is saved.
          settings.save(requireObject(in.args, "record"));
          return CommandOutput::of(nullptr);
        });
  r.add("settings.update", Audience::kInterface | Audience::kCommandLine,
        "Merges fields over the stored record and saves it", {{"partial", ArgKind::kObject}},
        [&settings](const CommandInput& in) {
          // Returns the merged record, so the caller sees the result without a separate load; a
          // later settings.load shows the same fields.
          return CommandOutput::of(settings.update(requireObject(in.args, "partial")));
        });
  r.add("settings.deviceIdentity", Audience::kCommandLine, "This device's ids, made once", {},
        [&settings](const CommandInput&) {
          // Repeated calls return the same ids.
          auto id = settings.deviceIdentity();
          return CommandOutput::of(
              {{"replicaDeviceId", id.replicaDeviceId}, {"kosyncDeviceId", id.kosyncDeviceId}});
        });
  r.add("settings.getFlag", Audience::kInterface | Audience::kCommandLine,
        "Whether a one-time step has run", {{"name", ArgKind::kString}},
        [&settings](const CommandInput& in) {
          return CommandOutput::of(settings.getFlag(requireString(in.args, "name")));
        });
  r.add("settings.setFlag", Audience::kInterface | Audience::kCommandLine,
        "Marks a one-time step as run", {{"name", ArgKind::kString}},
        [&settings](const CommandInput& in) {
          settings.setFlag(requireString(in.args, "name"));
          return CommandOutput::of(nullptr);
        });
  r.add("settings.setDeviceTraits", Audience::kCommandLine,
        "Pointer kind and preferred language for the defaults",
        {{"coarsePointer?", ArgKind::kBool}, {"preferredLanguage?", ArgKind::kString}},
        [&settings](const CommandInput& in) {
          // Omitted traits fall back to false and an empty language. A coarsePointer that is
          // present but not a bool, such as 1, is rejected as an invalid argument.
          settings.setDeviceTraits({optionalBool(in.args, "coarsePointer").value_or(false),
                                    optionalString(in.args, "preferredLanguage").value_or("")});
          return CommandOutput::of(nullptr);
        });
}

}  // namespace

void registerSettingsCommands(CommandRegistry& registry, SystemSettingsStore& store,
                              SettingsSlots slotsIn) {
  // Store commands are registered first, then the pure ones below, all in the same registry.
  registerStoreCommands(registry, store);
  // The slots are moved into one shared, immutable copy. Each command closure holds a shared_ptr
  // to it, so the slots outlive this function and are not copied per command.
  auto slots = std::make_shared<const SettingsSlots>(std::move(slotsIn));
  // add captures locals by reference but is only called during registration. The closure it
  // registers captures slots and fn by value, so nothing refers to this stack frame afterwards.
  const auto add = [&](const char* name, Audiences audiences, const char* summary, ArgShape shape,
                       auto fn) {
    registry.add(name, audiences, summary, std::move(shape), [slots, fn](const CommandInput& in) {
      return CommandOutput::of(fn(in.args, *slots));
    });
  };
  using S = const SettingsSlots&;

  // The tables are fixed, so the slots are unused here.
  add("settings.constants", Audience::kInterface | Audience::kCommandLine,
      "Modules, profiles, orders, never-synced set and option lists", {},
      [](const json&, S) { return constantsJson(); });
  add("settings.base", Audience::kInterface | Audience::kCommandLine,
      "The settings record with every default", {},
      [](const json&, S s) { return settingsBase(s); });
  add("settings.migrateSystemSettings", Audience::kCommandLine,
      "A stored settings record validated and completed",
      {{"value?", ArgKind::kAny}, {"now?", ArgKind::kInteger}}, [](const json& a, S s) {
        return migrateSystemSettings(optionalValue(a, "value"), nowArg(a), s);
      });
  add("settings.resolveSystemSettings", Audience::kCommandLine,
      "Defaults for a device with its overrides merged",
      {{"device?", ArgKind::kString},
       {"cjk?", ArgKind::kBool},
       {"deviceValues?", ArgKind::kObject},
       {"fileValues?", ArgKind::kObject}},
      [](const json& a, S s) {
        // A missing device becomes an empty text and cjk becomes false. Missing value maps become
        // empty objects, so only defaults apply.
        ResolveInput input{optionalString(a, "device").value_or(""), boolArg(a, "cjk"),
                           objectArg(a, "deviceValues"), objectArg(a, "fileValues")};
        return resolveSystemSettings(input, s);
      });
  add("settings.coerceSyncableSettings", Audience::kCommandLine,
      "The fields of another device's record to apply",
      {{"incoming?", ArgKind::kAny}, {"now?", ArgKind::kInteger}}, [](const json& a, S s) {
        return coerceSyncableSettings(optionalValue(a, "incoming"), nowArg(a), s);
      });
  add("settings.syncableSettings", Audience::kCommandLine,
      "A record without its never-synced fields", {{"record?", ArgKind::kObject}},
      [](const json& a, S) { return syncableSettings(objectArg(a, "record")); });
  add("settings.resolveEnabledModules", Audience::kInterface | Audience::kCommandLine,
      "The modules that are on, in module order", {{"settings?", ArgKind::kAny}},
      [](const json& a, S) {
        // The settings argument may be any JSON. coerceModuleSettings repairs it first, and a
        // value that is not a record yields the default modules.
        return json(resolveEnabledModules(coerceModuleSettings(optionalValue(a, "settings"))));
      });
  add("settings.isModuleEnabled", Audience::kCommandLine, "Whether a module is on",
      {{"settings?", ArgKind::kAny}, {"module", ArgKind::kString}}, [](const json& a, S) {
        return json(isModuleEnabled(coerceModuleSettings(optionalValue(a, "settings")),
                                    requireString(a, "module")));
      });
  // requireString rejects a missing profile as an invalid argument. An unknown profile name still
  // succeeds and returns "reading" alone.
  add("settings.modulesForProfile", Audience::kCommandLine,
      "The modules a workspace profile turns on", {{"profile", ArgKind::kString}},
      [](const json& a, S) { return json(modulesForProfile(requireString(a, "profile"))); });
  add("settings.matchProfile", Audience::kCommandLine, "The profile that names a set of modules",
      {{"modules", ArgKind::kArray}},
      [](const json& a, S) { return json(matchProfile(textListArg(a, "modules"))); });
  add("settings.applyWorkspaceProfile", Audience::kInterface | Audience::kCommandLine,
      "Module settings for a workspace profile", {{"profile", ArgKind::kString}},
      [](const json& a, S) { return toJson(applyWorkspaceProfile(requireString(a, "profile"))); });
  add("settings.setModuleEnabled", Audience::kInterface | Audience::kCommandLine,
      "Module settings with one module switched",
      {{"settings?", ArgKind::kAny}, {"module", ArgKind::kString}, {"on?", ArgKind::kBool}},
      [](const json& a, S) {
        // The input is repaired, then switched, then serialised. Because "on" defaults to false, a
        // call without it turns the module off.
        return toJson(setModuleEnabled(coerceModuleSettings(optionalValue(a, "settings")),
                                       requireString(a, "module"), boolArg(a, "on")));
      });
  add("settings.normalizeLearningLanguages", Audience::kInterface | Audience::kCommandLine,
      "A learning-language list repaired", {{"value?", ArgKind::kAny}, {"now?", ArgKind::kInteger}},
      [](const json& a, S s) {
        return toJson(
            normalizeLearningLanguages(optionalValue(a, "value"), nowArg(a), s.normalizeLangCode));
      });
  add("settings.findLearningLanguage", Audience::kInterface | Audience::kCommandLine,
      "The entry of a language, or null",
      {{"list?", ArgKind::kAny}, {"now?", ArgKind::kInteger}, {"code", ArgKind::kString}},
      [](const json& a, S s) {
        // The list is normalised before lookup, and codes are compared through normalizeLangCode,
        // so "EN" finds the "en" entry.
        const auto list =
            normalizeLearningLanguages(optionalValue(a, "list"), nowArg(a), s.normalizeLangCode);
        const LearningLanguage* e =
            findLearningLanguage(list, requireString(a, "code"), s.normalizeLangCode);
        // JSON null when no entry matches the code.
        return e ? toJson(*e) : json();
      });
  add("settings.upsertLearningLanguage", Audience::kInterface | Audience::kCommandLine,
      "A list with one language added or replaced",
      {{"now?", ArgKind::kInteger}, {"list?", ArgKind::kAny}, {"entry?", ArgKind::kAny}},
      [](const json& a, S s) {
        // One time value is read once and used for both the list and the new entry, so every entry
        // stamped in this call gets the same time.
        const std::int64_t now = nowArg(a);
        const auto list =
            normalizeLearningLanguages(optionalValue(a, "list"), now, s.normalizeLangCode);
        auto entry = normalizeLearningLanguage(optionalValue(a, "entry"), now, s.normalizeLangCode);
        // An entry that normalises to no language, such as {"x": 1}, is an invalid argument rather
        // than being silently skipped.
        if (!entry) throw Error(kInvalidArgument, "argument 'entry' names no language");
        // Matching also goes through normalizeLangCode. An "en-GB" entry replaces the stored "en"
        // entry, which keeps its startedAt of 1.
        return toJson(upsertLearningLanguage(list, *entry, s.normalizeLangCode));
      });
  add("settings.removeLearningLanguage", Audience::kInterface | Audience::kCommandLine,
      "A list without one language",
      {{"list?", ArgKind::kAny}, {"now?", ArgKind::kInteger}, {"code", ArgKind::kString}},
      [](const json& a, S s) {
        const auto list =
            normalizeLearningLanguages(optionalValue(a, "list"), nowArg(a), s.normalizeLangCode);
        return toJson(removeLearningLanguage(list, requireString(a, "code"), s.normalizeLangCode));
      });
  add("settings.proficiencyLevels", Audience::kCommandLine, "The levels of a proficiency scheme",
      {{"scheme", ArgKind::kString}},
      [](const json& a, S) { return json(proficiencyLevels(requireString(a, "scheme"))); });
  add("settings.schemeForLang", Audience::kInterface | Audience::kCommandLine,
      "The proficiency scheme of a language", {{"code", ArgKind::kString}}, [](const json& a, S s) {
        return json(schemeForLang(requireString(a, "code"), s.normalizeLangCode));
      });
  add("settings.dailyGoalProgress", Audience::kCommandLine, "Progress toward a daily review goal",
      {{"done", ArgKind::kNumber}, {"goal?", ArgKind::kNumber}}, [](const json& a, S) {
        // goal is optional. When dailyGoalProgress returns nothing, as with no goal, the command
        // returns null; done 3 of goal 4 gives percent 75.
        auto p = dailyGoalProgress(requireNumber(a, "done"), optionalNumber(a, "goal"));
        return p ? toJson(*p) : json();
      });
  add("settings.resolveReadingStatsSettings", Audience::kCommandLine,
      "Reading-statistics settings repaired", {{"value?", ArgKind::kAny}}, [](const json& a, S) {
        return toJson(resolveReadingStatsSettings(optionalValue(a, "value")));
      });
  add("settings.resolveHomeSettings", Audience::kCommandLine, "Home shelf settings repaired",
      {{"value?", ArgKind::kAny}},
      [](const json& a, S) { return toJson(resolveHomeSettings(optionalValue(a, "value"))); });
  add("settings.planScatteredMove", Audience::kInterface | Audience::kCommandLine,
      "What the one-time move of older setting keys changes",
      {{"keys?", ArgKind::kObject},
       {"flagSet?", ArgKind::kBool},
       {"record?", ArgKind::kAny},
       {"now?", ArgKind::kInteger}},
      [](const json& a, S s) {
        // Non-text key values are dropped, and flagSet defaults to false, so with no flag argument
        // the plan treats the one-time move as not yet done.
        return moveJson(planScatteredMove(keysArg(a), boolArg(a, "flagSet"),
                                          optionalValue(a, "record"), nowArg(a), s));
      });
  add("settings.planLegacyModulesMove", Audience::kInterface | Audience::kCommandLine,
      "What the one-time move of the older modules key changes",
      {{"keys?", ArgKind::kObject}, {"flagSet?", ArgKind::kBool}}, [](const json& a, S) {
        return moveJson(planLegacyModulesMove(keysArg(a), boolArg(a, "flagSet")));
      });
  add("settings.readingStatsJson", Audience::kInterface | Audience::kCommandLine,
      "The reading-statistics JSON export", {{"sessions?", ArgKind::kAny}},
      [](const json& a, S) { return json(readingStatsJson(optionalValue(a, "sessions"))); });
  // Both exports are returned as JSON text strings; the JSON export has to be parsed again to read
  // it.
  add("settings.readingStatsCsv", Audience::kInterface | Audience::kCommandLine,
      "The reading-statistics CSV export", {{"sessions?", ArgKind::kAny}},
      [](const json& a, S) { return json(readingStatsCsv(optionalValue(a, "sessions"))); });
}

}  // namespace mirel::settings
