/*
 * Turns stored translation-hub settings into a complete JSON object and answers small questions
 * about them. resolveTranslationHub starts from the defaults and copies only fields of the right
 * type and allowed value, so unknown or malformed fields keep their defaults. Glossary and dock
 * are rebuilt by their own resolvers. The other helpers read a hub to pick the target language or
 * provider and to decide whether translation applies.
 */
#include "core/translate/hub.h"

#include <algorithm>

#include "core/lang/lang_code.h"
#include "core/translate/translation.h"

namespace mirel::translate {
namespace {

using json = nlohmann::json;

template <std::size_t N>
bool oneOf(const json& value, const std::array<std::string_view, N>& allowed) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// Blank means only spaces and bytes 0x09 through 0x0D. An empty string also counts as blank.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool nonEmptyString(const json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// Keeps only numeric x and y and drops any other keys. Anything else becomes null, the default
// dock.
json resolveDock(const json& value) {
  if (value.is_object() && value.contains("x") && value.contains("y") && value["x"].is_number() &&
      value["y"].is_number()) {
    return {{"x", value["x"]}, {"y", value["y"]}};
  }
  return nullptr;
}

}  // namespace

const json& DEFAULT_TRANSLATION_HUB() {
  // Built once on first call and returned by const reference; resolveTranslationHub copies it
  // before changing anything.
  static const json hub = {{"enabled", true},
                           {"provider", "google-free"},
                           {"targetLang", ""},
                           {"source", "auto"},
                           {"showSource", true},
                           {"pageTranslation", false},
                           {"displayMode", "bilingual"},
                           {"pdfDisplay", "overlay"},
                           {"properNounPolicy", "translate-with-original"},
                           {"glossary", json::array()},
                           {"properNounLlm", false},
                           {"privacyMode", false},
                           {"dock", nullptr}};
  return hub;
}

json resolveGlossaryTerms(const json& terms) {
  json out = json::array();
  if (!terms.is_array()) return out;
  for (const auto& item : terms) {
    // Terms are dropped when the source is not a string, is blank or contains kMaskMarker.
    // Optional fields are copied only when valid, so an invalid policy is omitted rather than
    // defaulted.
    if (!item.is_object() || !item.contains("source") || !item["source"].is_string()) continue;
    const auto& source = item["source"].get_ref<const std::string&>();
    if (isBlank(source) || source.find(kMaskMarker) != std::string::npos) continue;
    json term = {{"source", source}};
    if (item.contains("policy") && oneOf(item["policy"], PROPER_NOUN_POLICIES)) {
      term["policy"] = item["policy"];
    }
    for (const char* field : {"translation", "transliteration"}) {
      if (item.contains(field) && nonEmptyString(item[field])) term[field] = item[field];
    }
    if (item.contains("caseSensitive") && item["caseSensitive"].is_boolean()) {
      term["caseSensitive"] = item["caseSensitive"];
    }
    out.push_back(std::move(term));
  }
  return out;
}

json resolveTranslationHub(const json& stored) {
  json hub = DEFAULT_TRANSLATION_HUB();
  if (!stored.is_object()) return hub;
  auto boolean = [&](const char* field) {
    if (stored.contains(field) && stored[field].is_boolean()) hub[field] = stored[field];
  };
  for (const char* field :
       {"enabled", "showSource", "pageTranslation", "properNounLlm", "privacyMode"}) {
    boolean(field);
  }
  if (stored.contains("provider") && stored["provider"].is_string() &&
      isTranslationProviderId(stored["provider"].get<std::string>())) {
    hub["provider"] = stored["provider"];
  }
  if (stored.contains("targetLang") && stored["targetLang"].is_string()) {
    // The normalised value is stored even when it is "". effectiveTargetLang then falls back to
    // the interface language.
    hub["targetLang"] = lang::normalizeLangCode(stored["targetLang"].get<std::string>());
  }
  if (stored.contains("source") && stored["source"].is_string()) {
    const auto source = stored["source"].get<std::string>();
    const auto normalized = source == "auto" ? source : lang::normalizeLangCode(source);
    // A source that normalises to empty falls back to "auto".
    hub["source"] = normalized.empty() ? "auto" : normalized;
  }
  if (stored.contains("displayMode") && oneOf(stored["displayMode"], TRANSLATION_DISPLAY_MODES)) {
    hub["displayMode"] = stored["displayMode"];
  }
  if (stored.contains("pdfDisplay") && oneOf(stored["pdfDisplay"], PDF_DISPLAY_MODES)) {
    hub["pdfDisplay"] = stored["pdfDisplay"];
  }
  if (stored.contains("properNounPolicy") &&
      oneOf(stored["properNounPolicy"], PROPER_NOUN_POLICIES)) {
    hub["properNounPolicy"] = stored["properNounPolicy"];
  }
  // A glossary that is present but not an array resolves to an empty array.
  if (stored.contains("glossary")) hub["glossary"] = resolveGlossaryTerms(stored["glossary"]);
  // A dock that is present but malformed becomes null.
  if (stored.contains("dock")) hub["dock"] = resolveDock(stored["dock"]);
  return hub;
}

std::string effectiveTargetLang(const json& hub, std::string_view interfaceLang) {
  if (hub.is_object() && hub.contains("targetLang") && nonEmptyString(hub["targetLang"])) {
    return hub["targetLang"].get<std::string>();
  }
  auto normalized = lang::normalizeLangCode(interfaceLang);
  // With no target set, the normalised interface language is used, and "en" when that is empty
  // too.
  return normalized.empty() ? "en" : normalized;
}

bool isTranslatable(std::string_view source, std::string_view target) {
  if (target.empty()) return false;
  // An automatic, empty or unrecognised source is assumed to need translation.
  if (source.empty() || source == "auto") return true;
  const auto from = lang::normalizeLangCode(source);
  if (from.empty()) return true;
  // Only base languages are compared, so two variants sharing a base language count as not
  // translatable.
  return lang::baseLang(from) != lang::baseLang(lang::normalizeLangCode(target));
}

std::string preferredProvider(const json& hub, bool loggedIn) {
  // The hub is resolved again here, so a raw stored object may be passed.
  const auto resolved = resolveTranslationHub(hub);
  const auto chosen = resolved["provider"].get<std::string>();
  // With privacy mode on and the user logged in, a keyless third-party choice is replaced by
  // "deepl".
  if (resolved["privacyMode"].get<bool>() && loggedIn && isKeylessThirdParty(chosen)) {
    return "deepl";
  }
  return chosen;
}

bool cnProviderOffered(const json& hub, bool cnTranslationEnabled) {
  // The raw hub is read without resolving, and a non-object hub counts as not choosing "cn".
  return cnTranslationEnabled || (hub.is_object() && hub.value("provider", "") == "cn");
}

}  // namespace mirel::translate
