// Feature modules that the user switches on and off, and the workspace
// profiles that switch a whole set at once.
//
// Lists of modules are always kept in ALL_MODULES order without duplicates.
// A module set is named by the first profile of PROFILE_MATCH_ORDER whose
// modules equal it, else "custom"; so "reading" alone is "reader".
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::settings {

struct ModuleInfo {
  std::string_view id;
  std::string_view label;  // "" when the module has no switch
  bool onByDefault;
  int switchPosition;  // 1-based place on the modules screen; 0 = no switch
};

inline constexpr std::array<ModuleInfo, 16> ALL_MODULES = {{
    {"reading", "", true, 0},
    {"language-learning", "Language learning", true, 1},
    {"podcasts", "Podcasts", true, 4},
    {"audiobooks", "Audiobooks", true, 3},
    {"manga", "Manga", true, 5},
    {"news", "News & feeds", true, 6},
    {"study-texts", "Scripture & classics", false, 0},
    {"study", "Exam prep", true, 8},
    {"academic", "Academic papers", true, 7},
    {"social", "Social reading", true, 10},
    {"sources", "Catalogs & Send (OPDS)", true, 9},
    {"handwriting", "", false, 0},
    {"rsvp", "RSVP & visual focus", true, 2},
    {"a11y", "", false, 0},
    {"companion", "", false, 0},
    {"ambient", "", false, 0},
}};

inline constexpr std::array<std::string_view, 1> ALWAYS_ON_MODULES = {"reading"};

struct ProfileInfo {
  std::string_view id;
  std::string_view label;
  std::string_view icon;
  std::vector<std::string_view> modules;  // besides "reading"
};

// In the order the workspace choice lists them ("custom" last).
const std::vector<ProfileInfo>& workspaceProfiles();

// The order in which a module set is matched back to a profile.
inline constexpr std::array<std::string_view, 9> PROFILE_MATCH_ORDER = {
    "reader",  "language-learner", "manga-reader", "news-reader", "scripture-study",
    "student", "researcher",       "listener",     "social"};

inline constexpr std::string_view kCustomProfile = "custom";

struct ModuleSettings {
  std::string workspaceProfile;
  std::vector<std::string> enabledModules;  // as stored: any texts, any order
  bool operator==(const ModuleSettings&) const = default;
};

// "custom" and the modules that are on by default, in module order.
ModuleSettings defaultModuleSettings();

bool isKnownModule(std::string_view module);
const ModuleInfo* findModule(std::string_view module);
const ProfileInfo* findProfile(std::string_view profile);

// The always-on modules plus every known module of `enabledModules`, in
// module order, without duplicates; unknown ids are dropped.
std::vector<std::string> resolveEnabledModules(const ModuleSettings& settings);

// True for "reading", else whether `module` is in the resolved list.
bool isModuleEnabled(const ModuleSettings& settings, std::string_view module);

// "reading" plus the profile's modules, in module order. "custom" and
// unknown profiles give "reading" alone.
std::vector<std::string> modulesForProfile(std::string_view profile);

// The first profile of PROFILE_MATCH_ORDER whose modules equal `modules`
// (compared as sets after resolving), else "custom".
std::string matchProfile(const std::vector<std::string>& modules);

ModuleSettings applyWorkspaceProfile(std::string_view profile);

// Adds or removes `module` in the resolved list (always-on modules stay),
// then names the profile by matchProfile.
ModuleSettings setModuleEnabled(const ModuleSettings& settings, std::string_view module, bool on);

// A stored value repaired: a text `workspaceProfile` (else "custom") and a
// list `enabledModules` whose text entries are kept (else the default list).
// A value that is not a record gives the defaults.
ModuleSettings coerceModuleSettings(const nlohmann::json& value);

// Only a record with a text profile and a list of modules is accepted (its
// non-text entries dropped); anything else gives nothing.
std::optional<ModuleSettings> strictModuleSettings(const nlohmann::json& value);

nlohmann::json toJson(const ModuleSettings& settings);

}  // namespace mirel::settings
