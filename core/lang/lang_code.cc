/*
 * Maps language codes, as users, browsers and records write them, onto the program's forms.
 * normalizeLangCode lower-cases the code, turns "_" into "-", trims ASCII whitespace and keeps
 * only the first subtag, except that Chinese becomes zh-CN or zh-TW and five legacy codes become
 * current ones. baseLang and segmenterLocale start from its result, while isRtlLang reads the raw
 * code.
 */
#include "core/lang/lang_code.h"

#include "core/base/ascii.h"

namespace mirel::lang {
namespace {

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string normalizeLangCode(std::string_view code) {
  std::string s = asciiLower(code);
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  std::size_t b = 0, e = s.size();
  while (b < e && isAsciiSpace(s[b])) ++b;
  while (e > b && isAsciiSpace(s[e - 1])) --e;
  s = s.substr(b, e - b);
  // "auto" returns here; "auto-x" goes on and comes back as its base, "auto".
  if (s.empty() || s == AUTO_LANG) return s;

  const std::size_t dash = s.find('-');
  const std::string base = s.substr(0, dash);
  const std::string rest = dash == std::string::npos ? "" : s.substr(dash + 1);
  if (base == "zh") {
    // The markers are searched anywhere after the first dash, so "zh-hant-hk" and "zh-mo" give
    // zh-TW, while "zh-hans-sg" holds none of them and gives zh-CN.
    for (const char* marker : {"hant", "tw", "hk", "mo"}) {
      if (rest.find(marker) != std::string::npos) return "zh-TW";
    }
    return "zh-CN";
  }
  static constexpr std::pair<std::string_view, std::string_view> kLegacy[] = {
      {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
  for (const auto& [legacy, current] : kLegacy) {
    if (base == legacy) return std::string(current);
  }
  return base;
}

std::string baseLang(std::string_view code) {
  std::string n = normalizeLangCode(code);
  const std::size_t dash = n.find('-');
  if (dash != std::string::npos) n.resize(dash);
  return n;
}

std::string segmenterLocale(std::string_view code) {
  const std::string n = normalizeLangCode(code);
  if (n.empty() || n == AUTO_LANG) return "en";
  if (n == "zh-CN" || n == "zh-TW") return "zh";
  return n;
}

bool isRtlLang(std::string_view code) {
  std::string s = asciiLower(code);
  const std::size_t cut = s.find_first_of("-_");
  if (cut != std::string::npos) s.resize(cut);
  return s == "ar" || s == "he" || s == "fa" || s == "ur" || s == "ps";
}

}  // namespace mirel::lang
