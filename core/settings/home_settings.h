// The library home's shelf preferences (the settings record's `home`).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mirel::settings {

struct HomeSettings {
  std::vector<std::string> hiddenBlocks;
  std::vector<std::string> blockOrder;
  std::vector<std::string> filterLanguages;
  std::string density = "comfortable";   // or "compact"
  std::string shelfLayout = "carousel";  // or "grid"
  std::string coverFit = "crop";         // or "fit"
  std::int64_t columns = 0;              // 0 = automatic, else 3 … 12
  bool operator==(const HomeSettings&) const = default;
};

// DEFAULT_HOME_SETTINGS is HomeSettings{}.

// Lists keep their distinct non-empty texts in order; a choice outside its
// allowed values takes the default; columns other than 0 are rounded and
// clamped to 3 … 12. A value that is not a record gives the defaults.
HomeSettings resolveHomeSettings(const nlohmann::json& value);

nlohmann::json toJson(const HomeSettings& settings);

}  // namespace mirel::settings
