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

std::int64_t nowArg(const json& args) {
  auto it = args.find("now");
  if (it == args.end() || it->is_null()) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  return requireInteger(args, "now");
}

const json& anyArg(const json& args, const char* field) {
  static const json missing;
  auto it = args.find(field);
  return it == args.end() ? missing : *it;
}

bool boolArg(const json& args, const char* field) {
  const json& v = anyArg(args, field);
  if (v.is_null()) return false;
  if (!v.is_boolean()) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' must be a boolean");
  }
  return v.get<bool>();
}

json objectArg(const json& args, const char* field) {
  const json& v = anyArg(args, field);
  if (v.is_null()) return json::object();
  if (!v.is_object()) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' must be an object");
  }
  return v;
}

std::vector<std::string> textListArg(const json& args, const char* field) {
  const json& v = anyArg(args, field);
  if (!v.is_array()) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' must be a list");
  }
  std::vector<std::string> out;
  for (const json& item : v) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

KeyValueSnapshot keysArg(const json& args) {
  KeyValueSnapshot keys;
  const json given = objectArg(args, "keys");
  for (const auto& [key, v] : given.items()) {
    if (v.is_string()) keys.emplace(key, v.get<std::string>());
  }
  return keys;
}

json moveJson(const LegacyMove& move) {
  return {{"run", move.run},
          {"changes", move.changes},
          {"setFlag", move.setFlag ? json(*move.setFlag) : json()},
          {"removeKeys", move.removeKeys}};
}

json stringViews(auto const& list) {
  json out = json::array();
  for (std::string_view s : list) out.push_back(s);
  return out;
}

