/*
 * Registers the lang.* commands. Each handler reads in.args through the require and optional
 * helpers, converts text arguments from UTF-8 to UTF-16 through a TextBudget and calls one
 * language function. It answers with JSON whose strings are converted back to UTF-8 and whose
 * offsets are the UTF-16 offsets of the tokens, spans or hits. A bad or over-long argument throws
 * Error(kInvalidArgument); in analyzeBatch this can happen after earlier texts were analysed, and
 * then no partial result is returned.
 */
#include "core/lang/lang_commands.h"

#include "core/error.h"
#include "core/lang/analyze.h"
#include "core/lang/lang_code.h"
#include "core/lang/lemma.h"
#include "core/lang/script.h"
#include "core/lang/search.h"
#include "core/lang/segment.h"
#include "core/lang/text.h"
#include "core/lang/vocab_key.h"

namespace mirel::lang {
namespace {

using nlohmann::json;

// Converts the texts of one call, refusing them past kMaxCallTextUnits in all.
class TextBudget {
 public:
  // Every take on one budget draws on the same allowance, which starts at kMaxCallTextUnits
  // (262,144). The texts of a batch are therefore capped together, while textArg gives each
  // argument a fresh budget.
  std::u16string take(std::string_view utf8, const char* field) {
    // A UTF-16 unit takes at least one byte and at most three: most texts
    // are judged without being converted.
    if (utf8.size() / 3 > left_) tooLong(field);
    // A text can pass the byte check and still be too long: 262,145 ASCII bytes give 87,381
    // against the allowance but convert to 262,145 units, which are refused here; 786,435 bytes
    // would already fail before conversion.
    std::u16string text = toUtf16(utf8);
    if (text.size() > left_) tooLong(field);
    // Both checks come first, so the allowance never wraps below zero.
    left_ -= text.size();
    return text;
  }

 private:
  // For the field "text" the message reads: argument 'text' is longer than 262144 UTF-16 units.
  [[noreturn]] static void tooLong(const char* field) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' is longer than " +
                                      std::to_string(kMaxCallTextUnits) + " UTF-16 units");
  }

  std::size_t left_ = kMaxCallTextUnits;
};

// A fresh budget for each call, so in lang.searchSection the text and the query are capped
// separately.
std::u16string textArg(const json& args, const char* field) {
  return TextBudget().take(requireString(args, field), field);
}

// A missing field gives "", the unknown language.
std::string langArg(const json& args, const char* field = "lang") {
  return optionalString(args, field).value_or("");
}

// A missing flag is false.
bool flagArg(const json& args, const char* field) {
  return optionalBool(args, field).value_or(false);
}

json stringList(const std::vector<std::u16string>& list) {
  json out = json::array();
  for (const auto& s : list) out.push_back(toUtf8(s));
  return out;
}

