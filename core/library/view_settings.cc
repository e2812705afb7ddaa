/*
 * Turns a stored libraryView JSON value into LibraryViewSettings and back. A text field is taken
 * only if it is one of its allowed values; otherwise the struct's default stays. Columns are
 * rounded and clamped separately. toJson writes all six fields under the same names that the
 * resolver reads.
 */
#include "core/library/view_settings.h"

#include <algorithm>
#include <cmath>

#include "core/library/book.h"

namespace mirel::library {
namespace {

// Returns the field's text only when it is a string equal to one of `allowed`; a missing,
// non-string or unknown value yields `fallback`.
template <std::size_t N>
std::string pick(const nlohmann::json& value, const char* field,
                 const std::array<std::string_view, N>& allowed, std::string fallback) {
  auto it = value.find(field);
  if (it == value.end() || !it->is_string()) return fallback;
  const auto& text = it->get_ref<const std::string&>();
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end() ? text : fallback;
}

}  // namespace

LibraryViewSettings resolveLibraryViewSettings(const nlohmann::json& value) {
  LibraryViewSettings out;
  if (!value.is_object()) return out;
  static constexpr std::array<std::string_view, 2> kOrders = {"asc", "desc"};
  out.sortKey = pick(value, "sortKey", LIBRARY_SORT_KEYS, out.sortKey);
  out.sortOrder = pick(value, "sortOrder", kOrders, out.sortOrder);
  out.groupBy = pick(value, "groupBy", LIBRARY_GROUP_MODES, out.groupBy);
  out.viewMode = pick(value, "viewMode", LIBRARY_VIEW_MODES, out.viewMode);
  out.coverFit = pick(value, "coverFit", COVER_FITS, out.coverFit);
  auto it = value.find("columns");
  if (it != value.end() && it->is_number()) {
    double c = it->get<double>();
    if (std::isfinite(c)) {
      // Rounds half up: 2.5 gives 3, and 0.4 gives 0, which means automatic. 9.6 gives 10 and is
      // clamped to 8, and 1 is clamped to 3. Non-finite values leave the default.
      double r = std::floor(c + 0.5);
      out.columns = r == 0 ? LIBRARY_COLUMNS_AUTO
                           : static_cast<int>(std::clamp(r, double{LIBRARY_COLUMNS_MIN},
                                                         double{LIBRARY_COLUMNS_MAX}));
    }
  }
  return out;
}

nlohmann::json toJson(const LibraryViewSettings& s) {
  return {{"sortKey", s.sortKey},   {"sortOrder", s.sortOrder}, {"groupBy", s.groupBy},
          {"viewMode", s.viewMode}, {"columns", s.columns},     {"coverFit", s.coverFit}};
}

}  // namespace mirel::library
