/*
 * Provider ids and language codes are checked and labelled here, and translation results and
 * errors are turned into the JSON the commands answer with. The id checks are linear searches over
 * the constant arrays declared in the header. Both label functions fall back to the id or code
 * they were given. Both JSON forms leave out optional fields that are absent.
 */
#include "core/translate/translation.h"

#include <algorithm>

namespace mirel::translate {

// The count must agree with the header's declaration. The test expects translate.languages to list
// 55 entries. langLabel scans the entries in this order.
const std::array<TranslationLang, 55> TRANSLATION_LANGS = {{
    {"en", "English"},       {"zh-CN", "简体中文"}, {"zh-TW", "繁體中文"},
    {"ja", "日本語"},        {"ko", "한국어"},      {"fr", "Français"},
    {"de", "Deutsch"},       {"es", "Español"},     {"pt", "Português"},
    {"it", "Italiano"},      {"ru", "Русский"},     {"ar", "العربية"},
    {"hi", "हिन्दी"},         {"bn", "বাংলা"},       {"id", "Bahasa Indonesia"},
    {"ms", "Bahasa Melayu"}, {"th", "ไทย"},         {"vi", "Tiếng Việt"},
    {"tr", "Türkçe"},        {"pl", "Polski"},      {"nl", "Nederlands"},
    {"uk", "Українська"},    {"el", "Ελληνικά"},    {"sv", "Svenska"},
    {"da", "Dansk"},         {"fi", "Suomi"},       {"no", "Norsk"},
    {"cs", "Čeština"},       {"ro", "Română"},      {"hu", "Magyar"},
    {"he", "עברית"},         {"fa", "فارسی"},       {"ur", "اردو"},
    {"ta", "தமிழ்"},          {"te", "తెలుగు"},       {"mr", "मराठी"},
    {"gu", "ગુજરાતી"},        {"kn", "ಕನ್ನಡ"},        {"ml", "മലയാളം"},
    {"pa", "ਪੰਜਾਬੀ"},         {"sw", "Kiswahili"},   {"tl", "Filipino"},
    {"bg", "Български"},     {"hr", "Hrvatski"},    {"sr", "Српски"},
    {"sk", "Slovenčina"},    {"sl", "Slovenščina"}, {"lt", "Lietuvių"},
    {"lv", "Latviešu"},      {"et", "Eesti"},       {"is", "Íslenska"},
    {"ga", "Gaeilge"},       {"cy", "Cymraeg"},     {"la", "Latina"},
    {"eo", "Esperanto"},
}};

// An id counts only if it matches exactly, case included, so "Google-free" is rejected.
bool isTranslationProviderId(std::string_view id) {
  return std::find(TRANSLATION_PROVIDERS.begin(), TRANSLATION_PROVIDERS.end(), id) !=
         TRANSLATION_PROVIDERS.end();
}

// Only "google-free" and "azure-free" pass; both are also in TRANSLATION_PROVIDERS.
bool isKeylessThirdParty(std::string_view id) {
  return std::find(KEYLESS_THIRD_PARTY_PROVIDERS.begin(), KEYLESS_THIRD_PARTY_PROVIDERS.end(),
                   id) != KEYLESS_THIRD_PARTY_PROVIDERS.end();
}

// For an unknown id, the result views the caller's own characters, so it stays valid only as long
// as they do.
std::string_view providerLabel(std::string_view id) {
  if (id == "google-free") return "Google (Free)";
  if (id == "azure-free") return "Azure (Free)";
  if (id == "google-byok") return "Google Cloud (key)";
  if (id == "deepl") return "DeepL";
  if (id == "cn") return "Domestic · CN (server)";
  return id;
}

// The code must match exactly, so "zh" returns "zh" rather than a label; callers are expected to
// pass normalised codes such as "zh-CN".
std::string langLabel(std::string_view code) {
  for (const auto& lang : TRANSLATION_LANGS) {
    if (lang.code == code) return std::string(lang.label);
  }
  return std::string(code);
}

// A plain result gives only {"text": …}, e.g. {"text":"Hallo"}. "segments" appears only when there
// are some, and within a segment, isProperNoun is written only when it is true.
nlohmann::json toJson(const TranslationResult& result) {
  nlohmann::json out = {{"text", result.text}};
  if (result.detectedSource) out["detectedSource"] = *result.detectedSource;
  if (!result.segments.empty()) {
    auto& segments = out["segments"] = nlohmann::json::array();
    for (const auto& segment : result.segments) {
      nlohmann::json s = {{"text", segment.text}};
      if (segment.isProperNoun) s["isProperNoun"] = true;
      if (segment.original) s["original"] = *segment.original;
      if (segment.transliteration) s["transliteration"] = *segment.transliteration;
      segments.push_back(std::move(s));
    }
  }
  return out;
}

// The test shows a DeepL quota failure as
// {"code":"quota","message":"quota","reason":"monthly-exceeded"}; "reason" appears only when it
// was set.
nlohmann::json TranslationError::toJson() const {
  nlohmann::json out = {{"code", code()}, {"message", what()}};
  if (reason_) out["reason"] = *reason_;
  return out;
}

}  // namespace mirel::translate
