// The system settings record: every preference that is not a module switch
// or a small local value, stored in the settings database, validated on every
// read and synced across the user's devices.
//
// The record travels as JSON. Fields whose shape belongs to a feature area
// (read-aloud, translation, scheduling, …) are validated through SettingsSlots:
// each slot holds the field's default and its resolver. defaultSettingsSlots()
// fills them with the defaults of those areas and a resolver that keeps a
// value only where its type matches the default's; the areas replace a slot
// with their own resolver when they are linked in.
//
// A stored value of the wrong type is repaired, never rejected.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/learning_languages.h"

namespace mirel::settings {

inline constexpr int SETTINGS_SCHEMA_VERSION = 1;

// Never sent to other devices.
inline constexpr std::array<std::string_view, 2> SETTINGS_SYNC_BLACKLIST = {"schemaVersion",
                                                                            "lastOpenBooks"};

// Fields that screens read and write one at a time (useSyncedSetting).
inline constexpr std::array<std::string_view, 10> SYNCED_SETTING_FIELDS = {
    "autoMatchMetadata",  "examplesEnabled", "home",
    "librarySearchSort",  "libraryView",     "passiveCapture",
    "ratingShareConsent", "readingStats",    "rsvp",
    "syncCategories"};

inline constexpr std::array<std::string_view, 5> kAnnotationQuickActions = {
    "dictionary", "translate", "highlight", "note", "search"};
inline constexpr std::array<std::string_view, 3> kRatingShareConsents = {"unset", "granted",
                                                                         "denied"};
inline constexpr std::array<std::string_view, 2> kLibrarySearchSorts = {"relevance", "reading"};

using SubRecordResolver = std::function<nlohmann::json(const nlohmann::json& value)>;

struct SubRecordSlot {
  nlohmann::json defaults;
  SubRecordResolver resolve;  // any value -> a valid value
};

struct SettingsSlots {
  LangCodeNormalizer normalizeLangCode = lang::normalizeLangCode;
  SubRecordSlot customShortcuts;   // coerceCustomShortcuts
  SubRecordSlot contentTransform;  // DEFAULT_CONTENT_TRANSFORM
  SubRecordSlot srsCardTypes;      // SRS_CARD_TYPES, normalizeCardTypes
  SubRecordSlot srsScheduling;     // DEFAULT_SCHEDULING, normalizeScheduling
  SubRecordSlot tts;               // DEFAULT_TTS_CONFIG, resolveTtsConfig
  SubRecordSlot translationHub;    // DEFAULT_TRANSLATION_HUB, resolveTranslationHub
  SubRecordSlot rsvp;              // DEFAULT_RSVP_SETTINGS, resolveRsvpSettings
  SubRecordSlot libraryView;       // library view defaults, resolveLibraryViewSettings
};

SettingsSlots defaultSettingsSlots();

// The placeholder resolver: for a record default, each default field keeps
// the value's field when both are of the same JSON kind (numbers of any
// kind alike; records compared recursively; a null default accepts a record),
// other fields are dropped; for a list default any list is kept; otherwise
// the value when of the default's kind. Anything else gives the default.
nlohmann::json coerceLikeDefaults(const nlohmann::json& defaults, const nlohmann::json& value);

// SETTINGS_BASE: every field with its default.
nlohmann::json settingsBase(const SettingsSlots& slots = defaultSettingsSlots());

// A stored value validated and completed: not a record -> a copy of `base`;
// otherwise each field by its rule (wrong type or missing -> the base's value;
// sub-records through their resolvers; unknown fields dropped), learning
// languages normalised at `now`. A null `base` means settingsBase(slots).
nlohmann::json migrateSystemSettings(const nlohmann::json& value, std::int64_t now,
                                     const SettingsSlots& slots = defaultSettingsSlots(),
                                     const nlohmann::json& base = nullptr);

// MOBILE_OVERRIDES, EINK_OVERRIDES, CJK_OVERRIDES.
nlohmann::json mobileOverrides();
nlohmann::json einkOverrides();
nlohmann::json cjkOverrides();

// `base` with `partial` merged over it: top-level fields replaced, `modules`
// merged one level deep.
nlohmann::json mergeSystemSettings(const nlohmann::json& base, const nlohmann::json& partial);

struct ResolveInput {
  std::string device;  // "mobile", "eink" or anything else (a desktop)
  bool cjk = false;
  nlohmann::json deviceValues = nlohmann::json::object();
  nlohmann::json fileValues = nlohmann::json::object();
};

// The base, then merged over it in order: the mobile overrides on "mobile",
// the e-ink overrides on "eink", the CJK overrides when `cjk`, `deviceValues`,
// `fileValues`.
nlohmann::json resolveSystemSettings(const ResolveInput& input,
                                     const SettingsSlots& slots = defaultSettingsSlots());

// From a record that arrived from another device, the fields that may
// replace the local ones, validated; a field that fails is left out so that
// the local value stays. Never-synced fields are always left out.
nlohmann::json coerceSyncableSettings(const nlohmann::json& incoming, std::int64_t now,
                                      const SettingsSlots& slots = defaultSettingsSlots());

// The record without the never-synced fields.
nlohmann::json syncableSettings(const nlohmann::json& record);

bool isNeverSynced(std::string_view field);

// The two rules the settings store plugs in, with the store's signatures:
// the base for a device kind ("mobile", "eink", "desktop") and a CJK
// interface language; and a stored value validated over `defaults` at the
// current time, nothing when it is not a record.
nlohmann::json defaultsForDevice(std::string_view deviceKind, bool cjk);
std::optional<nlohmann::json> validateStoredSettings(const nlohmann::json& stored,
                                                     const nlohmann::json& defaults);

// "wikipedia" (an older choice) reads as "dictionary"; anything not allowed
// gives nothing.
std::optional<std::string> annotationQuickActionOf(const nlohmann::json& value);

}  // namespace mirel::settings
