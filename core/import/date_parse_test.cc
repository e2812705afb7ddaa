/*
 * Checks parseDateToEpochMs against values built with utcMs. It covers ISO and legacy forms with
 * explicit zones, the edges of the representable time range, and zone-less forms read in a fixed
 * local zone.
 */
#include "core/import/date_parse.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace mirel::importer {
namespace {

TEST(ParseDateToEpochMs, IsoAndExplicitZones) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // "+002021" is the six-digit extended-year form, and "-000000" is expected to be refused.
  // "1969-12-31" lands one day before the epoch, at -86,400,000 ms.
  const Case cases[] = {
      {"2021", utcMs(2021, 1, 1)},
      {" 1999 ", utcMs(1999, 1, 1)},
      {"2021-03", utcMs(2021, 3, 1)},
      {"2021-03-04", utcMs(2021, 3, 4)},
      {"2021-03-04T10:20:30Z", utcMs(2021, 3, 4, 10, 20, 30)},
      {"2021-03-04T10:20:30.5Z", utcMs(2021, 3, 4, 10, 20, 30, 500)},
      {"2021-03-04T10:20+02:00", utcMs(2021, 3, 4, 8, 20)},
      {"+002021-01-01", utcMs(2021, 1, 1)},
      {"1969-12-31", -86400000},
      {"Thu, 04 Mar 2021 10:00:00 GMT", utcMs(2021, 3, 4, 10)},
      {"4 March 2021 10:00 UTC", utcMs(2021, 3, 4, 10)},
      {"March 4, 2021 11:00 +0100", utcMs(2021, 3, 4, 10)},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"not a date", std::nullopt},
      {"2021-02-30", std::nullopt},
      {"2021-13", std::nullopt},
      {"12345", std::nullopt},
      {"-000000-01-01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDateToEpochMs(c.text), c.ms) << c.text;
}

// The bounds are ±8.64e15 ms, exactly 100,000,000 days on either side of the epoch. Midnight UTC
// on +275760-09-13 and on -271821-04-20 are the last readable instants, and one millisecond beyond
// either one is expected to be unreadable.
TEST(ParseDateToEpochMs, DatesOutsideTheTimeValueRangeAreUnreadable) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"+275760-09-13T00:00:00Z", 8640000000000000},
      {"+275760-09-13T00:00:00.001Z", std::nullopt},
      {"-271821-04-20T00:00:00Z", -8640000000000000},
      {"-271821-04-19T23:59:59.999Z", std::nullopt},
      {"13 Sep 275760 00:00 GMT", 8640000000000000},
      {"14 Sep 275760 00:00 GMT", std::nullopt},
      {"1 Jan 300001 GMT", std::nullopt},
      // A year so long that its days in milliseconds no longer fit 64 bits.
      {"3 Mar10:00 GMT99999999999999999999", std::nullopt},
      {"3 Mar 999999999 10:00 GMT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDateToEpochMs(c.text), c.ms) << c.text;
}

TEST(ParseDateToEpochMs, DateTimesWithoutZoneAreLocal) {
  // TZ is saved first and restored afterwards, and tzset runs after each change. This returns the
  // process-wide zone used by local-time conversion to its prior state before later tests run.
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Tokyo", 1);  // UTC+9, no daylight saving
  tzset();
  // Tokyo is nine hours ahead, so 09:00 local on 4 March is 00:00 UTC. A zone-less legacy date
  // means local midnight, which is 15:00 UTC on the previous day.
  EXPECT_EQ(parseDateToEpochMs("2021-03-04T09:00"), utcMs(2021, 3, 4, 0));
  EXPECT_EQ(parseDateToEpochMs("March 4, 2021"), utcMs(2021, 3, 3, 15));
  EXPECT_EQ(parseDateToEpochMs("2021/03/04"), utcMs(2021, 3, 3, 15));
  // Date-only ISO forms stay UTC.
  EXPECT_EQ(parseDateToEpochMs("2021-03-04"), utcMs(2021, 3, 4));
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace mirel::importer
