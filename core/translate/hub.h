// The translation hub: the translation settings of the system settings
// record (field "translationHub"), and the choices that follow from them.
//
// The hub travels as JSON. `resolveTranslationHub` repairs any stored value
// field by field: a field of the wrong type or outside its allowed values
// takes the default, so a damaged or older record never fails a screen.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mirel::translate {

inline constexpr std::array<std::string_view, 3> TRANSLATION_DISPLAY_MODES = {"replace",
                                                                              "bilingual", "hover"};
inline constexpr std::array<std::string_view, 2> PDF_DISPLAY_MODES = {"overlay", "panel"};
inline constexpr std::array<std::string_view, 3> PROPER_NOUN_POLICIES = {
    "translate-with-original", "keep-original", "literal"};

// Glossary sources never contain it: it marks masked names in texts sent out.
inline constexpr std::string_view kMaskMarker = "ZQZ";

// The secret-store entry of the user's Google Cloud key (this device only).
inline constexpr const char* kByokSecretKey = "mirel:translation:byok";

const nlohmann::json& DEFAULT_TRANSLATION_HUB();

nlohmann::json resolveTranslationHub(const nlohmann::json& stored);

// Well-formed glossary terms only: objects with a non-blank `source` free of
// the mask marker; invalid optional fields are dropped.
nlohmann::json resolveGlossaryTerms(const nlohmann::json& terms);

// The hub's target, else the normalised interface language, else "en".
std::string effectiveTargetLang(const nlohmann::json& hub, std::string_view interfaceLang);

// Whether text in `source` can be translated into `target`: not without a
// target; always from "auto" or an unknown source; otherwise only between
// different base languages.
bool isTranslatable(std::string_view source, std::string_view target);

// "deepl" when privacy mode is on, the user is signed in and the chosen
// provider is a keyless third party; otherwise the chosen provider.
std::string preferredProvider(const nlohmann::json& hub, bool loggedIn);

// Whether the "cn" provider is offered: when the deployment switch is on, or
// when it is already the chosen provider.
bool cnProviderOffered(const nlohmann::json& hub, bool cnTranslationEnabled);

}  // namespace mirel::translate