// Builds the token list for analyzeText and analyzeBatch: start, end, surface and candidates for
// each token, plus key and countable when withKeys is set. The key case is taken once from the
// analysis language, and the same key buffer is handed to vocabKeyInto for every token.
json tokensJson(const TextAnalysis& a, bool withKeys) {
  const KeyCase keyCase = keyCaseOf(a.lang);
  StringPool pool;  // one buffer for the candidates of every token
  std::u16string key;
  json tokens = json::array();
  for (const AnalyzedToken& t : a.tokens) {
    const std::u16string_view surface = a.surfaceOf(t);
    // The pool keeps the candidates of earlier tokens, so this token's candidates begin at the
    // pool's size before appending, not at index 0.
    const std::size_t first = pool.size();
    const std::size_t count = a.appendCandidatesOf(t, pool);
    json candidates = json::array();
    for (std::size_t i = 0; i < count; ++i) candidates.push_back(toUtf8(pool[first + i]));
    json token = {{"start", t.start},
                  {"end", t.end},
                  {"surface", toUtf8(surface)},
                  {"candidates", std::move(candidates)}};
    if (withKeys) {
      token["key"] = toUtf8(vocabKeyInto(surface, keyCase, key));
      token["countable"] = isCountableSurface(surface);
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

void registerLangCommands(CommandRegistry& r) {
  r.add("lang.normalizeLangCode", Audience::kInterface | Audience::kCommandLine,
        "Normalised language code (\"pt-BR\" -> \"pt\")", {{"code?", ArgKind::kString}},
        [](const CommandInput& in) {
          // With no code this answers "".
          return CommandOutput::of(normalizeLangCode(langArg(in.args, "code")));
        });

  r.add("lang.segmentWords", Audience::kCommandLine,
        "Word-like segments of a text with UTF-16 offsets",
        {{"text", ArgKind::kString}, {"lang?", ArgKind::kString}}, [](const CommandInput& in) {
          const std::u16string text = textArg(in.args, "text");
          json out = json::array();
          for (const WordToken& t : segmentWords(text, langArg(in.args))) {
            out.push_back(
                {{"start", t.start}, {"end", t.end}, {"surface", toUtf8(surfaceOf(text, t))}});
          }
          return CommandOutput::of(std::move(out));
        });

  r.add(
      "lang.segmentSentences", Audience::kInterface | Audience::kCommandLine,
      "Trimmed sentences of a text with UTF-16 offsets",
      {{"text", ArgKind::kString}, {"lang?", ArgKind::kString}}, [](const CommandInput& in) {
        const std::u16string text = textArg(in.args, "text");
        json out = json::array();
        for (const SentenceSpan& s : segmentSentences(text, langArg(in.args))) {
          out.push_back({{"start", s.start}, {"end", s.end}, {"text", toUtf8(surfaceOf(text, s))}});
        }
        return CommandOutput::of(std::move(out));
      });

  r.add("lang.analyzeText", Audience::kCommandLine,
        "Words of a text with their lemma candidates (and keys)",
        {{"text", ArgKind::kString}, {"lang?", ArgKind::kString}, {"keys?", ArgKind::kBool}},
        [](const CommandInput& in) {
          const std::u16string text = textArg(in.args, "text");
          // analyzeText turns "" and "auto" into "en", and the answer reports that resolved code,
          // not the argument.
          const TextAnalysis a = analyzeText(text, langArg(in.args));
          return CommandOutput::of(
              {{"lang", a.lang}, {"tokens", tokensJson(a, flagArg(in.args, "keys"))}});
        });

  r.add("lang.analyzeBatch", Audience::kCommandLine,
        "analyzeText over the text nodes of one section in one call",
        {{"texts", ArgKind::kArray}, {"lang?", ArgKind::kString}, {"keys?", ArgKind::kBool}},
        [](const CommandInput& in) {
          const json& texts = requireArray(in.args, "texts");
          const std::string lang = langArg(in.args);
          const bool withKeys = flagArg(in.args, "keys");
          // Normalised once, with the same fallback of "" and "auto" to "en" as analyzeText, so
          // every text uses the same rules and the answer names one code: "pt-BR" gives "pt".
          std::string normalized = normalizeLangCode(lang);
          if (normalized.empty() || normalized == AUTO_LANG) normalized = "en";
          json results = json::array();
          // One budget for the whole loop, so all the texts together stay within
          // kMaxCallTextUnits.
          TextBudget budget;
          for (const json& item : texts) {
            // A non-string item throws and discards the results of the texts already analysed.
            if (!item.is_string()) {
              throw Error(kInvalidArgument, "argument 'texts' must be an array of strings");
            }
            const std::u16string text = budget.take(item.get_ref<const std::string&>(), "texts");
            const TextAnalysis a = analyzeText(text, normalized);
            // Each text gets one entry, even an empty text, so the results line up with the texts
            // by index.
            results.push_back({{"tokens", tokensJson(a, withKeys)}});
          }
          return CommandOutput::of({{"lang", normalized}, {"results", std::move(results)}});
        });

  r.add("lang.lemmaCandidates", Audience::kCommandLine, "Ordered lemma candidates of a surface",
        {{"surface", ArgKind::kString}, {"lang?", ArgKind::kString}}, [](const CommandInput& in) {
          return CommandOutput::of(
              stringList(lemmaCandidates(textArg(in.args, "surface"), langArg(in.args))));
        });

  r.add("lang.koDeinflect", Audience::kCommandLine, "Korean dictionary-form candidates of a word",
        {{"word", ArgKind::kString}}, [](const CommandInput& in) {
          return CommandOutput::of(stringList(koDeinflect(textArg(in.args, "word"))));
        });

  r.add("lang.detectScript", Audience::kInterface | Audience::kCommandLine,
        "Script, implied language and direction of a text", {{"text", ArgKind::kString}},
        [](const CommandInput& in) {
          const ScriptGuess g = detectScript(textArg(in.args, "text"));
          json out = {{"script", g.script}, {"dir", g.dir}};
          // The lang key is left out when the guess implies no language, as for "...".
          if (!g.lang.empty()) out["lang"] = g.lang;
          return CommandOutput::of(std::move(out));
        });

  r.add("lang.dirOf", Audience::kCommandLine, "Writing direction of a script",
        {{"script", ArgKind::kString}}, [](const CommandInput& in) {
          // The script name is neither measured by a budget nor converted; it is passed on as
          // UTF-8.
          return CommandOutput::of(dirOf(requireString(in.args, "script")));
        });

  r.add("lang.isRtlLang", Audience::kCommandLine, "Whether a language is written right to left",
        {{"code?", ArgKind::kString}}, [](const CommandInput& in) {
          return CommandOutput::of(isRtlLang(langArg(in.args, "code")));
        });

  r.add("lang.vocabKey", Audience::kCommandLine, "Word key of a surface (\"\" when it has none)",
        {{"surface", ArgKind::kString}, {"lang?", ArgKind::kString}}, [](const CommandInput& in) {
          return CommandOutput::of(toUtf8(vocabKey(textArg(in.args, "surface"), langArg(in.args))));
        });

  r.add("lang.isCountableSurface", Audience::kCommandLine,
        "Whether a surface counts as a word (has a letter)", {{"surface", ArgKind::kString}},
        [](const CommandInput& in) {
          return CommandOutput::of(isCountableSurface(textArg(in.args, "surface")));
        });

  r.add("lang.searchSection", Audience::kInterface | Audience::kCommandLine,
        "Matches of a query in a section's text, with excerpts",
        {{"text", ArgKind::kString},
         {"lang?", ArgKind::kString},
         {"matchCase?", ArgKind::kBool},
         {"wholeWords?", ArgKind::kBool},
         {"query", ArgKind::kString}},
        [](const CommandInput& in) {
          const std::u16string text = textArg(in.args, "text");
          // Braced in the order of the SearchOptions fields: language, matchCase, wholeWords;
          // absent flags are false.
          const SearchOptions options{langArg(in.args), flagArg(in.args, "matchCase"),
                                      flagArg(in.args, "wholeWords")};
          json out = json::array();
          // The query goes through its own textArg, so its cap is separate from the text's.
          for (const SearchHit& h : searchSection(text, textArg(in.args, "query"), options)) {
            out.push_back({{"start", h.start},
                           {"end", h.end},
                           {"before", toUtf8(h.before)},
                           {"match", toUtf8(h.match)},
                           {"after", toUtf8(h.after)}});
          }
          return CommandOutput::of(std::move(out));
        });

  r.add("lang.constants", Audience::kInterface | Audience::kCommandLine,
        "Constants of the language engine", {}, [](const CommandInput&) {
          json langs = json::array();
          for (std::string_view l : COMMON_LEARNING_LANGS) langs.push_back(std::string(l));
          // The keys are the constants' own names.
          return CommandOutput::of({{"LANGUAGE_ENGINE_VERSION", LANGUAGE_ENGINE_VERSION},
                                    {"SAMPLE_LIMIT", SAMPLE_LIMIT},
                                    {"COMMON_LEARNING_LANGS", std::move(langs)},
                                    {"AUTO_LANG", std::string(AUTO_LANG)}});
        });
}

}  // namespace mirel::lang