json constantsJson() {
  json modules = json::array();
  for (const ModuleInfo& m : ALL_MODULES) {
    modules.push_back({{"id", m.id},
                       {"label", m.label},
                       {"onByDefault", m.onByDefault},
                       {"switchPosition", m.switchPosition}});
  }
  json profiles = json::array();
  for (const ProfileInfo& p : workspaceProfiles()) {
    profiles.push_back(
        {{"id", p.id}, {"label", p.label}, {"icon", p.icon}, {"modules", modulesForProfile(p.id)}});
  }
  json levels = json::object();
  for (std::string_view scheme : PROFICIENCY_SCHEMES) {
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

}  // namespace

void registerSettingsCommands(CommandRegistry& registry, SettingsSlots slotsIn) {
  auto slots = std::make_shared<const SettingsSlots>(std::move(slotsIn));
  const auto add = [&](const char* name, const char* summary, auto fn) {
    registry.add(name, summary, [slots, fn](const CommandInput& in) {
      return CommandOutput::of(fn(in.args, *slots));
    });
  };
  using S = const SettingsSlots&;

  add("settings.constants", "Modules, profiles, orders, never-synced set and option lists",
      [](const json&, S) { return constantsJson(); });
  add("settings.base", "The settings record with every default",
      [](const json&, S s) { return settingsBase(s); });
  add("settings.migrateSystemSettings", "A stored settings record validated and completed",
      [](const json& a, S s) { return migrateSystemSettings(anyArg(a, "value"), nowArg(a), s); });
  add("settings.resolveSystemSettings", "Defaults for a device with its overrides merged",
      [](const json& a, S s) {
        ResolveInput input{optionalString(a, "device").value_or(""), boolArg(a, "cjk"),
                           objectArg(a, "deviceValues"), objectArg(a, "fileValues")};
        return resolveSystemSettings(input, s);
      });
  add("settings.coerceSyncableSettings", "The fields of another device's record to apply",
      [](const json& a, S s) {
        return coerceSyncableSettings(anyArg(a, "incoming"), nowArg(a), s);
      });
  add("settings.syncableSettings", "A record without its never-synced fields",
      [](const json& a, S) { return syncableSettings(objectArg(a, "record")); });
  add("settings.resolveEnabledModules", "The modules that are on, in module order",
      [](const json& a, S) {
        return json(resolveEnabledModules(coerceModuleSettings(anyArg(a, "settings"))));
      });
  add("settings.isModuleEnabled", "Whether a module is on", [](const json& a, S) {
    return json(
        isModuleEnabled(coerceModuleSettings(anyArg(a, "settings")), requireString(a, "module")));
  });
  add("settings.modulesForProfile", "The modules a workspace profile turns on",
      [](const json& a, S) { return json(modulesForProfile(requireString(a, "profile"))); });
  add("settings.matchProfile", "The profile that names a set of modules",
      [](const json& a, S) { return json(matchProfile(textListArg(a, "modules"))); });
  add("settings.applyWorkspaceProfile", "Module settings for a workspace profile",
      [](const json& a, S) { return toJson(applyWorkspaceProfile(requireString(a, "profile"))); });
  add("settings.setModuleEnabled", "Module settings with one module switched",
      [](const json& a, S) {
        return toJson(setModuleEnabled(coerceModuleSettings(anyArg(a, "settings")),
                                       requireString(a, "module"), boolArg(a, "on")));
      });
  add("settings.normalizeLearningLanguages", "A learning-language list repaired",
      [](const json& a, S s) {
        return toJson(
            normalizeLearningLanguages(anyArg(a, "value"), nowArg(a), s.normalizeLangCode));
      });
  add("settings.findLearningLanguage", "The entry of a language, or null", [](const json& a, S s) {
    const auto list = normalizeLearningLanguages(anyArg(a, "list"), nowArg(a), s.normalizeLangCode);
    const LearningLanguage* e =
        findLearningLanguage(list, requireString(a, "code"), s.normalizeLangCode);
    return e ? toJson(*e) : json();
  });
  add("settings.upsertLearningLanguage", "A list with one language added or replaced",
      [](const json& a, S s) {
        const std::int64_t now = nowArg(a);
        const auto list = normalizeLearningLanguages(anyArg(a, "list"), now, s.normalizeLangCode);
        auto entry = normalizeLearningLanguage(anyArg(a, "entry"), now, s.normalizeLangCode);
        if (!entry) throw Error(kInvalidArgument, "argument 'entry' names no language");
        return toJson(upsertLearningLanguage(list, *entry, s.normalizeLangCode));
      });
  add("settings.removeLearningLanguage", "A list without one language", [](const json& a, S s) {
    const auto list = normalizeLearningLanguages(anyArg(a, "list"), nowArg(a), s.normalizeLangCode);
    return toJson(removeLearningLanguage(list, requireString(a, "code"), s.normalizeLangCode));
  });
  add("settings.proficiencyLevels", "The levels of a proficiency scheme",
      [](const json& a, S) { return json(proficiencyLevels(requireString(a, "scheme"))); });
  add("settings.schemeForLang", "The proficiency scheme of a language", [](const json& a, S s) {
    return json(schemeForLang(requireString(a, "code"), s.normalizeLangCode));
  });
  add("settings.dailyGoalProgress", "Progress toward a daily review goal", [](const json& a, S) {
    const json& done = anyArg(a, "done");
    const json& goal = anyArg(a, "goal");
    if (!done.is_number()) throw Error(kInvalidArgument, "argument 'done' must be a number");
    auto p = dailyGoalProgress(done.get<double>(), goal.is_number()
                                                       ? std::optional<double>(goal.get<double>())
                                                       : std::nullopt);
    return p ? toJson(*p) : json();
  });
  add("settings.resolveReadingStatsSettings", "Reading-statistics settings repaired",
      [](const json& a, S) { return toJson(resolveReadingStatsSettings(anyArg(a, "value"))); });
  add("settings.resolveHomeSettings", "Home shelf settings repaired",
      [](const json& a, S) { return toJson(resolveHomeSettings(anyArg(a, "value"))); });
  add("settings.planScatteredMove", "What the one-time move of older setting keys changes",
      [](const json& a, S s) {
        return moveJson(planScatteredMove(keysArg(a), boolArg(a, "flagSet"), anyArg(a, "record"),
                                          nowArg(a), s));
      });
  add("settings.planLegacyModulesMove", "What the one-time move of the older modules key changes",
      [](const json& a, S) {
        return moveJson(planLegacyModulesMove(keysArg(a), boolArg(a, "flagSet")));
      });
  add("settings.readingStatsJson", "The reading-statistics JSON export",
      [](const json& a, S) { return json(readingStatsJson(anyArg(a, "sessions"))); });
  add("settings.readingStatsCsv", "The reading-statistics CSV export",
      [](const json& a, S) { return json(readingStatsCsv(anyArg(a, "sessions"))); });
}

}  // namespace mirel::settings
