// Publication dates as books write them, read the way a JavaScript engine's
// Date.parse reads them: the ISO date-time format (date-only forms in UTC,
// date-times without an offset in local time), then the common legacy forms
// ("March 3, 2021", "3 Mar 2021 10:00 GMT", "2021/03/04", "Tue, 01 Mar 2022 …").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirel::importer {

// Milliseconds since the epoch; nothing for empty, blank or unreadable text.
// Exactly four digits give 1 January of that year, 00:00 UTC.
std::optional<std::int64_t> parseDateToEpochMs(std::string_view text);

// Date.UTC for a proleptic Gregorian date; month 1-12.
std::int64_t utcMs(std::int64_t year, int month, int day, int hour = 0, int minute = 0,
                   int second = 0, int ms = 0);

}  // namespace mirel::importer
