// Byte counts for people: "900 B", "1.5 KB", "150 KB", "2.0 GB".
#pragma once

#include <optional>
#include <string>

namespace mirel {

// Nothing for a missing, non-finite, zero or negative value. Otherwise the
// value is divided by 1,024 while it is at least 1,024 and a larger unit
// exists (B, KB, MB, GB); bytes and values of 100 or more are shown whole,
// anything else with one decimal.
std::optional<std::string> formatBytes(std::optional<double> bytes);

}  // namespace mirel
