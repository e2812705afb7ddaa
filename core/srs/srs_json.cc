/*
 * Converts the scheduling records between nlohmann::json objects and the srs types. Readers start
 * from defaults and overwrite each field that is present, using small lookup helpers that throw
 * Error(kInvalidArgument) through fail with a message naming the field. Writers emit the same
 * field names the readers look up. A record read from JSON can therefore be written back and read
 * again.
 */
#include "core/srs/srs_json.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/error.h"

namespace mirel::srs {

using nlohmann::json;

namespace {

// Builds the message from the field and the expectation, e.g. fail("due", "an integer") throws
// "'due' must be an integer".
[[noreturn]] void fail(const char* field, const char* what) {
  throw Error(kInvalidArgument, std::string("'") + field + "' must be " + what);
}

// Returns a pointer into `object`, valid only while `object` lives, or null when the key is
// absent; a non-object has no members, so it also yields null.
const json* member(const json& object, const char* field) {
  auto it = object.find(field);
  return it == object.end() ? nullptr : &*it;
}

// An absent field gives `fallback`, but a present null is an error here, unlike optionalInteger
// and stringOr. NaN and infinities are rejected as well.
double numberOr(const json& object, const char* field, double fallback) {
  const json* v = member(object, field);
  if (v == nullptr) return fallback;
  if (!v->is_number() || !std::isfinite(v->get<double>())) fail(field, "a number");
  return v->get<double>();
}

}  // namespace

// Integer JSON values pass as they are. A float passes only when it is whole and its magnitude is
// below 9.0e15, which is under 2^53, so the cast is exact: 1.7e12 gives 1700000000000, while 2.5,
// 1e16 and "5" all fail.
std::int64_t integerFromJson(const json& v, const char* field) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Times come from JavaScript numbers, which may arrive written as 1.7e12.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
      return static_cast<std::int64_t>(d);
    }
  }
  fail(field, "an integer");
}

namespace {

// An absent field gives `fallback`; a present null reaches integerFromJson and fails.
std::int64_t integerOr(const json& object, const char* field, std::int64_t fallback) {
  const json* v = member(object, field);
  return v == nullptr ? fallback : integerFromJson(*v, field);
}

// Absent and null both mean "no value", so a written null (see schedulingToJson) reads back as
// nullopt.
std::optional<std::int64_t> optionalInteger(const json& object, const char* field) {
  const json* v = member(object, field);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return integerFromJson(*v, field);
}

// Absent, null and "" all come back as an empty string, so callers cannot tell them apart.
std::string stringOr(const json& object, const char* field) {
  const json* v = member(object, field);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) fail(field, "a string");
  return v->get<std::string>();
}

void requireObject(const json& value, const char* field) {
  if (!value.is_object()) fail(field, "an object");
}

}  // namespace

// Accepts an integer or a whole float, so 3.0 reaches ratingFromValue as 3. A non-whole value, a
// string or a value ratingFromValue rejects all throw.
Rating ratingFromJson(const json& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (d == std::floor(d)) {
      if (auto r = ratingFromValue(static_cast<std::int64_t>(d))) return *r;
    }
  }
  fail("rating", "1, 2, 3 or 4");
}

// Each missing field keeps the DEFAULT_SM2 value; a present field of the wrong type throws.
Sm2State sm2FromJson(const json& value) {
  requireObject(value, "sm2");
  Sm2State s;
  s.ease = numberOr(value, "ease", DEFAULT_SM2.ease);
  s.interval = integerOr(value, "interval", DEFAULT_SM2.interval);
  s.reps = integerOr(value, "reps", DEFAULT_SM2.reps);
  return s;
}

json sm2ToJson(const Sm2State& s) {
  return {{"ease", s.ease}, {"interval", s.interval}, {"reps", s.reps}};
}

Card cardFromJson(const json& value) {
  requireObject(value, "card");
  Card card;
  card.id = stringOr(value, "id");
  card.noteId = stringOr(value, "noteId");
  card.lang = stringOr(value, "lang");
  card.type = stringOr(value, "type");
  card.createdAt = integerOr(value, "createdAt", 0);

  CardScheduling& s = card.scheduling;
  // Must run after createdAt is read, because the `due` that createCard sets becomes the fallback
  // for a missing "due" below. Stability, difficulty, reps and lapses are then overwritten, with 0
  // when absent, whatever createCard chose.
  s = createCard(card.createdAt);
  // An absent "state" keeps createCard's state; a non-string or an unknown name throws.
  if (const json* state = member(value, "state")) {
    const auto parsed =
        state->is_string() ? parseCardState(state->get<std::string>()) : std::optional<CardState>();
    if (!parsed) fail("state", "\"new\", \"learning\", \"review\" or \"relearning\"");
    s.state = *parsed;
  }
  s.stability = numberOr(value, "stability", 0);
  s.difficulty = numberOr(value, "difficulty", 0);
  s.due = integerOr(value, "due", s.due);
  s.lastReview = optionalInteger(value, "lastReview");
  s.reps = integerOr(value, "reps", 0);
  s.lapses = integerOr(value, "lapses", 0);
  // An absent or null "sm2" leaves whatever createCard put in s.sm2.
  if (const json* sm2 = member(value, "sm2"); sm2 != nullptr && !sm2->is_null()) {
    s.sm2 = sm2FromJson(*sm2);
  }

  if (const json* v = member(value, "suspended"); v != nullptr && !v->is_null()) {
    if (!v->is_boolean()) fail("suspended", "a boolean");
    card.suspended = v->get<bool>();
  }
  card.buriedUntil = optionalInteger(value, "buriedUntil");
  return card;
}

