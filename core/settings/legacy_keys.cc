/*
 * Builds the two one-time move plans from a snapshot of older keys. planScatteredMove converts
 * each older key present to its settings field through convert and targetOf, and
 * planLegacyModulesMove carries over the older modules record. Neither writes anything: the caller
 * applies the plan's changes, flag and key removals.
 */
#include "core/settings/legacy_keys.h"

#include "core/json_text.h"

namespace mirel::settings {

using nlohmann::json;

namespace {

// Invalid JSON is "missing" (the discarded value) rather than an error.
json parseOrMissing(std::string_view text) {
  json v = parseJsonLimited(text);
  // Invalid text therefore reaches the converters as null, as if the key held nothing.
  return v.is_discarded() ? json() : v;
}

json convert(std::string_view key, const std::string& text, std::int64_t now,
             const SettingsSlots& slots) {
  // These three keys are read as raw text, not JSON. Any text except "0" enables examples, ""
  // included, and only "1" enables passive capture.
  if (key == "mirel:examples") return text != "0";
  if (key == "mirel:passive-capture") return text == "1";
  if (key == "mirel:locale") return text;
  const json v = parseOrMissing(text);
  if (key == "mirel.srs.v1") {
    // Only the cardTypes member is passed on; a non-object, or a record without that member,
    // resolves from null.
    return slots.srsCardTypes.resolve(v.is_object() && v.contains("cardTypes") ? v["cardTypes"]
                                                                               : json());
  }
  if (key == "mirel.srs.sched.v1") return slots.srsScheduling.resolve(v);
  if (key == "mirel.learning-languages.v1") {
    return toJson(normalizeLearningLanguages(v, now, slots.normalizeLangCode));
  }
  if (key == "mirel:tts") return slots.tts.resolve(v);
  // Reached only for the last of the eight keys, because every other key returns above.
  return slots.translationHub.resolve(v);  // "mirel:translation"
}

// Must stay in step with convert: the field named here is the one compared with the base and given
// convert's value.
std::string_view targetOf(std::string_view key) {
  if (key == "mirel:examples") return "examplesEnabled";
  if (key == "mirel:passive-capture") return "passiveCapture";
  if (key == "mirel.srs.v1") return "srsCardTypes";
  if (key == "mirel.srs.sched.v1") return "srsScheduling";
  if (key == "mirel.learning-languages.v1") return "learningLanguages";
  if (key == "mirel:locale") return "locale";
  if (key == "mirel:tts") return "tts";
  return "translationHub";
}

}  // namespace

LegacyMove planScatteredMove(const KeyValueSnapshot& keys, bool flagSet, const json& record,
                             std::int64_t now, const SettingsSlots& slots) {
  LegacyMove move;
  // With the flag already set, the plan stays empty and run stays false.
  if (flagSet) return move;
  move.run = true;
  const json base = settingsBase(slots);
  for (std::string_view key : LEGACY_SCATTERED_KEYS) {
    auto it = keys.find(key);
    if (it == keys.end()) continue;
    const std::string field(targetOf(key));
    // A non-object record or a missing field counts as the base value, so the older key gets
    // moved.
    const json current = record.is_object() && record.contains(field) ? record[field] : base[field];
    // A field the user already changed keeps its value, but its older key is still removed below.
    if (current != base[field]) continue;
    move.changes[field] = convert(key, it->second, now, slots);
  }
  // The flag and the removals are set even when no key was present, so the move runs only once.
  move.setFlag = std::string(kLegacyScatteredFlag);
  for (std::string_view key : LEGACY_SCATTERED_KEYS) move.removeKeys.emplace_back(key);
  return move;
}

std::optional<ModuleSettings> parseLegacyModules(std::string_view text) {
  const json v = parseOrMissing(text);
  if (!v.is_object()) return std::nullopt;
  auto modules = v.find("enabledModules");
  if (modules == v.end() || !modules->is_array()) return std::nullopt;
  return coerceModuleSettings(v);
}

LegacyMove planLegacyModulesMove(const KeyValueSnapshot& keys, bool flagSet) {
  LegacyMove move;
  auto it = keys.find(LEGACY_MODULES_KEY);
  if (flagSet || it == keys.end()) return move;
  std::optional<ModuleSettings> modules = parseLegacyModules(it->second);
  if (!modules) return move;
  move.run = true;
  move.changes["modules"] = toJson(*modules);
  move.setFlag = std::string(kLegacyModulesFlag);
  move.removeKeys.emplace_back(LEGACY_MODULES_KEY);
  return move;
}

}  // namespace mirel::settings
