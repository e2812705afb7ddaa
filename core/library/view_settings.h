// The library screen's view settings (the synced setting `libraryView`).
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mirel::library {

inline constexpr std::array<std::string_view, 2> LIBRARY_VIEW_MODES = {"grid", "list"};
inline constexpr std::array<std::string_view, 2> COVER_FITS = {"crop", "fit"};
inline constexpr int LIBRARY_COLUMNS_AUTO = 0;
inline constexpr int LIBRARY_COLUMNS_MIN = 3;
inline constexpr int LIBRARY_COLUMNS_MAX = 8;

struct LibraryViewSettings {
  std::string sortKey = "updated";
  std::string sortOrder = "desc";
  std::string groupBy = "none";
  std::string viewMode = "grid";
  int columns = LIBRARY_COLUMNS_AUTO;
  std::string coverFit = "crop";

  bool operator==(const LibraryViewSettings&) const = default;
};

// Every unknown or missing value falls back to its default; columns are
// rounded and clamped to 3..8, 0 staying automatic. Anything that is not an
// object resolves to the defaults.
LibraryViewSettings resolveLibraryViewSettings(const nlohmann::json& value);

nlohmann::json toJson(const LibraryViewSettings& settings);

}  // namespace mirel::library
