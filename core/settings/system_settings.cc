/*
 * Builds, repairs, layers and filters the JSON system settings record. settingsBase lists every
 * field with its default, taking sub-record defaults from a SettingsSlots value;
 * migrateSystemSettings walks those fields over a stored record, sending each through
 * migrateField's rule, a slot resolver or a same-kind check. resolveSystemSettings merges device
 * overrides and given values over the base without validating them, and coerceSyncableSettings
 * filters a record from another device, leaving out what fails instead of substituting a default.
 */
#include "core/settings/system_settings.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/settings/home_settings.h"
#include "core/settings/modules.h"
#include "core/settings/stats_settings.h"
#include "core/srs/scheduling_settings.h"
#include "core/translate/hub.h"

namespace mirel::settings {

using nlohmann::json;

namespace {

// Membership in a fixed list of texts; a non-text never matches.
template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& options, const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return std::find(options.begin(), options.end(), text) != options.end();
}

// Integer, unsigned and floating-point numbers are different nlohmann types, so any two numbers
// count as the same kind; otherwise the JSON types must be equal.
bool sameKind(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

// The lambda captures its own copy of defaults, so the resolver stays valid after the argument is
// gone.
SubRecordSlot placeholderSlot(json defaults) {
  return {defaults, [defaults](const json& v) { return coerceLikeDefaults(defaults, v); }};
}

const std::array<std::string_view, 4> kCardTypes = {"recognition", "production", "cloze",
                                                    "listening"};

}  // namespace

// Walks the defaults, not the value, so keys only in the value are dropped and missing ones take
// their default: defaults {"rate":1} with {"rate":1.5,"x":2} gives {"rate":1.5}, and
// {"rate":"fast"} gives {"rate":1}. A list default accepts any list without looking at its
// elements.
json coerceLikeDefaults(const json& defaults, const json& value) {
  if (defaults.is_object()) {
    if (!value.is_object()) return defaults;
    json out = json::object();
    for (const auto& [key, fallback] : defaults.items()) {
      auto it = value.find(key);
      if (it == value.end()) {
        out[key] = fallback;
      } else if (fallback.is_object()) {
        out[key] = coerceLikeDefaults(fallback, *it);
      } else if (fallback.is_null()) {
        // A null default takes a record as it is and turns anything else into null.
        out[key] = it->is_object() ? *it : json();
      } else {
        out[key] = sameKind(fallback, *it) ? *it : fallback;
      }
    }
    return out;
  }
  return sameKind(defaults, value) ? value : defaults;
}

SettingsSlots defaultSettingsSlots() {
  SettingsSlots s;
  // A non-record gives an empty record.
  s.customShortcuts = {json::object(), [](const json& v) {
                         // Entries with a non-empty id and a text chord; the
                         // keyboard layer owns what a chord means.
                         json out = json::object();
                         if (!v.is_object()) return out;
                         for (const auto& [id, chord] : v.items()) {
                           if (!id.empty() && chord.is_string()) out[id] = chord;
                         }
                         return out;
                       }};
  s.contentTransform = placeholderSlot({{"quotes", false},
                                        {"whitespace", false},
                                        {"proofread", json::array()},
                                        {"chineseConvert", "off"}});
  // The result follows kCardTypes order and holds each type at most once:
  // ["cloze","recognition","x"] gives ["recognition","cloze"]. A non-list gives all four types, an
  // empty list none.
  s.srsCardTypes = {json(kCardTypes), [](const json& v) {
                      json out = json::array();
                      for (std::string_view type : kCardTypes) {
                        if (!v.is_array() || std::find(v.begin(), v.end(), type) != v.end()) {
                          out.push_back(type);
                        }
                      }
                      return out;
                    }};
  // Values pass through the scheduling normaliser and back to JSON, so the stored record has the
  // serialiser's shape.
  s.srsScheduling = {srs::schedulingSettingsToJson(srs::DEFAULT_SCHEDULING), [](const json& v) {
                       return srs::schedulingSettingsToJson(srs::normalizeScheduling(v));
                     }};
  s.tts = placeholderSlot({{"backend", "webspeech"},
                           {"rate", 1},
                           {"pitch", 1},
                           {"voiceByLang", json::object()},
                           {"highlight", {{"style", "highlight"}, {"color", "#ffd54a"}}},
                           {"mediaMetadata", "paragraph"},
                           {"readAloudText", "both"}});
  s.translationHub = {translate::DEFAULT_TRANSLATION_HUB(), translate::resolveTranslationHub};
  s.rsvp = placeholderSlot({{"defaultWpm", 300},
                            {"orpColor", "red"},
                            {"fontStep", 5},
                            {"cjkPerChar", true},
                            {"punctuationPause", true},
                            {"lengthScaling", true}});
  s.libraryView = placeholderSlot({{"sortKey", "updated"},
                                   {"sortOrder", "desc"},
                                   {"groupBy", "none"},
                                   {"viewMode", "grid"},
                                   {"columns", 0},
                                   {"coverFit", "crop"}});
  return s;
}

// Sub-record defaults come from the slots, so a slot replaced by its area also changes the base;
// readingStats and home come from their own default records.
json settingsBase(const SettingsSlots& slots) {
  return {{"schemaVersion", SETTINGS_SCHEMA_VERSION},
          {"modules", toJson(defaultModuleSettings())},
          {"keepLogin", true},
          {"autoUpload", true},
          {"openLastBooks", true},
          {"autoImportBooksOnOpen", false},
          {"autoCheckUpdates", true},
          {"screenWakeLock", false},
          {"openBookInNewWindow", false},
          {"telemetryEnabled", false},
          {"annotationQuickAction", "dictionary"},
          {"ratingShareConsent", "unset"},
          {"syncCategories", json::object()},
          {"customShortcuts", slots.customShortcuts.defaults},
          {"contentTransform", slots.contentTransform.defaults},
          {"examplesEnabled", true},
          {"passiveCapture", false},
          {"srsCardTypes", slots.srsCardTypes.defaults},
          {"srsScheduling", slots.srsScheduling.defaults},
          {"learningLanguages", json::array()},
          {"locale", ""},
          {"tts", slots.tts.defaults},
          {"translationHub", slots.translationHub.defaults},
          {"readingStats", toJson(ReadingStatsSettings{})},
          {"rsvp", slots.rsvp.defaults},
          {"libraryView", slots.libraryView.defaults},
          {"home", toJson(HomeSettings{})},
          {"librarySearchSort", "relevance"},
          {"autoMatchMetadata", true},
          {"lastOpenBooks", json::array()}};
}

std::optional<std::string> annotationQuickActionOf(const json& value) {
  // The older value is mapped before the allowed list is checked; a non-text never equals it.
  if (value == "wikipedia") return "dictionary";
  if (isOneOf(kAnnotationQuickActions, value)) return value.get<std::string>();
  return std::nullopt;
}

namespace {

// Keeps only boolean entries; a non-record gives an empty record, not the base value.
json booleanEntries(const json& value) {
  json out = json::object();
  if (!value.is_object()) return out;
  for (const auto& [key, v] : value.items()) {
    if (v.is_boolean()) out[key] = v;
  }
  return out;
}

// Keeps only text entries, in order; a non-list gives an empty list.
json textEntries(const json& value) {
  json out = json::array();
  if (!value.is_array()) return out;
  for (const json& v : value) {
    if (v.is_string()) out.push_back(v);
  }
  return out;
}

// nullptr for fields without a slot, which then fall to the caller's remaining rules.
const SubRecordSlot* slotOf(const SettingsSlots& slots, std::string_view field) {
  if (field == "customShortcuts") return &slots.customShortcuts;
  if (field == "contentTransform") return &slots.contentTransform;
  if (field == "srsCardTypes") return &slots.srsCardTypes;
  if (field == "srsScheduling") return &slots.srsScheduling;
  if (field == "tts") return &slots.tts;
  if (field == "translationHub") return &slots.translationHub;
  if (field == "rsvp") return &slots.rsvp;
  if (field == "libraryView") return &slots.libraryView;
  return nullptr;
}

// One stored field under its rule; nothing means the field has no rule of
// its own and is kept when of its default's type.
std::optional<json> migrateField(std::string_view field, const json& v, const json& fallback,
                                 std::int64_t now, const SettingsSlots& slots) {
  // The stored version is ignored; the result carries the current one.
  if (field == "schemaVersion") return json(SETTINGS_SCHEMA_VERSION);
  if (field == "modules") return toJson(coerceModuleSettings(v));
  if (field == "annotationQuickAction") {
    auto action = annotationQuickActionOf(v);
    return action ? json(*action) : fallback;
  }
  if (field == "ratingShareConsent") return isOneOf(kRatingShareConsents, v) ? v : fallback;
  if (field == "librarySearchSort") return isOneOf(kLibrarySearchSorts, v) ? v : fallback;
  if (field == "syncCategories") return booleanEntries(v);
  if (field == "learningLanguages") {
    return toJson(normalizeLearningLanguages(v, now, slots.normalizeLangCode));
  }
  if (field == "readingStats") return toJson(resolveReadingStatsSettings(v));
  if (field == "home") return toJson(resolveHomeSettings(v));
  if (field == "lastOpenBooks") return textEntries(v);
  if (const SubRecordSlot* slot = slotOf(slots, field)) return slot->resolve(v);
  return std::nullopt;
}

}  // namespace

// A record base is first migrated against settingsBase, so a partial or mistyped base is completed
// before the stored value is laid over it; the default null base means settingsBase itself.
// Iterating the base's fields drops unknown stored keys and leaves missing ones at the base's
// value.
json migrateSystemSettings(const json& value, std::int64_t now, const SettingsSlots& slots,
                           const json& base) {
  const json fields = settingsBase(slots);
  json out = base.is_object() ? migrateSystemSettings(base, now, slots) : fields;
  if (!value.is_object()) return out;
  for (const auto& [field, fallback] : fields.items()) {
    auto it = value.find(field);
    if (it == value.end()) continue;
    // The fallback passed to a rule is the resolved base value, not the plain default, so a bad
    // text falls back to what the given base chose.
    std::optional<json> repaired = migrateField(field, *it, out[field], now, slots);
    if (repaired) {
      out[field] = std::move(*repaired);
    } else if (!fallback.is_object() && !fallback.is_array() && sameKind(fallback, *it)) {
      // Booleans, texts and numbers: kept when of the default's type.
      out[field] = *it;
    }
  }
  return out;
}

json mobileOverrides() { return {{"openBookInNewWindow", false}, {"autoCheckUpdates", false}}; }
json einkOverrides() { return {{"screenWakeLock", false}}; }
json cjkOverrides() { return json::object(); }

// Only modules is merged one level deep, and only when both sides are records: modules
// {a:true,b:true} with {modules:{b:false}} gives {a:true,b:false}. Any other field, tts included,
// is replaced whole, and nothing is validated.
json mergeSystemSettings(const json& base, const json& partial) {
  json out = base.is_object() ? base : json::object();
  if (!partial.is_object()) return out;
  for (const auto& [key, v] : partial.items()) {
    if (key == "modules" && v.is_object() && out.contains(key) && out[key].is_object()) {
      for (const auto& [inner, innerValue] : v.items()) out[key][inner] = innerValue;
    } else {
      out[key] = v;
    }
  }
  return out;
}

// Each later merge wins, so fileValues override deviceValues, which override the device kind's
// overrides; cjkOverrides is an empty record, so that step changes nothing.
json resolveSystemSettings(const ResolveInput& input, const SettingsSlots& slots) {
  json out = settingsBase(slots);
  if (input.device == "mobile") out = mergeSystemSettings(out, mobileOverrides());
  if (input.device == "eink") out = mergeSystemSettings(out, einkOverrides());
  if (input.cjk) out = mergeSystemSettings(out, cjkOverrides());
  out = mergeSystemSettings(out, input.deviceValues);
  return mergeSystemSettings(out, input.fileValues);
}

bool isNeverSynced(std::string_view field) {
  return std::find(SETTINGS_SYNC_BLACKLIST.begin(), SETTINGS_SYNC_BLACKLIST.end(), field) !=
         SETTINGS_SYNC_BLACKLIST.end();
}

// Unlike migration, a failing field is omitted so the local value stays, and keys not in the base
// are ignored.
json coerceSyncableSettings(const json& incoming, std::int64_t now, const SettingsSlots& slots) {
  json out = json::object();
  if (!incoming.is_object()) return out;
  const json base = settingsBase(slots);
  for (const auto& [field, fallback] : base.items()) {
    if (isNeverSynced(field)) continue;
    auto it = incoming.find(field);
    if (it == incoming.end()) continue;
    const json& v = *it;
    if (field == "modules") {
      if (auto modules = strictModuleSettings(v)) out[field] = toJson(*modules);
    } else if (field == "srsCardTypes") {
      if (v.is_array()) out[field] = slots.srsCardTypes.resolve(v);
    } else if (field == "learningLanguages") {
      if (v.is_array()) {
        out[field] = toJson(normalizeLearningLanguages(v, now, slots.normalizeLangCode));
      }
    } else if (field == "readingStats") {
      if (v.is_object()) out[field] = toJson(resolveReadingStatsSettings(v));
    } else if (field == "home") {
      if (v.is_object()) out[field] = toJson(resolveHomeSettings(v));
    } else if (const SubRecordSlot* slot = slotOf(slots, field)) {
      if (v.is_object()) out[field] = slot->resolve(v);
    } else if (field == "syncCategories") {
      if (v.is_object()) out[field] = booleanEntries(v);
    } else if (field == "annotationQuickAction") {
      if (auto action = annotationQuickActionOf(v)) out[field] = *action;
    } else if (field == "ratingShareConsent") {
      if (isOneOf(kRatingShareConsents, v)) out[field] = v;
    } else if (field == "librarySearchSort") {
      if (isOneOf(kLibrarySearchSorts, v)) out[field] = v;
    } else if (sameKind(fallback, v) && !fallback.is_object() && !fallback.is_array()) {
      out[field] = v;
    }
  }
  return out;
}

// A copy with the never-synced fields erased; a non-record yields an empty record.
json syncableSettings(const json& record) {
  json out = record;
  if (!out.is_object()) return json::object();
  for (std::string_view field : SETTINGS_SYNC_BLACKLIST) out.erase(std::string(field));
  return out;
}

// "desktop" matches neither override branch, and no device or file values are merged.
json defaultsForDevice(std::string_view deviceKind, bool cjk) {
  return resolveSystemSettings({std::string(deviceKind), cjk});
}

std::optional<json> validateStoredSettings(const json& stored, const json& defaults) {
  if (!stored.is_object()) return std::nullopt;
  // Milliseconds since the Unix epoch from the system clock, the time at which learning languages
  // are normalised.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // Uses defaultSettingsSlots() on every call; defaults serves as the base and is itself migrated
  // first.
  return migrateSystemSettings(stored, now, defaultSettingsSlots(), defaults);
}

}  // namespace mirel::settings