// "lastReview" is always written, as null when unset, so cardFromJson reads it back as nullopt;
// "sm2" is written only when set.
json schedulingToJson(const CardScheduling& s) {
  json out = {{"state", cardStateName(s.state)},
              {"stability", s.stability},
              {"difficulty", s.difficulty},
              {"due", s.due},
              {"lastReview", s.lastReview ? json(*s.lastReview) : json(nullptr)},
              {"reps", s.reps},
              {"lapses", s.lapses}};
  if (s.sm2) out["sm2"] = sm2ToJson(*s.sm2);
  return out;
}

// Overwrites only the keys that schedulingToJson emits. A stale "sm2" key already in `card` stays
// when `s.sm2` is empty.
void mergeScheduling(json& card, const CardScheduling& s) {
  const json fields = schedulingToJson(s);
  for (auto& [key, v] : fields.items()) card[key] = v;
}

// "suspended" and "buriedUntil" appear only when set, so an absent key reads back as unset.
json cardToJson(const Card& card) {
  json out = {{"id", card.id},
              {"noteId", card.noteId},
              {"lang", card.lang},
              {"type", card.type},
              {"createdAt", card.createdAt}};
  mergeScheduling(out, card.scheduling);
  if (card.suspended) out["suspended"] = *card.suspended;
  if (card.buriedUntil) out["buriedUntil"] = *card.buriedUntil;
  return out;
}

// "id" and "cardId" are left out when empty; the rating is written as its integer value.
json reviewLogToJson(const ReviewLog& log) {
  json out = json::object();
  if (!log.id.empty()) out["id"] = log.id;
  if (!log.cardId.empty()) out["cardId"] = log.cardId;
  out["rating"] = static_cast<int>(log.rating);
  out["reviewedAt"] = log.reviewedAt;
  out["state"] = cardStateName(log.state);
  out["retrievability"] = log.retrievability;
  out["elapsedDays"] = log.elapsedDays;
  out["scheduledDays"] = log.scheduledDays;
  return out;
}

// A null value means all defaults. When "w" is present, it must have exactly p.w.size() finite
// numbers, whatever count the error text states.
FsrsParams fsrsParamsFromJson(const json& value) {
  FsrsParams p;
  if (value.is_null()) return p;
  requireObject(value, "fsrsParams");
  if (const json* w = member(value, "w")) {
    if (!w->is_array() || w->size() != p.w.size()) fail("w", "a list of 19 numbers");
    for (std::size_t i = 0; i < p.w.size(); ++i) {
      const json& x = (*w)[i];
      if (!x.is_number() || !std::isfinite(x.get<double>())) fail("w", "a list of 19 numbers");
      p.w[i] = x.get<double>();
    }
  }
  // Checked after the merge, so the default value is validated too: 0.9 passes, while 0 or 1.5
  // throw. NaN was already rejected by numberOr.
  p.requestRetention = numberOr(value, "requestRetention", p.requestRetention);
  if (!(p.requestRetention > 0 && p.requestRetention <= 1)) {
    fail("requestRetention", "above 0 and at most 1");
  }
  p.maximumInterval = numberOr(value, "maximumInterval", p.maximumInterval);
  if (p.maximumInterval < 1) fail("maximumInterval", "at least 1");
  return p;
}

json fsrsParamsToJson(const FsrsParams& p) {
  return {
      {"w", p.w}, {"requestRetention", p.requestRetention}, {"maximumInterval", p.maximumInterval}};
}

// A missing, null or empty "engine" selects FSRS. A null "fsrsParams" yields default parameters.
ReviewOptions reviewOptionsFromJson(const json& value) {
  ReviewOptions options;
  if (value.is_null()) return options;
  requireObject(value, "options");
  const std::string engine = stringOr(value, "engine");
  if (engine == "sm2") {
    options.engine = Engine::Sm2;
  } else if (engine == "fsrs" || engine.empty()) {
    options.engine = Engine::Fsrs;
  } else {
    fail("engine", "\"fsrs\" or \"sm2\"");
  }
  if (const json* p = member(value, "fsrsParams")) options.fsrsParams = fsrsParamsFromJson(*p);
  return options;
}

// The first bad entry rejects the whole list. Each entry needs "rating" and "reviewedAt"; "id" may
// be missing and then reads as empty.
std::vector<LoggedRating> loggedRatingsFromJson(const json& value) {
  if (!value.is_array()) fail("logs", "a list");
  std::vector<LoggedRating> logs;
  logs.reserve(value.size());
  for (const json& entry : value) {
    requireObject(entry, "logs[]");
    LoggedRating log;
    log.id = stringOr(entry, "id");
    const json* rating = member(entry, "rating");
    if (rating == nullptr) fail("rating", "1, 2, 3 or 4");
    log.rating = ratingFromJson(*rating);
    const json* at = member(entry, "reviewedAt");
    if (at == nullptr) fail("reviewedAt", "an integer");
    log.reviewedAt = integerFromJson(*at, "reviewedAt");
    logs.push_back(std::move(log));
  }
  return logs;
}

// Keys are the rating numbers as strings, in order: days[0] goes under "1", days[3] under "4".
json intervalsToJson(const std::array<std::int64_t, 4>& days) {
  return {{"1", days[0]}, {"2", days[1]}, {"3", days[2]}, {"4", days[3]}};
}

}  // namespace mirel::srs
