/*
 * Resolves the stored home-screen settings JSON into HomeSettings and writes it back. Three lists
 * keep only distinct non-empty texts, and three choices fall back to their first allowed option.
 * Columns are rounded and clamped. Anything that is not an object gives the defaults.
 */
#include "core/settings/home_settings.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/base/js_semantics.h"

namespace mirel::settings {

using nlohmann::json;

namespace {

// Keeps the first occurrence of each non-empty string, in order, and skips everything else: ["a",
// 1, "", "a", "b"] gives ["a", "b"]. A missing or non-array field gives an empty list.
std::vector<std::string> distinctTexts(const json& value, const char* name) {
  std::vector<std::string> out;
  auto it = value.find(name);
  if (it == value.end() || !it->is_array()) return out;
  for (const json& item : *it) {
    if (!item.is_string()) continue;
    std::string text = item.get<std::string>();
    if (text.empty() || std::find(out.begin(), out.end(), text) != out.end()) continue;
    out.push_back(std::move(text));
  }
  return out;
}

std::string choice(const json& value, const char* name,
                   std::initializer_list<const char*> allowed) {
  auto it = value.find(name);
  if (it != value.end() && it->is_string()) {
    for (const char* option : allowed) {
      if (*it == option) return option;
    }
  }
  // The first allowed option is the fallback, so the order of each list passed in matters.
  return *allowed.begin();
}

}  // namespace

HomeSettings resolveHomeSettings(const json& value) {
  HomeSettings s;
  if (!value.is_object()) return s;
  s.hiddenBlocks = distinctTexts(value, "hiddenBlocks");
  s.blockOrder = distinctTexts(value, "blockOrder");
  s.filterLanguages = distinctTexts(value, "filterLanguages");
  s.density = choice(value, "density", {"comfortable", "compact"});
  s.shelfLayout = choice(value, "shelfLayout", {"carousel", "grid"});
  s.coverFit = choice(value, "coverFit", {"crop", "fit"});
  auto columns = value.find("columns");
  if (columns != value.end() && columns->is_number()) {
    const double v = columns->get<double>();
    // Only an exact 0 or a non-finite number keeps the default. A value of 0.2 still passes and is
    // clamped up to 3, and 20 becomes 12.
    if (std::isfinite(v) && v != 0) {
      s.columns = static_cast<std::int64_t>(std::clamp(jsRound(v), 3.0, 12.0));
    }
  }
  return s;
}

json toJson(const HomeSettings& s) {
  return {{"hiddenBlocks", s.hiddenBlocks},
          {"blockOrder", s.blockOrder},
          {"filterLanguages", s.filterLanguages},
          {"density", s.density},
          {"shelfLayout", s.shelfLayout},
          {"coverFit", s.coverFit},
          {"columns", s.columns}};
}

}  // namespace mirel::settings
