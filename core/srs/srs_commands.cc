#include "core/srs/srs_commands.h"

#include <string>

#include "core/error.h"
#include "core/srs/card.h"
#include "core/srs/fsrs.h"
#include "core/srs/review.h"
#include "core/srs/scheduling_settings.h"
#include "core/srs/sm2.h"
#include "core/srs/srs_json.h"

namespace mirel::srs {
namespace {

using nlohmann::json;

const json& arg(const json& args, const char* field) {
  auto it = args.find(field);
  if (it == args.end()) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' is missing");
  }
  return *it;
}

const json& optionalArg(const json& args, const char* field) {
  static const json kNull = nullptr;
  auto it = args.find(field);
  return it == args.end() ? kNull : *it;
}

std::int64_t timeArg(const json& args, const char* field) {
  return integerFromJson(arg(args, field), field);
}

Sm2State sm2Arg(const json& args) {
  const json& v = optionalArg(args, "sm2");
  return v.is_null() ? DEFAULT_SM2 : sm2FromJson(v);
}

json scheduleJson(const ScheduleResult& r) {
  return {{"card", schedulingToJson(r.card)}, {"log", reviewLogToJson(r.log)}};
}

json constantsJson() {
  return {{"RATING", {{"Again", 1}, {"Hard", 2}, {"Good", 3}, {"Easy", 4}}},
          {"DEFAULT_FSRS_WEIGHTS", DEFAULT_FSRS_WEIGHTS},
          {"DEFAULT_FSRS_PARAMS", fsrsParamsToJson(DEFAULT_FSRS_PARAMS)},
          {"DECAY", DECAY},
          {"FACTOR", FACTOR},
          {"DEFAULT_SM2", sm2ToJson(DEFAULT_SM2)},
          {"DEFAULT_SCHEDULING", schedulingSettingsToJson(DEFAULT_SCHEDULING)},
          {"ENGINE_OPTIONS", ENGINE_OPTIONS},
          {"NEW_PER_DAY_OPTIONS", NEW_PER_DAY_OPTIONS},
          {"MAX_REVIEWS_OPTIONS", MAX_REVIEWS_OPTIONS},
          {"RETENTION_OPTIONS", RETENTION_OPTIONS}};
}

}  // namespace

