/*
 * Manages which feature modules are enabled and which workspace profile that set matches. Every
 * list it builds goes through inModuleOrder, which walks ALL_MODULES, drops unknown ids and adds
 * the always-on modules, so two sets can be compared with ==. matchProfile maps a list back to the
 * first profile in PROFILE_MATCH_ORDER with the same list and falls back to the custom profile.
 * coerceModuleSettings reads stored JSON leniently and strictModuleSettings reads it strictly;
 * toJson writes it back.
 */
#include "core/settings/modules.h"

#include <algorithm>

namespace mirel::settings {

using nlohmann::json;

const std::vector<ProfileInfo>& workspaceProfiles() {
  // Built once and returned by reference, so pointers from findProfile stay valid for the life of
  // the program.
  static const std::vector<ProfileInfo> profiles = {
      {"reader", "Reader", "library", {}},
      {"language-learner", "Language learner", "translate", {"language-learning"}},
      {"listener", "Listener", "headphones", {"audiobooks", "podcasts"}},
      {"manga-reader", "Manga reader", "columns", {"manga"}},
      {"news-reader", "News reader", "news", {"news"}},
      {"scripture-study", "Scripture study", "bookmark", {"study-texts"}},
      {"student", "Student", "learn", {"study"}},
      {"researcher", "Researcher", "search", {"academic"}},
      {"social", "Social reader", "person", {"social"}},
      {"custom", "Custom", "settings", {}},
  };
  return profiles;
}

namespace {

bool isAlwaysOn(std::string_view module) {
  return std::find(ALWAYS_ON_MODULES.begin(), ALWAYS_ON_MODULES.end(), module) !=
         ALWAYS_ON_MODULES.end();
}

// Keeps the known ids of `wanted` (plus the always-on ones) in module order.
template <typename Pred>
std::vector<std::string> inModuleOrder(Pred wanted) {
  std::vector<std::string> out;
  for (const ModuleInfo& m : ALL_MODULES) {
    // Always-on modules pass whatever the predicate says, so no result can lack them.
    if (isAlwaysOn(m.id) || wanted(m.id)) out.emplace_back(m.id);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

ModuleSettings defaultModuleSettings() {
  ModuleSettings s{std::string(kCustomProfile), {}};
  for (const ModuleInfo& m : ALL_MODULES) {
    // Only modules flagged onByDefault are listed, under the custom profile.
    if (m.onByDefault) s.enabledModules.emplace_back(m.id);
  }
  return s;
}

const ModuleInfo* findModule(std::string_view module) {
  for (const ModuleInfo& m : ALL_MODULES) {
    if (m.id == module) return &m;
  }
  return nullptr;
}

bool isKnownModule(std::string_view module) { return findModule(module) != nullptr; }

const ProfileInfo* findProfile(std::string_view profile) {
  for (const ProfileInfo& p : workspaceProfiles()) {
    if (p.id == profile) return &p;
  }
  return nullptr;
}

std::vector<std::string> resolveEnabledModules(const ModuleSettings& settings) {
  // Unknown ids in the stored list drop out, and the order follows ALL_MODULES rather than the
  // stored order.
  return inModuleOrder([&](std::string_view id) { return contains(settings.enabledModules, id); });
}

bool isModuleEnabled(const ModuleSettings& settings, std::string_view module) {
  // Checked first, so always-on modules report as enabled even when the settings omit them.
  if (isAlwaysOn(module)) return true;
  return contains(resolveEnabledModules(settings), module);
}

std::vector<std::string> modulesForProfile(std::string_view profile) {
  const ProfileInfo* p = findProfile(profile);
  return inModuleOrder([&](std::string_view id) {
    // An unknown profile leaves p null, which gives only the always-on modules.
    return p != nullptr && std::find(p->modules.begin(), p->modules.end(), id) != p->modules.end();
  });
}

std::string matchProfile(const std::vector<std::string>& modules) {
  const std::vector<std::string> resolved =
      inModuleOrder([&](std::string_view id) { return contains(modules, id); });
  for (std::string_view profile : PROFILE_MATCH_ORDER) {
    // The first profile in PROFILE_MATCH_ORDER with an identical list wins; a list that matches
    // none is custom.
    if (modulesForProfile(profile) == resolved) return std::string(profile);
  }
  return std::string(kCustomProfile);
}

ModuleSettings applyWorkspaceProfile(std::string_view profile) {
  // Stores the given id with its module list; an unknown id gets only the always-on modules.
  return {std::string(profile), modulesForProfile(profile)};
}

ModuleSettings setModuleEnabled(const ModuleSettings& settings, std::string_view module, bool on) {
  std::vector<std::string> current = resolveEnabledModules(settings);
  std::vector<std::string> next = inModuleOrder([&](std::string_view id) {
    // Always-on ids pass before this predicate runs, so switching an always-on module off has no
    // effect.
    if (id == module) return on;
    return contains(current, id);
  });
  // The profile is worked out again from the new set: toggling back to a profile's exact set
  // restores that profile's name, and any other set becomes custom.
  std::string profile = matchProfile(next);
  return {std::move(profile), std::move(next)};
}

namespace {

std::vector<std::string> textEntries(const json& list) {
  std::vector<std::string> out;
  for (const json& item : list) {
    // Non-text items are dropped; duplicates and unknown ids are kept as stored.
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

ModuleSettings coerceModuleSettings(const json& value) {
  ModuleSettings out = defaultModuleSettings();
  // A value that is not a record gives the defaults.
  if (!value.is_object()) return out;
  auto profile = value.find("workspaceProfile");
  out.workspaceProfile = profile != value.end() && profile->is_string()
                             ? profile->get<std::string>()
                             : std::string(kCustomProfile);
  auto modules = value.find("enabledModules");
  // Without a usable list the default modules remain.
  if (modules != value.end() && modules->is_array()) out.enabledModules = textEntries(*modules);
  return out;
}

std::optional<ModuleSettings> strictModuleSettings(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto profile = value.find("workspaceProfile");
  auto modules = value.find("enabledModules");
  // Both fields are required with the right types; if either is missing or mistyped the result is
  // nothing.
  if (profile == value.end() || !profile->is_string()) return std::nullopt;
  if (modules == value.end() || !modules->is_array()) return std::nullopt;
  return ModuleSettings{profile->get<std::string>(), textEntries(*modules)};
}

json toJson(const ModuleSettings& settings) {
  return {{"workspaceProfile", settings.workspaceProfile},
          {"enabledModules", settings.enabledModules}};
}

}  // namespace mirel::settings
