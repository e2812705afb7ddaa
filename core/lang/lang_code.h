// Language codes and the constants of the language engine.
//
// Three forms of a code are used throughout the program:
//   - the normalised code of normalizeLangCode(): a lower-case base language
//     ("en", "pt", "he"), one of the two Chinese codes "zh-CN" and "zh-TW",
//     AUTO_LANG ("auto": detect the language), or "" (unknown);
//   - the base language: the normalised code up to its first "-"; features are
//     chosen by base language;
//   - the segmenter locale: "zh" for both Chinese codes, "en" for "" and
//     "auto", otherwise the normalised code.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mirel::lang {

// Records derived from tokenization store this number; a record made under
// another number is stale. Any change to segmentation, keys or lemma rules
// increments it.
inline constexpr int LANGUAGE_ENGINE_VERSION = 1;

// The most code points detectScript() classifies.
inline constexpr int SAMPLE_LIMIT = 1000;

inline constexpr std::string_view AUTO_LANG = "auto";

// Offered, in this order, when the user adds a learning language.
inline constexpr std::array<std::string_view, 10> COMMON_LEARNING_LANGS = {
    "en", "es", "fr", "de", "it", "pt", "ru", "ja", "ko", "zh-CN"};

// "ZH_hk" -> "zh-TW", "zh-Hans-SG" -> "zh-CN", "iw" -> "he", "pt-BR" -> "pt",
// " auto " -> "auto", "" -> "".
std::string normalizeLangCode(std::string_view code);

// The base language of a code (normalised first): "zh-TW" -> "zh".
std::string baseLang(std::string_view code);

// The locale whose segmenters serve `code` (normalised first).
std::string segmenterLocale(std::string_view code);

// True when the lower-cased first subtag of `code` is ar, he, fa, ur or ps.
// Legacy codes are not normalised here ("iw" is false).
bool isRtlLang(std::string_view code);

}  // namespace mirel::lang
