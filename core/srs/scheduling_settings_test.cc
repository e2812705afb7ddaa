/*
 * Tests normalizeScheduling on non-object input, on engine text, and on the conversion and
 * snapping of each number, then tests the parameters, options and limits derived from settings.
 * Most results are compared through schedulingSettingsToJson, so each field is checked in the form
 * it would be stored.
 */
#include "core/srs/scheduling_settings.h"

#include <gtest/gtest.h>

namespace mirel::srs {
namespace {

using nlohmann::json;

TEST(NormalizeScheduling, NonObjectsGiveTheDefaults) {
  // null, a number, the bare text "sm2" and a list must each give the full defaults.
  for (const json& value : {json(nullptr), json(3), json("sm2"), json::array({1, 2})}) {
    const SchedulingSettings s = normalizeScheduling(value);
    EXPECT_EQ(schedulingSettingsToJson(s), schedulingSettingsToJson(DEFAULT_SCHEDULING))
        << value.dump();
  }
}

TEST(NormalizeScheduling, Engine) {
  struct Case {
    json engine;
    Engine expected;
  };
  // Engine matching is exact: other capitalisation, a trailing space, a number and null all fall
  // back to FSRS.
  const Case cases[] = {{"sm2", Engine::Sm2},   {"fsrs", Engine::Fsrs}, {"SM2", Engine::Fsrs},
                        {"sm2 ", Engine::Fsrs}, {2, Engine::Fsrs},      {nullptr, Engine::Fsrs}};
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeScheduling({{"engine", c.engine}}).engine, c.expected) << c.engine.dump();
  }
}

TEST(NormalizeScheduling, NumbersSnapToOptions) {
  struct Case {
    const char* field;
    json value;
    double expected;
  };
  // Each case sets one field alone; the other fields take their defaults and are not checked here.
  const Case cases[] = {
      {"newPerDay", 25, 20},          // tie keeps the default
      {"newPerDay", 40, 30},          // tie without the default: earlier option
      {"newPerDay", "30", 30},        // text converts like Number()
      {"newPerDay", " 51 ", 50},      // white space around a number
      {"newPerDay", "", 0},           // Number("") is 0
      {"newPerDay", nullptr, 0},      // Number(null) is 0
      {"newPerDay", true, 0},         // Number(true) is 1, nearest 0
      {"newPerDay", "0x10", 15},      // hexadecimal text
      {"newPerDay", "ten", 20},       // not a number: default
      {"newPerDay", "1e9", 100},      // far above: the largest
      {"newPerDay", -7, 0},           // below: the smallest
      {"newPerDay", "Infinity", 20},  // not finite: default
      {"newPerDay", json::array({"5"}), 5},
      {"newPerDay", json::object(), 20},
      {"maxReviews", 250, 200},
      {"maxReviews", 750, 500},
      {"maxReviews", 10'000, 1000},
      {"desiredRetention", 0.875, 0.9},
      {"desiredRetention", 0.92, 0.9},
      {"desiredRetention", 0.925, 0.95},  // as doubles, 0.95 is the nearer
      {"desiredRetention", 0.97, 0.95},
      {"desiredRetention", "0.8", 0.85},
  };
  for (const Case& c : cases) {
    // Reading each field back as a double lets one table cover both the integer fields and the
    // retention field.
    const json s = schedulingSettingsToJson(normalizeScheduling({{c.field, c.value}}));
    EXPECT_DOUBLE_EQ(s.at(c.field).get<double>(), c.expected) << c.field << " = " << c.value.dump();
  }
}

TEST(NormalizeScheduling, MissingFieldsTakeDefaults) {
  // Absent fields take their defaults independently of the fields that were given.
  const SchedulingSettings s = normalizeScheduling({{"engine", "sm2"}, {"maxReviews", 500}});
  EXPECT_EQ(s.engine, Engine::Sm2);
  EXPECT_EQ(s.newPerDay, 20);
  EXPECT_EQ(s.maxReviews, 500);
  EXPECT_DOUBLE_EQ(s.desiredRetention, 0.9);
}

TEST(SchedulingSettings, ParamsOptionsAndLimits) {
  SchedulingSettings s;
  s.desiredRetention = 0.85;
  s.newPerDay = 5;
  s.maxReviews = 1000;
  EXPECT_DOUBLE_EQ(schedulingParams(s).requestRetention, 0.85);
  // Changing the retention leaves the FSRS weights at their defaults.
  EXPECT_EQ(schedulingParams(s).w, DEFAULT_FSRS_WEIGHTS);
  EXPECT_EQ(reviewOptions(s).engine, Engine::Fsrs);
  EXPECT_DOUBLE_EQ(reviewOptions(s).fsrsParams.requestRetention, 0.85);
  s.engine = Engine::Sm2;
  EXPECT_EQ(reviewOptions(s).engine, Engine::Sm2);
  // queueLimits copies the counts unchanged, whichever engine is set.
  EXPECT_EQ(queueLimits(s).newPerDay, 5);
  EXPECT_EQ(queueLimits(s).maxReviews, 1000);
}

}  // namespace
}  // namespace mirel::srs
