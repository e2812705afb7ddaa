/*
 * Exposes the VocabService as named "vocab.*" commands. Each handler reads its JSON arguments
 * through the helpers in the anonymous namespace, calls either the pure word-state rules or the
 * service's word and look-up stores, and returns JSON. makeVocabService builds the service over a
 * Storage: the word database is opened through storage, and the look-up database through its own
 * LazyDatabase that retries a failed open. Bad arguments raise Error with kInvalidArgument, and a
 * missing history entry raises kNotFound.
 */
#include "core/vocab/vocab_commands.h"

#include "core/error.h"
#include "core/lang/lang_code.h"
#include "core/lang/text.h"
#include "core/lang/vocab_key.h"

namespace mirel::vocab {
namespace {

using nlohmann::json;

// Reads a required string field and maps it to a VocabState. A string that names no state, such as
// "old", throws kInvalidArgument, and the message names the field.
VocabState stateArg(const json& args, const char* field) {
  const std::string& text = requireString(args, field);
  auto state = parseVocabState(text);
  if (!state) throw Error(kInvalidArgument, std::string("argument '") + field + "' is no state");
  return *state;
}

// Every element must be a string naming a state. A non-string element and an unknown name both
// fail the whole list, so the caller never gets a partial list.
std::vector<VocabState> statesArg(const json& list) {
  std::vector<VocabState> states;
  states.reserve(list.size());
  for (const json& item : list) {
    auto state =
        item.is_string() ? parseVocabState(item.get_ref<const std::string&>()) : std::nullopt;
    if (!state) throw Error(kInvalidArgument, "argument 'states' holds a value that is no state");
    states.push_back(*state);
  }
  return states;
}

// Wraps vocabRecordFromJson so that a rejected object becomes a kInvalidArgument error instead of
// an empty optional.
VocabRecord recordArg(const json& value) {
  auto record = vocabRecordFromJson(value);
  if (!record) {
    throw Error(kInvalidArgument,
                "a vocabulary record needs texts targetLang and lemmaKey and a stored state");
  }
  return *record;
}

json statsJson(const KnownStats& s) {
  return {{"total", s.total},
          {"known", s.known},
          {"learning", s.learning},
          {"unknown", s.unknown},
          {"percent", s.percent}};
}

// counts is indexed by each name's position in VOCAB_STATES, so StateCounts must keep that order.
// The reply has one field per state: new, learning, known and ignored.
json countsJson(const StateCounts& counts) {
  json out = json::object();
  for (std::size_t i = 0; i < VOCAB_STATES.size(); ++i) {
    out[std::string(VOCAB_STATES[i])] = counts[i];
  }
  return out;
}

json changeJson(const StateChange& c) {
  return {{"key", c.key}, {"surface", c.displaySurface}, {"state", stateName(c.state)}};
}

json recordsJson(const std::vector<VocabRecord>& records) {
  json out = json::array();
  for (const auto& r : records) out.push_back(toJson(r));
  return out;
}

// The language a look-up is filed under.
std::string lookupLangOf(std::string_view lang) {
  std::string normalized = lang::normalizeLangCode(lang);
  if (normalized.empty() || normalized == lang::AUTO_LANG) return "und";
  return normalized;
}

// What lookupArg reads.
ArgShape lookupShape() {
  // Only headword is required. The fields marked "?" are optional, and lookupInputFromJson leaves
  // them empty when absent.
  return {{"headword", ArgKind::kString},  {"lang?", ArgKind::kString},
          {"lemma?", ArgKind::kString},    {"sentence?", ArgKind::kString},
          {"bookHash?", ArgKind::kString}, {"cfi?", ArgKind::kString}};
}

// The language is normalised after parsing, so every look-up key starts with a normalised code or
// "und".
LookupInput lookupArg(const json& args) {
  LookupInput input = lookupInputFromJson(args);
  input.lang = lookupLangOf(input.lang);
  return input;
}

std::vector<RunInput> runsArg(const json& args) {
  // This is the default language for runs that do not name their own.
  const std::string lang = optionalString(args, "lang").value_or("");
  std::vector<RunInput> runs;
  const json& list = requireArray(args, "runs");
  runs.reserve(list.size());
  for (const json& item : list) {
    // A bare text takes the top-level lang. Texts go to UTF-16 because analysis offsets count
    // UTF-16 code units, so an emoji advances them by 2.
    if (item.is_string()) {
      runs.push_back({lang::toUtf16(item.get_ref<const std::string&>()), lang});
      continue;
    }
    if (!item.is_object()) {
      throw Error(kInvalidArgument, "argument 'runs' must hold texts or {text, lang}");
    }
    // For an object run, its own lang overrides the top-level one, and text is required.
    runs.push_back(
        {lang::toUtf16(requireString(item, "text")), optionalString(item, "lang").value_or(lang)});
  }
  return runs;
}

// The word table is listed once and shared by all runs. Each run is the token list from analysis:
// flat triples of start, end and an index into words.
json analyzedJson(const AnalyzedRuns& analysed, const std::string& lang) {
  json words = json::array();
  for (const auto& w : analysed.words) {
    words.push_back({{"lang", w.lang}, {"key", w.key}, {"state", stateName(w.state)}});
  }
  json runs = json::array();
  for (const auto& tokens : analysed.tokens) runs.push_back(tokens);
  return {{"lang", lang}, {"words", std::move(words)}, {"runs", std::move(runs)}};
}

// Only a JSON true counts as on. An absent field or a non-boolean value such as "yes" or 1 counts
// as off.
bool settingIsOn(const json& settings, const char* field) {
  auto it = settings.find(field);
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::shared_ptr<VocabService> makeVocabService(Storage& storage, std::function<void()> onChange) {
  const DatabaseSchema* lookupsSchema = findDatabaseSchema(kLookupsDatabase);
  // The LazyDatabase is held by shared_ptr and copied into the openLookups lambda, so the
  // connection lives exactly as long as the service's options do.
  auto lookups = std::make_shared<LazyDatabase>(storage.dataDir(), *lookupsSchema,
                                                LazyDatabase::OnFailure::kRetry);
  VocabServiceOptions options;
  // storage is captured by reference, so it must outlive the returned service.
  options.openVocab = [&storage]() -> Database& { return storage.database(kVocabDatabase); };
  options.openLookups = [lookups]() -> Database& { return lookups->get(); };
  // The settings are loaded on each call, so turning passiveCapture on or off takes effect at once
  // without rebuilding the service.
  options.passiveCapture = [&storage] {
    return settingIsOn(storage.settings().load(), "passiveCapture");
  };
  options.onChange = std::move(onChange);
  return std::make_shared<VocabService>(std::move(options));
}

void registerVocabCommands(CommandRegistry& r, std::shared_ptr<VocabService> service) {
  using S = std::shared_ptr<VocabService>;
  // Adapts a function of (args, service) to the registry's CommandInput handler. Each registered
  // handler keeps its own copy of the shared_ptr, so the service stays alive while any command
  // does, even after the caller's pointer is dropped.
  auto add = [&r, &service](const char* name, Audiences audiences, const char* summary,
                            ArgShape shape, std::function<json(const json&, VocabService&)> fn) {
    r.add(name, audiences, summary, std::move(shape),
          [fn = std::move(fn), s = S(service)](const CommandInput& in) {
            return CommandOutput::of(fn(in.args, *s));
          });
  };

  add("vocab.constants", Audience::kCommandLine, "The word states in order and the default state",
      {}, [](const json&, VocabService&) {
        json states = json::array();
        for (auto s : VOCAB_STATES) states.push_back(s);
        return json{{"VOCAB_STATES", states},
                    {"DEFAULT_VOCAB_STATE", stateName(DEFAULT_VOCAB_STATE)}};
      });
  add("vocab.isVocabState", Audience::kCommandLine,
      "Whether a value is one of the four word states", {{"value?", ArgKind::kAny}},
      [](const json& a, VocabService&) {
        // Any JSON value is accepted here. Only a string that names a state yields true, so a
        // number such as 3 gives false rather than an error.
        const json& value = optionalValue(a, "value");
        return json(value.is_string() && isVocabState(value.get_ref<const std::string&>()));
      });
  add("vocab.nextTapState", Audience::kCommandLine,
      "The state after one tap of the single-button cycle", {{"state", ArgKind::kString}},
      [](const json& a, VocabService&) {
        // The state is validated first, so an unknown name fails with kInvalidArgument before the
        // tap rule runs.
        return json(stateName(nextTapState(stateArg(a, "state"))));
      });
  add("vocab.toggleIgnored", Audience::kCommandLine,
      "Ignored becomes new; any other state becomes ignored", {{"state", ArgKind::kString}},
      [](const json& a, VocabService&) {
        return json(stateName(toggleIgnored(stateArg(a, "state"))));
      });
  add("vocab.vocabRecordKey", Audience::kCommandLine,
      "The primary key of a word's record (language, U+0000, key)",
      {{"lang", ArgKind::kString}, {"key", ArgKind::kString}}, [](const json& a, VocabService&) {
        return json(vocabRecordKey(requireString(a, "lang"), requireString(a, "key")));
      });
  add("vocab.knownStats", Audience::kInterface | Audience::kCommandLine,
      "Known share of a list of tokens with their states",
      {{"states?", ArgKind::kArray}, {"entries?", ArgKind::kArray}},
      [](const json& a, VocabService&) {
        // A states array wins when present. Otherwise entries is required, and a request with
        // neither fails there.
        if (const json* given = optionalArray(a, "states")) {
          return statsJson(knownStatsOfStates(statesArg(*given)));
        }
        const json& entries = requireArray(a, "entries");
        std::vector<std::u16string> surfaces;
        surfaces.reserve(entries.size());
        std::vector<VocabState> states;
        // Every entry is checked and converted before any pair is built, so one bad entry rejects
        // the whole list.
        for (const json& e : entries) {
          if (!e.is_object()) throw Error(kInvalidArgument, "an entry must be an object");
          surfaces.push_back(lang::toUtf16(requireString(e, "surface")));
          states.push_back(stateArg(e, "state"));
        }
        std::vector<SurfaceState> list;
        list.reserve(surfaces.size());
        // surfaces and states are filled by the same loop, so their lengths match and index i
        // pairs them.
        for (std::size_t i = 0; i < surfaces.size(); ++i) list.push_back({surfaces[i], states[i]});
        return statsJson(knownStats(list));
      });
  add("vocab.stateCounts", Audience::kInterface | Audience::kCommandLine,
      "Count per word state, of given states or of the stored words",
      {{"states?", ArgKind::kArray}, {"lang?", ArgKind::kString}},
      [](const json& a, VocabService& s) {
        // Given states are counted directly and no database is opened. Otherwise the stored
        // records are loaded, all of them or those of one language.
        if (const json* given = optionalArray(a, "states")) {
          return countsJson(vocabStateCounts(statesArg(*given)));
        }
        auto lang = optionalString(a, "lang");
        const auto records = lang ? s.words().loadByLang(*lang) : s.words().loadAll();
        std::vector<VocabState> states;
        states.reserve(records.size());
        for (const auto& rec : records) states.push_back(rec.state);
        return countsJson(vocabStateCounts(states));
      });

  // This command is registered directly rather than through add because the "bytes" format returns
  // raw output, which add's JSON-only wrapper cannot produce.
  r.add("vocab.analyzeRuns", Audience::kInterface | Audience::kCommandLine,
        "Words of a section's text runs with offsets, keys and states (format: \"bytes\" for "
        "the page's binary form)",
        {{"lang?", ArgKind::kString}, {"runs", ArgKind::kArray}, {"format?", ArgKind::kString}},
        [s = S(service)](const CommandInput& in) {
          const json& a = in.args;
          const std::vector<RunInput> runs = runsArg(a);
          // The reply's language comes from vocabLangOf on the top-level lang, so "en-GB" is
          // reported as "en".
          const std::string lang = vocabLangOf(optionalString(a, "lang").value_or(""));
          const std::string format = optionalString(a, "format").value_or("json");
          // The format is checked before analysis, so a bad format fails without touching the
          // database.
          if (format != "json" && format != "bytes") {
            throw Error(kInvalidArgument, "argument 'format' must be \"json\" or \"bytes\"");
          }
          AnalyzedRuns analysed = s->analyze(runs);
          if (format == "bytes") return CommandOutput::raw(encodeAnalyzedRuns(analysed, lang));
          return CommandOutput::of(analyzedJson(analysed, lang));
        });
  add("vocab.stateOf", Audience::kInterface | Audience::kCommandLine,
      "The state of the first word of a text",
      {{"text", ArgKind::kString}, {"lang?", ArgKind::kString}},
      [](const json& a, VocabService& s) {
        // A missing lang is passed as an empty string, and readState decides the language from
        // there.
        return json(stateName(
            s.words().readState(requireString(a, "text"), optionalString(a, "lang").value_or(""))));
      });
  add("vocab.setState", Audience::kInterface | Audience::kCommandLine,
      "Sets the state of every distinct word of a text",
      {{"lang?", ArgKind::kString}, {"text", ArgKind::kString}, {"state", ArgKind::kString}},
      [](const json& a, VocabService& s) {
        // The raw lang goes to setState, while vocabLangOf only names the resolved language in the
        // reply. The tests show an empty lang reported as "en".
        const std::string lang = optionalString(a, "lang").value_or("");
        json changes = json::array();
        for (const auto& c : s.setState(requireString(a, "text"), lang, stateArg(a, "state"))) {
          changes.push_back(changeJson(c));
        }
        return json{{"lang", vocabLangOf(lang)}, {"changes", std::move(changes)}};
      });
  add("vocab.setKeyState", Audience::kCommandLine, "Sets the state of one word key",
      {{"lang", ArgKind::kString},
       {"key", ArgKind::kString},
       {"surface?", ArgKind::kString},
       {"state", ArgKind::kString}},
      [](const json& a, VocabService& s) {
        auto change =
            s.setKeyState(requireString(a, "lang"), requireString(a, "key"),
                          optionalString(a, "surface").value_or(""), stateArg(a, "state"));
        // setKeyState gives no change when nothing is written, and that is sent as null.
        return change ? changeJson(*change) : json(nullptr);
      });
  add("vocab.loadByLang", Audience::kInterface | Audience::kCommandLine,
      "The word records of one language, in key order", {{"lang", ArgKind::kString}},
      [](const json& a, VocabService& s) {
        return recordsJson(s.words().loadByLang(requireString(a, "lang")));
      });
  add("vocab.loadAll", Audience::kCommandLine, "Every word record", {},
      [](const json&, VocabService& s) { return recordsJson(s.words().loadAll()); });
  add("vocab.put", Audience::kCommandLine, "Inserts or replaces one word record",
      {{"record", ArgKind::kObject}}, [](const json& a, VocabService& s) {
        // put takes a list, so a single record is sent as a one-element list.
        s.put({recordArg(requireObject(a, "record"))});
        return json(nullptr);
      });
  add("vocab.putMany", Audience::kCommandLine,
      "Inserts or replaces word records in one transaction", {{"records", ArgKind::kArray}},
      [](const json& a, VocabService& s) {
        std::vector<VocabRecord> records;
        // All records are parsed before put runs, so one malformed record rejects the whole batch
        // and nothing is written.
        for (const json& item : requireArray(a, "records")) records.push_back(recordArg(item));
        s.put(records);
        return json(nullptr);
      });
  add("vocab.remove", Audience::kCommandLine, "Deletes one word record (no error when absent)",
      {{"key", ArgKind::kString}},
      [](const json& a, VocabService& s) { return json(s.remove(requireString(a, "key"))); });

  add("vocab.lookupKey", Audience::kCommandLine, "The look-up history key of a word",
      {{"lang", ArgKind::kString}, {"word", ArgKind::kString}}, [](const json& a, VocabService&) {
        return json(lookupKey(requireString(a, "lang"), requireString(a, "word")));
      });
  add("vocab.isCapturableLookupQuery", Audience::kInterface | Audience::kCommandLine,
      "Whether a dictionary query may be recorded", {{"query", ArgKind::kString}},
      [](const json& a, VocabService&) {
        return json(isCapturableLookupQuery(requireString(a, "query")));
      });
  add("vocab.passiveCapture", Audience::kCommandLine, "Whether look-ups are recorded", {},
      [](const json&, VocabService& s) { return json(s.passiveCaptureOn()); });
  add("vocab.recordLookup", Audience::kCommandLine, "Records one look-up in the history",
      lookupShape(), [](const json& a, VocabService& s) {
        // This records even when passive capture is off. The time comes from the service's clock,
        // so tests can set it.
        return toJson(s.lookups().recordLookup(lookupArg(a), s.now()));
      });
  add("vocab.captureLookup", Audience::kInterface | Audience::kCommandLine,
      "Records a look-up when passive capture is on", lookupShape(),
      [](const json& a, VocabService& s) {
        // capture returns nothing while passive capture is off, and that is sent as null.
        auto record = s.capture(lookupArg(a));
        return record ? toJson(*record) : json(nullptr);
      });
  add("vocab.allLookups", Audience::kInterface | Audience::kCommandLine,
      "The look-up history, newest first", {}, [](const json&, VocabService& s) {
        auto list = s.lookups().allLookups();
        // The store returns records in key order, and sortLookups reorders them newest first by
        // lastAt.
        sortLookups(list);
        json out = json::array();
        for (const auto& rec : list) out.push_back(toJson(rec));
        return out;
      });
  add("vocab.removeLookup", Audience::kInterface | Audience::kCommandLine,
      "Deletes one entry of the look-up history", {{"key", ArgKind::kString}},
      [](const json& a, VocabService& s) {
        return json(s.lookups().removeLookup(requireString(a, "key")));
      });
  add("vocab.clearLookups", Audience::kInterface | Audience::kCommandLine,
      "Empties the look-up history", {}, [](const json&, VocabService& s) {
        s.lookups().clear();
        return json(nullptr);
      });
  add("vocab.resolveLookup", Audience::kInterface | Audience::kCommandLine,
      "Marks a history entry's word known or ignored and drops the entry",
      {{"key", ArgKind::kString}, {"state", ArgKind::kString}}, [](const json& a, VocabService& s) {
        const std::string& key = requireString(a, "key");
        const VocabState state = stateArg(a, "state");
        // The state is checked before the key is looked up, so a bad state fails even for an
        // unknown key.
        if (state != VocabState::kKnown && state != VocabState::kIgnored) {
          throw Error(kInvalidArgument, "a look-up resolves to known or ignored only");
        }
        auto entry = s.lookups().get(key);
        if (!entry) throw Error(kNotFound, "no look-up with this key");
        // The word comes from the lemma when it is present and non-empty, else from the headword.
        // An entry "Cats" with lemma "cat" therefore marks "cat".
        const std::string& word =
            entry->lemma && !entry->lemma->empty() ? *entry->lemma : entry->headword;
        const std::string wordKey = lang::toUtf8(lang::vocabKey(lang::toUtf16(word), entry->lang));
        // The headword is passed as the display surface, so the written record shows the form that
        // was looked up.
        auto change = s.setKeyState(entry->lang, wordKey, entry->headword, state);
        // The entry is removed even when setKeyState wrote nothing, for example when a headword of
        // only punctuation has no word key.
        s.lookups().removeLookup(key);
        return json{{"change", change ? changeJson(*change) : json(nullptr)}};
      });
}

}  // namespace mirel::vocab
