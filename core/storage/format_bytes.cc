#include "core/storage/format_bytes.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace mirel {

std::optional<std::string> formatBytes(std::optional<double> bytes) {
  if (!bytes || !std::isfinite(*bytes) || *bytes <= 0) return std::nullopt;
  static constexpr std::array<const char*, 4> kUnits = {"B", "KB", "MB", "GB"};
  double value = *bytes;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  // Halves round up, as the interface's number formatting does; the values
  // are byte counts over powers of two, so scaling by ten stays exact.
  char number[64];
  if (unit == 0 || value >= 100) {
    std::snprintf(number, sizeof number, "%.0f", std::floor(value + 0.5));
  } else {
    std::snprintf(number, sizeof number, "%.1f", std::floor(value * 10 + 0.5) / 10);
  }
  return std::string(number) + " " + kUnits[unit];
}

}  // namespace mirel