void registerSrsCommands(CommandRegistry& r) {
  r.add("srs.createCard", Audience::kCommandLine,
        "Starting scheduling fields of a card created now", [](const CommandInput& in) {
          return CommandOutput::of(schedulingToJson(createCard(timeArg(in.args, "now"))));
        });

  r.add("srs.retrievability", Audience::kCommandLine, "FSRS recall probability of a card at a time",
        [](const CommandInput& in) {
          const Card card = cardFromJson(arg(in.args, "card"));
          return CommandOutput::of(retrievability(card.scheduling, timeArg(in.args, "now")));
        });

  r.add("srs.schedule", Audience::kCommandLine,
        "FSRS: the card's next scheduling fields and its review-log entry",
        [](const CommandInput& in) {
          const Card card = cardFromJson(arg(in.args, "card"));
          return CommandOutput::of(scheduleJson(schedule(
              card.scheduling, ratingFromJson(arg(in.args, "rating")), timeArg(in.args, "now"),
              fsrsParamsFromJson(optionalArg(in.args, "params")))));
        });

  r.add("srs.previewIntervals", Audience::kCommandLine, "FSRS: days each rating would give",
        [](const CommandInput& in) {
          const Card card = cardFromJson(arg(in.args, "card"));
          return CommandOutput::of(intervalsToJson(
              previewIntervals(card.scheduling, timeArg(in.args, "now"),
                               fsrsParamsFromJson(optionalArg(in.args, "params")))));
        });

  r.add("srs.scheduleSm2", Audience::kCommandLine,
        "SM-2: the next SM-2 state, card state and due time", [](const CommandInput& in) {
          const Sm2Result res = scheduleSm2(sm2Arg(in.args), ratingFromJson(arg(in.args, "rating")),
                                            timeArg(in.args, "now"));
          return CommandOutput::of({{"sm2", sm2ToJson(res.sm2)},
                                    {"state", cardStateName(res.state)},
                                    {"due", res.due},
                                    {"scheduledDays", res.scheduledDays}});
        });

  r.add("srs.previewSm2Intervals", Audience::kCommandLine, "SM-2: days each rating would give",
        [](const CommandInput& in) {
          return CommandOutput::of(
              intervalsToJson(previewSm2Intervals(sm2Arg(in.args), timeArg(in.args, "now"))));
        });

  r.add("srs.applyReview", Audience::kCommandLine, "Grade a whole card with the chosen scheduler",
        [](const CommandInput& in) {
          const json& given = arg(in.args, "card");
          const ReviewResult res = applyReview(
              cardFromJson(given), ratingFromJson(arg(in.args, "rating")), timeArg(in.args, "now"),
              reviewOptionsFromJson(optionalArg(in.args, "options")));
          json card = given;
          mergeScheduling(card, res.card.scheduling);
          return CommandOutput::of({{"card", std::move(card)}, {"log", reviewLogToJson(res.log)}});
        });

  r.add("srs.replayCardScheduling", Audience::kCommandLine,
        "Rebuild a card from its review history", [](const CommandInput& in) {
          const json& given = arg(in.args, "card");
          const Card card = cardFromJson(given);
          std::vector<LoggedRating> logs = loggedRatingsFromJson(arg(in.args, "logs"));
          if (logs.empty()) return CommandOutput::of(given);
          return CommandOutput::of(cardToJson(replayCardScheduling(
              card, std::move(logs), reviewOptionsFromJson(optionalArg(in.args, "options")))));
        });

  r.add("srs.normalizeScheduling", Audience::kCommandLine,
        "A valid scheduling settings record from any value", [](const CommandInput& in) {
          return CommandOutput::of(
              schedulingSettingsToJson(normalizeScheduling(optionalArg(in.args, "value"))));
        });

  r.add("srs.schedulingParams", Audience::kCommandLine,
        "FSRS parameters for the scheduling settings", [](const CommandInput& in) {
          return CommandOutput::of(fsrsParamsToJson(
              schedulingParams(normalizeScheduling(optionalArg(in.args, "settings")))));
        });

  r.add("srs.reviewOptions", Audience::kCommandLine,
        "The grading options the review screen uses for the settings", [](const CommandInput& in) {
          const ReviewOptions o =
              reviewOptions(normalizeScheduling(optionalArg(in.args, "settings")));
          if (o.engine == Engine::Sm2) return CommandOutput::of({{"engine", "sm2"}});
          return CommandOutput::of(
              {{"engine", "fsrs"}, {"fsrsParams", fsrsParamsToJson(o.fsrsParams)}});
        });

  r.add("srs.queueLimits", Audience::kCommandLine, "New-card and review limits of one session",
        [](const CommandInput& in) {
          const QueueLimits l = queueLimits(normalizeScheduling(optionalArg(in.args, "settings")));
          return CommandOutput::of({{"newPerDay", l.newPerDay}, {"maxReviews", l.maxReviews}});
        });

  r.add("srs.localDayNumber", Audience::kCommandLine, "Local calendar day number of a time",
        [](const CommandInput& in) {
          return CommandOutput::of(
              localDayNumber(timeArg(in.args, "time"), timeArg(in.args, "tzOffsetMinutes")));
        });

  r.add("srs.nextDayStart", Audience::kCommandLine, "Start of the next UTC day",
        [](const CommandInput& in) {
          return CommandOutput::of(nextDayStart(timeArg(in.args, "now")));
        });

  r.add("srs.constants", Audience::kCommandLine, "Scheduler defaults, ratings and settings options",
        [](const CommandInput&) { return CommandOutput::of(constantsJson()); });
}

}  // namespace mirel::srs
