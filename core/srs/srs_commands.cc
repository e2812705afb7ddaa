/*
 * Registers the srs.* commands. The commands registered directly in registerSrsCommands are
 * command-line only and need no stored data: each one reads its card, ratings, times and options
 * from the arguments, calls a scheduler or settings function and returns JSON. CardCommands serves
 * the interface and the command line over stored data. Its handlers reread the scheduling settings
 * and the enabled card types from the settings store on every call, so a saved change applies to
 * the next command, and they read or write cards, notes and audio through SrsStore.
 */
#include "core/srs/srs_commands.h"

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "core/error.h"
#include "core/srs/card.h"
#include "core/srs/fsrs.h"
#include "core/srs/grading.h"
#include "core/srs/mining.h"
#include "core/srs/queue.h"
#include "core/srs/review.h"
#include "core/srs/scheduling_settings.h"
#include "core/srs/sm2.h"
#include "core/srs/srs_json.h"
#include "core/srs/srs_store.h"

namespace mirel::srs {
namespace {

using nlohmann::json;

// Times come from JavaScript numbers, so 1.7e12 is a time too (integerFromJson).
std::int64_t timeArg(const json& args, const char* field) {
  // A missing field fails in requireValue before any conversion happens.
  return integerFromJson(requireValue(args, field), field);
}

Rating ratingArg(const json& args) { return ratingFromJson(optionalValue(args, "rating")); }

Sm2State sm2Arg(const json& args) {
  const json& v = optionalValue(args, "sm2");
  // A null 'sm2' stands for a card SM-2 has not graded, so it starts from DEFAULT_SM2, just as
  // applyReview does for a card with no sm2 state.
  return v.is_null() ? DEFAULT_SM2 : sm2FromJson(v);
}

json scheduleJson(const ScheduleResult& r) {
  return {{"card", schedulingToJson(r.card)}, {"log", reviewLogToJson(r.log)}};
}

json constantsJson() {
  // The rating numbers are the Rating values the schedulers read; scheduleSm2 adds one to turn
  // them into quality.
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

// The commands over the card database.
std::int64_t nowArg(const json& args) {
  // A given 'now' takes priority. Otherwise the system clock is used, in milliseconds since the
  // Unix epoch, the unit of every time here.
  if (const json& now = optionalValue(args, "now"); !now.is_null()) {
    return integerFromJson(now, "now");
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What mineInputArg reads.
ArgShape mineInputShape() {
  // A trailing '?' marks an optional field. The list names exactly the fields mineInputArg reads.
  return {{"lang", ArgKind::kString},        {"headword", ArgKind::kString},
          {"lemma?", ArgKind::kString},      {"reading?", ArgKind::kString},
          {"definition?", ArgKind::kString}, {"sentence?", ArgKind::kString},
          {"bookHash?", ArgKind::kString},   {"cfi?", ArgKind::kString}};
}

// Takes the shape by value, so the base list from mineInputShape can be extended for one command
// without changing it for the others.
ArgShape withField(ArgShape shape, ArgField field) {
  shape.push_back(std::move(field));
  return shape;
}

MineInput mineInputArg(const json& args) {
  MineInput input;
  input.lang = requireString(args, "lang");
  input.headword = requireString(args, "headword");
  // A lang or headword that is present but empty is rejected as well.
  if (input.lang.empty() || input.headword.empty()) {
    throw Error(kInvalidArgument, "'lang' and 'headword' must not be empty");
  }
  input.lemma = optionalString(args, "lemma");
  input.reading = optionalString(args, "reading");
  input.definition = optionalString(args, "definition");
  input.sentence = optionalString(args, "sentence");
  input.bookHash = optionalString(args, "bookHash");
  input.cfi = optionalString(args, "cfi");
  return input;
}

json contextJson(const std::optional<NoteContext>& context) {
  // When there is no context, the field is sent as JSON null.
  return context ? contextToJson(*context) : json(nullptr);
}

// Handlers over stored cards, notes, audio and settings. registerAll calls shared_from_this, so an
// instance must already be owned by a shared_ptr when that call runs.
class CardCommands : public std::enable_shared_from_this<CardCommands> {
 public:
  // storage_ is kept for reading and writing settings. store_ gets a callable that fetches the SRS
  // database from the same storage.
  explicit CardCommands(Storage& storage)
      : storage_(&storage),
        store_([s = &storage]() -> Database& { return s->database(kSrsDatabase); }) {}

  SchedulingSettings scheduling() {
    // A missing setting reads as null, which normalizes to the defaults. Stored values are
    // normalized again on every read.
    return normalizeScheduling(storage_->settings().load().value("srsScheduling", json()));
  }
  std::vector<std::string> cardTypes() {
    return normalizeCardTypes(storage_->settings().load().value("srsCardTypes", json()));
  }

  // Keeps the cards whose type is in the enabled list, in input order. If no types are enabled,
  // nothing remains.
  std::vector<Card> enabledCards(const std::vector<Card>& cards) {
    const auto types = cardTypes();
    const std::set<std::string> enabled(types.begin(), types.end());
    std::vector<Card> out;
    for (const Card& c : cards) {
      if (enabled.count(c.type) != 0) out.push_back(c);
    }
    return out;
  }

  Card requireCard(const json& args) {
    // A missing or non-string cardId fails in requireString before the lookup; an unknown id fails
    // with kNotFound.
    auto card = store_.card(requireString(args, "cardId"));
    if (!card) throw Error(kNotFound, "no card with that id");
    return *card;
  }

  json item(const Card& card, const Note& note, std::int64_t now, const SchedulingSettings& s) {
    const ReviewContext chosen = selectReviewContext(note, card.type, card.scheduling.reps);
    std::optional<NoteContext> context = chosen.context;
    // When selectReviewContext chooses no context, the note's own sentence, book, position and
    // time stand in, so the card still shows a sentence.
    if (!context && note.sentence) {
      context = NoteContext{*note.sentence, note.bookHash, note.cfi, note.createdAt};
    }
    json cloze = nullptr;
    // Only cloze cards that have a sentence get cloze text, and only when clozeBlankedText returns
    // some; every other card sends null.
    if (card.type == "cloze" && context) {
      if (auto text = clozeBlankedText(context->sentence, note.headword)) cloze = *text;
    }
    // The previews follow the active engine. SM-2 previews start from the card's sm2 state, or
    // DEFAULT_SM2 if it has none. FSRS previews start from the scheduling record, using the
    // retention from the settings.
    const auto previews = s.engine == Engine::Sm2
                              ? previewSm2Intervals(card.scheduling.sm2.value_or(DEFAULT_SM2), now)
                              : previewIntervals(card.scheduling, now, schedulingParams(s));
    return {
        {"card", cardToJson(card)}, {"note", noteToJson(note)}, {"context", contextJson(context)},
        {"index", chosen.index},    {"total", chosen.total},    {"cloze", cloze},
        {"previews", previews}};
  }

  json itemFor(const Card& card, std::int64_t now, const SchedulingSettings& s) {
    auto notes = store_.notesByIds({card.noteId});
    auto note = notes.find(card.noteId);
    // A card whose note is not stored gives null rather than an error.
    if (note == notes.end()) return nullptr;
    return item(card, note->second, now, s);
  }

  void registerAll(CommandRegistry& r) {
    // This command needs no stored data, so its handler captures nothing.
    r.add("srs.mineDedupKey", Audience::kCommandLine, "The duplicate key of a word in a language",
          {{"lang", ArgKind::kString}, {"word", ArgKind::kString}}, [](const auto& in) {
            return CommandOutput::of(
                mineDedupKey(requireString(in.args, "lang"), requireString(in.args, "word")));
          });
    r.add("srs.mineWord", Audience::kInterface | Audience::kCommandLine,
          "Saves a word with its sentence as a note and its cards",
          withField(mineInputShape(), {"now?", ArgKind::kNumber}),
          [this, keep = shared_from_this()](const CommandInput& in) {
            const auto result = mineWord(mineInputArg(in.args), nowArg(in.args), store_);
            return CommandOutput::of({{"created", result.created},
                                      {"appended", result.appended},
                                      {"noteId", result.noteId}});
          });
    r.add("srs.mineStatus", Audience::kInterface | Audience::kCommandLine,
          "Whether a word can be saved, gain a sentence, or is saved", mineInputShape(),
          [this, keep = shared_from_this()](const CommandInput& in) {
            return CommandOutput::of(mineStatusName(mineStatus(mineInputArg(in.args), store_)));
          });
    r.add("srs.overview", Audience::kInterface | Audience::kCommandLine,
          "Counts, mastery and settings for the review start view", {{"now?", ArgKind::kNumber}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            const std::int64_t now = nowArg(in.args);
            // The full card list supplies the total, suspendedAll and the languages. counts and
            // mastery cover only cards of enabled types.
            const auto all = store_.allCards();
            const auto cards = enabledCards(all);
            const CardCounts counts = cardCounts(cards, now);
            const auto mastery = masteryBreakdown(cards);
            json masteryJson = json::object();
            // mastery is indexed in MASTERY_LEVELS order and sent keyed by level name.
            for (std::size_t i = 0; i < MASTERY_LEVELS.size(); ++i) {
              masteryJson[std::string(MASTERY_LEVELS[i])] = mastery[i];
            }
            return CommandOutput::of({{"total", all.size()},
                                      {"counts",
                                       {{"total", counts.total},
                                        {"suspended", counts.suspended},
                                        {"newCount", counts.newCount},
                                        {"due", counts.due}}},
                                      {"suspendedAll", cardCounts(all, now).suspended},
                                      {"mastery", masteryJson},
                                      {"cardTypes", cardTypes()},
                                      {"scheduling", schedulingSettingsToJson(scheduling())},
                                      {"langs", deckLangs(all)}});
          });
    r.add("srs.startReview", Audience::kInterface | Audience::kCommandLine,
          "Builds the review queue", {{"now?", ArgKind::kNumber}, {"lang?", ArgKind::kString}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            const std::int64_t now = nowArg(in.args);
            const SchedulingSettings s = scheduling();
            const auto lang = optionalString(in.args, "lang");
            // The queue is built from enabled cards under the daily limits from the settings.
            // Without 'lang', every language is included.
            const auto queue =
                buildReviewQueue(enabledCards(store_.allCards()), now, queueLimits(s),
                                 lang ? std::optional<std::string>(*lang) : std::nullopt);
            // The note ids are collected in queue order so that all the notes are fetched in one
            // call.
            std::vector<std::string> ids;
            for (const Card& c : queue) ids.push_back(c.noteId);
            const auto notes = store_.notesByIds(ids);
            json items = json::array();
            for (const Card& c : queue) {
              auto note = notes.find(c.noteId);
              // A queued card whose note is missing still appears, with a null note and none of
              // the item fields such as previews.
              items.push_back(note == notes.end() ? json{{"card", cardToJson(c)}, {"note", nullptr}}
                                                  : item(c, note->second, now, s));
            }
            return CommandOutput::of({{"items", items}});
          });
    r.add("srs.reviewItem", Audience::kCommandLine, "One card as the review screen shows it",
          {{"cardId", ArgKind::kString}, {"now?", ArgKind::kNumber}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            return CommandOutput::of(itemFor(requireCard(in.args), nowArg(in.args), scheduling()));
          });
    r.add("srs.grade", Audience::kInterface | Audience::kCommandLine,
          "Grades a card: schedules, logs, and suspends a new leech",
          {{"now?", ArgKind::kNumber}, {"rating", ArgKind::kNumber}, {"cardId", ArgKind::kString}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            const std::int64_t now = nowArg(in.args);
            const Rating rating = ratingArg(in.args);
            // The settings are read once, so the grading and the returned item use the same engine
            // and retention.
            const SchedulingSettings s = scheduling();
            const Card card = requireCard(in.args);
            const GradeOutcome out = gradeCard(card, rating, now, reviewOptions(s));
            // The new card and its log are stored together in one call.
            store_.recordReview(out.card, out.log);
            return CommandOutput::of({{"card", cardToJson(out.card)},
                                      {"log", reviewLogToJson(out.log)},
                                      {"leech", out.leech},
                                      {"requeue", out.requeue},
                                      {"item", itemFor(out.card, now, s)}});
          });
    r.add("srs.bury", Audience::kInterface | Audience::kCommandLine,
          "Sets a card aside until the next UTC midnight",
          {{"cardId", ArgKind::kString}, {"now?", ArgKind::kNumber}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            // buryCard receives the time, and the card it returns is written back and sent.
            const Card card = buryCard(requireCard(in.args), nowArg(in.args));
            store_.putCards({card});
            return CommandOutput::of(cardToJson(card));
          });
    r.add("srs.suspend", Audience::kInterface | Audience::kCommandLine,
          "Excludes a card from sessions until unsuspended", {{"cardId", ArgKind::kString}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            const Card card = suspendCard(requireCard(in.args));
            store_.putCards({card});
            return CommandOutput::of(cardToJson(card));
          });
    r.add("srs.unsuspendAll", Audience::kInterface | Audience::kCommandLine,
          "Clears the suspension of every card", {},
          [this, keep = shared_from_this()](const auto&) {
            std::vector<Card> changed;
            // Walks the returned list and moves each changed card out of it. Cards that are not
            // suspended, or have no suspension set, are skipped and not written.
            for (Card& c : store_.allCards()) {
              if (!c.suspended.value_or(false)) continue;
              // Clearing the optional leaves the suspension unset rather than false.
              c.suspended.reset();
              changed.push_back(std::move(c));
            }
            store_.putCards(changed);
            // Returns how many cards changed, which is 0 when none were suspended.
            return CommandOutput::of(changed.size());
          });
    r.add("srs.cardTypes", Audience::kInterface | Audience::kCommandLine, "The enabled card types",
          {}, [this, keep = shared_from_this()](const auto&) {
            return CommandOutput::of(cardTypes());
          });
    r.add("srs.saveCardTypes", Audience::kInterface | Audience::kCommandLine,
          "Stores the enabled card types", {{"types?", ArgKind::kAny}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            // The types are normalized before they are stored, so the response is exactly what was
            // stored.
            const auto types = normalizeCardTypes(optionalValue(in.args, "types"));
            storage_->settings().update({{"srsCardTypes", types}});
            return CommandOutput::of(types);
          });
    r.add("srs.scheduling", Audience::kInterface | Audience::kCommandLine,
          "The scheduling settings", {}, [this, keep = shared_from_this()](const auto&) {
            return CommandOutput::of(schedulingSettingsToJson(scheduling()));
          });
    r.add("srs.saveScheduling", Audience::kInterface | Audience::kCommandLine,
          "Stores the scheduling settings, normalised", {{"settings?", ArgKind::kAny}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            // Normalizing before storing means the stored record and the returned record are the
            // same.
            const json settings =
                schedulingSettingsToJson(normalizeScheduling(optionalValue(in.args, "settings")));
            storage_->settings().update({{"srsScheduling", settings}});
            return CommandOutput::of(settings);
          });
    r.add("srs.putAudio", Audience::kInterface | Audience::kCommandLine,
          "Keeps synthesised speech of a note",
          {{"kind", ArgKind::kString},
           {"type?", ArgKind::kString},
           {"voice?", ArgKind::kString},
           {"now?", ArgKind::kNumber},
           {"noteId", ArgKind::kString}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            const std::string& kind = requireString(in.args, "kind");
            // Only these two kinds are accepted here, while srs.getAudio passes any kind through
            // to the store.
            if (kind != "word" && kind != "sentence") {
              throw Error(kInvalidArgument, "'kind' must be \"word\" or \"sentence\"");
            }
            // The audio arrives as the command's byte payload next to the JSON arguments; an empty
            // payload is rejected before anything is stored.
            if (in.bytes.empty()) throw Error(kInvalidArgument, "no audio bytes");
            NoteAudio audio;
            audio.bytes.assign(in.bytes.begin(), in.bytes.end());
            // A missing media type or voice is stored as empty text.
            audio.mediaType = optionalString(in.args, "type").value_or("");
            audio.voice = optionalString(in.args, "voice").value_or("");
            audio.createdAt = nowArg(in.args);
            // noteId is read last, so a bad kind or missing bytes fails before the note id is
            // checked.
            store_.putAudio(requireString(in.args, "noteId"), kind, audio);
            return CommandOutput::of(nullptr);
          });
    r.add("srs.getAudio", Audience::kInterface | Audience::kCommandLine,
          "The stored speech of a note, or null",
          {{"noteId", ArgKind::kString}, {"kind", ArgKind::kString}},
          [this, keep = shared_from_this()](const CommandInput& in) {
            auto audio =
                store_.getAudio(requireString(in.args, "noteId"), requireString(in.args, "kind"));
            if (!audio) return CommandOutput::of(nullptr);
            // A stored recording goes back as raw bytes rather than JSON.
            return CommandOutput::raw(Bytes(audio->bytes.begin(), audio->bytes.end()));
          });
  }

 private:
  Storage* storage_;
  SrsStore store_;
};

}  // namespace

// The commands that need no stored data are registered first. CardCommands is then created with
// make_shared so that shared_from_this works inside registerAll. The shared_ptr from make_shared
// goes out of scope right after that call, and the copies captured by the handlers keep the object
// alive.
void registerSrsCommands(CommandRegistry& r, Storage& storage) {
  r.add("srs.createCard", Audience::kCommandLine,
        "Starting scheduling fields of a card created now", {{"now", ArgKind::kNumber}},
        [](const CommandInput& in) {
          // Returns only the scheduling fields of a card created at 'now', not a whole card.
          return CommandOutput::of(schedulingToJson(createCard(timeArg(in.args, "now"))));
        });

  r.add("srs.retrievability", Audience::kCommandLine, "FSRS recall probability of a card at a time",
        {{"card", ArgKind::kObject}, {"now", ArgKind::kNumber}}, [](const CommandInput& in) {
          const Card card = cardFromJson(requireObject(in.args, "card"));
          return CommandOutput::of(retrievability(card.scheduling, timeArg(in.args, "now")));
        });

  r.add("srs.schedule", Audience::kCommandLine,
        "FSRS: the card's next scheduling fields and its review-log entry",
        {{"card", ArgKind::kObject},
         {"rating", ArgKind::kNumber},
         {"now", ArgKind::kNumber},
         {"params?", ArgKind::kAny}},
        [](const CommandInput& in) {
          const Card card = cardFromJson(requireObject(in.args, "card"));
          return CommandOutput::of(
              scheduleJson(schedule(card.scheduling, ratingArg(in.args), timeArg(in.args, "now"),
                                    fsrsParamsFromJson(optionalValue(in.args, "params")))));
        });

  r.add("srs.previewIntervals", Audience::kCommandLine, "FSRS: days each rating would give",
        {{"card", ArgKind::kObject}, {"now", ArgKind::kNumber}, {"params?", ArgKind::kAny}},
        [](const CommandInput& in) {
          const Card card = cardFromJson(requireObject(in.args, "card"));
          return CommandOutput::of(intervalsToJson(
              previewIntervals(card.scheduling, timeArg(in.args, "now"),
                               fsrsParamsFromJson(optionalValue(in.args, "params")))));
        });

  r.add("srs.scheduleSm2", Audience::kCommandLine,
        "SM-2: the next SM-2 state, card state and due time",
        {{"sm2?", ArgKind::kObject}, {"rating", ArgKind::kNumber}, {"now", ArgKind::kNumber}},
        [](const CommandInput& in) {
          const Sm2Result res =
              scheduleSm2(sm2Arg(in.args), ratingArg(in.args), timeArg(in.args, "now"));
          return CommandOutput::of({{"sm2", sm2ToJson(res.sm2)},
                                    {"state", cardStateName(res.state)},
                                    {"due", res.due},
                                    {"scheduledDays", res.scheduledDays}});
        });

  r.add("srs.previewSm2Intervals", Audience::kCommandLine, "SM-2: days each rating would give",
        {{"sm2?", ArgKind::kObject}, {"now", ArgKind::kNumber}}, [](const CommandInput& in) {
          return CommandOutput::of(
              intervalsToJson(previewSm2Intervals(sm2Arg(in.args), timeArg(in.args, "now"))));
        });

  r.add("srs.applyReview", Audience::kCommandLine, "Grade a whole card with the chosen scheduler",
        {{"card", ArgKind::kObject},
         {"rating", ArgKind::kNumber},
         {"now", ArgKind::kNumber},
         {"options?", ArgKind::kAny}},
        [](const CommandInput& in) {
          const json& given = requireObject(in.args, "card");
          const ReviewResult res =
              applyReview(cardFromJson(given), ratingArg(in.args), timeArg(in.args, "now"),
                          reviewOptionsFromJson(optionalValue(in.args, "options")));
          // Responds with the caller's own card object with the new scheduling merged in, so
          // anything outside the scheduling is returned as given rather than rebuilt by
          // cardToJson.
          json card = given;
          mergeScheduling(card, res.card.scheduling);
          return CommandOutput::of({{"card", std::move(card)}, {"log", reviewLogToJson(res.log)}});
        });

  r.add("srs.replayCardScheduling", Audience::kCommandLine,
        "Rebuild a card from its review history",
        {{"card", ArgKind::kObject}, {"logs", ArgKind::kArray}, {"options?", ArgKind::kAny}},
        [](const CommandInput& in) {
          const json& given = requireObject(in.args, "card");
          const Card card = cardFromJson(given);
          std::vector<LoggedRating> logs = loggedRatingsFromJson(requireArray(in.args, "logs"));
          // With no logs the given JSON is returned as it is, matching replayCardScheduling's
          // no-log case without a round trip through cardFromJson and cardToJson.
          if (logs.empty()) return CommandOutput::of(given);
          return CommandOutput::of(cardToJson(replayCardScheduling(
              card, std::move(logs), reviewOptionsFromJson(optionalValue(in.args, "options")))));
        });

  r.add("srs.normalizeScheduling", Audience::kCommandLine,
        "A valid scheduling settings record from any value", {{"value?", ArgKind::kAny}},
        [](const CommandInput& in) {
          return CommandOutput::of(
              schedulingSettingsToJson(normalizeScheduling(optionalValue(in.args, "value"))));
        });

  r.add("srs.schedulingParams", Audience::kCommandLine,
        "FSRS parameters for the scheduling settings", {{"settings?", ArgKind::kAny}},
        [](const CommandInput& in) {
          return CommandOutput::of(fsrsParamsToJson(
              schedulingParams(normalizeScheduling(optionalValue(in.args, "settings")))));
        });

  r.add("srs.reviewOptions", Audience::kCommandLine,
        "The grading options the review screen uses for the settings",
        {{"settings?", ArgKind::kAny}}, [](const CommandInput& in) {
          const ReviewOptions o =
              reviewOptions(normalizeScheduling(optionalValue(in.args, "settings")));
          // SM-2 options carry only the engine, since that path has no use for FSRS parameters.
          if (o.engine == Engine::Sm2) return CommandOutput::of({{"engine", "sm2"}});
          return CommandOutput::of(
              {{"engine", "fsrs"}, {"fsrsParams", fsrsParamsToJson(o.fsrsParams)}});
        });

  r.add("srs.queueLimits", Audience::kCommandLine, "New-card and review limits of one session",
        {{"settings?", ArgKind::kAny}}, [](const CommandInput& in) {
          const QueueLimits l =
              queueLimits(normalizeScheduling(optionalValue(in.args, "settings")));
          return CommandOutput::of({{"newPerDay", l.newPerDay}, {"maxReviews", l.maxReviews}});
        });

  r.add("srs.localDayNumber", Audience::kCommandLine, "Local calendar day number of a time",
        {{"time", ArgKind::kNumber}, {"tzOffsetMinutes", ArgKind::kNumber}},
        [](const CommandInput& in) {
          // The offset is read with timeArg too, so it must be an integer-valued number, such as
          // -480 for UTC+8.
          return CommandOutput::of(
              localDayNumber(timeArg(in.args, "time"), timeArg(in.args, "tzOffsetMinutes")));
        });

  r.add("srs.nextDayStart", Audience::kCommandLine, "Start of the next UTC day",
        {{"now", ArgKind::kNumber}}, [](const CommandInput& in) {
          return CommandOutput::of(nextDayStart(timeArg(in.args, "now")));
        });

  r.add("srs.constants", Audience::kCommandLine, "Scheduler defaults, ratings and settings options",
        {}, [](const CommandInput&) { return CommandOutput::of(constantsJson()); });

  // Every card handler holds the shared state, so it lives as long as the registry.
  std::make_shared<CardCommands>(storage)->registerAll(r);
}

}  // namespace mirel::srs
