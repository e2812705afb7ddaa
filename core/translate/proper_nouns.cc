/*
 * Proper nouns are found in a text from three candidate sources: glossary terms (rank 0), terms
 * from the AI detector (rank 1) and capitalisation heuristics (rank 2). Overlaps are settled by
 * rank, then length, then position. The surviving spans are masked as numbered markers, the masked
 * text is translated, and restoreAndSegment parses the markers back into name and plain-text
 * segments. If any marker is missing, unknown or mangled, it falls back to the plain text with
 * markers stripped. ProperNounProvider chains these steps around another provider for each
 * request.
 */
#include "core/translate/proper_nouns.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <regex>
#include <set>

#include "core/base/ascii.h"
#include "core/lang/text.h"
#include "core/translate/hub.h"

namespace mirel::translate {
namespace {

using json = nlohmann::json;

// These are lowercase words allowed inside a name run between name-like tokens, as "van" in "Lina
// van Dorrel". isConnector compares them exactly, so matching is case-sensitive.
constexpr std::array<std::u16string_view, 18> kConnectors = {
    u"of", u"the", u"de", u"von", u"van", u"da",  u"di",  u"du", u"della",
    u"la", u"le",  u"el", u"del", u"dos", u"das", u"bin", u"al", u"ibn"};
constexpr std::u16string_view kConnectorBen = u"ben";

// A multi-word run whose every name-like word lowercases into this set ("The First Day") is not
// reported as a name. The set is built once on first use.
const std::set<std::u16string>& commonWords() {
  static const std::set<std::u16string> words = {
      u"the",   u"a",     u"an",    u"of",    u"and",   u"or",   u"but",  u"for",   u"nor",
      u"so",    u"yet",   u"to",    u"in",    u"on",    u"at",   u"by",   u"with",  u"from",
      u"as",    u"is",    u"are",   u"was",   u"were",  u"be",   u"been", u"being", u"this",
      u"that",  u"these", u"those", u"it",    u"its",   u"you",  u"he",   u"she",   u"we",
      u"they",  u"them",  u"his",   u"her",   u"my",    u"your", u"our",  u"their", u"what",
      u"when",  u"where", u"why",   u"how",   u"which", u"who",  u"whom", u"one",   u"two",
      u"three", u"first", u"last",  u"new",   u"old",   u"end",  u"part", u"time",  u"day",
      u"way",   u"thing", u"here",  u"there", u"then",  u"now",  u"today"};
  return words;
}

// Decodes the code point starting at unit i without moving i; callers keep i below text.size().
UChar32 codePointAt(std::u16string_view text, std::size_t i) {
  UChar32 c;
  std::size_t j = i;
  U16_NEXT(text.data(), j, text.size(), c);
  return c;
}

// Steps over one code point, which is two units for a surrogate pair such as an emoji.
std::size_t nextIndex(std::u16string_view text, std::size_t i) {
  U16_FWD_1(text.data(), i, text.size());
  return i;
}

bool isWordStart(UChar32 c) { return u_isalpha(c) || u_isdigit(c); }

// Apostrophes (ASCII and U+2019) and combining marks continue a word but cannot start one, so
// "O'Neil" or a letter with a combining accent stays a single token.
bool isWordPart(UChar32 c) {
  if (isWordStart(c) || c == u'\'' || c == 0x2019) return true;
  const auto type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isLatinLetter(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return u_isalpha(c) && uscript_getScript(c, &status) == USCRIPT_LATIN;
}

// Lowercases one code point at a time with u_tolower. The result can differ in length from the
// input only where a lowercase form needs a different number of UTF-16 units, which matchTerm
// checks before using folded offsets.
std::u16string lower(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = codePointAt(text, i);
    const UChar32 folded = u_tolower(c);
    i = nextIndex(text, i);
    UChar buffer[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(buffer, length, folded);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

// Holds a [start, end) range of UTF-16 units plus the capitalisation shape that makes a word look
// like a name.
struct Token {
  std::size_t start;
  std::size_t end;
  bool titleCase = false;
  bool acronym = false;
  bool mixedCase = false;
  bool nameLike() const { return titleCase || acronym || mixedCase; }
};

// cps is never empty because a token always starts at a word-start code point. "Paris" is title
// case, "NASA" or "R2D2" is an acronym (at least two capitals, nothing but capitals and digits),
// and "iPhone" is mixed case (a lowercase letter followed by a capital). A lone "I" is title case,
// since all_of over no remaining letters is true.
Token classify(std::u16string_view text, std::size_t start, std::size_t end) {
  Token token{start, end};
  std::vector<UChar32> cps;
  for (std::size_t i = start; i < end; i = nextIndex(text, i)) cps.push_back(codePointAt(text, i));
  token.titleCase = u_isupper(cps[0]) &&
                    std::all_of(cps.begin() + 1, cps.end(), [](UChar32 c) { return u_islower(c); });
  const auto uppers = std::count_if(cps.begin(), cps.end(), [](UChar32 c) { return u_isupper(c); });
  token.acronym = uppers >= 2 && std::all_of(cps.begin(), cps.end(), [](UChar32 c) {
                    return u_isupper(c) || u_isdigit(c);
                  });
  if (!token.titleCase && !token.acronym) {
    for (std::size_t i = 1; i < cps.size(); ++i) {
      if (u_islower(cps[i - 1]) && u_isupper(cps[i])) token.mixedCase = true;
    }
  }
  return token;
}

// Splits the text into tokens that begin at a letter or digit and extend over word parts;
// everything else separates tokens and is skipped.
std::vector<Token> wordTokens(std::u16string_view text) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < text.size();) {
    if (!isWordStart(codePointAt(text, i))) {
      i = nextIndex(text, i);
      continue;
    }
    std::size_t end = nextIndex(text, i);
    while (end < text.size() && isWordPart(codePointAt(text, end))) end = nextIndex(text, end);
    tokens.push_back(classify(text, i, end));
    i = end;
  }
  return tokens;
}

bool isConnector(std::u16string_view word) {
  return word == kConnectorBen ||
         std::find(kConnectors.begin(), kConnectors.end(), word) != kConnectors.end();
}

// A lower originRank wins an overlap: 0 for the glossary, 1 for the AI detector, 2 for the
// heuristics.
struct Candidate {
  ProperNounSpan span;
  int originRank;
};

// Underscore counts as a word character only for the boundary test, so "Frodo_x" does not match
// "Frodo".
bool wordCharAt(std::u16string_view text, std::size_t i) {
  const UChar32 c = codePointAt(text, i);
  return u_isalpha(c) || u_isdigit(c) || c == u'_';
}

bool wordCharBefore(std::u16string_view text, std::size_t i) {
  if (i == 0) return false;
  std::size_t j = i;
  U16_BACK_1(text.data(), 0, j);
  return wordCharAt(text, j);
}

// A term containing any Latin letter is matched as a whole word, case-insensitively unless
// caseSensitive is set. Any other term is matched as a plain substring with no boundary check, but
// only when it is at least two code points long, so a single "字" never matches.
void matchTerm(std::u16string_view text, const std::u16string& folded, const GlossaryTerm& term,
               int originRank, const char* origin, std::vector<Candidate>& out) {
  // The marker check here is on the term as given; any term containing it is skipped so that
  // masking cannot be confused.
  if (term.source.empty() || term.source.find(kMaskMarker) != std::string::npos) return;
  const auto source = lang::toUtf16(term.source);
  bool latin = false;
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < source.size(); i = nextIndex(source, i)) {
    latin = latin || isLatinLetter(codePointAt(source, i));
    ++codePoints;
  }
  auto add = [&](std::size_t at, std::size_t length) {
    ProperNounSpan span;
    span.start = at;
    span.end = at + length;
    span.source = lang::toUtf8(text.substr(at, length));
    span.origin = origin;
    if (term.policy) span.policy = *term.policy;
    span.translation = term.translation;
    span.transliteration = term.transliteration;
    out.push_back({std::move(span), originRank});
  };
  if (latin) {
    const bool ignoreCase = !term.caseSensitive;
    const std::u16string needle = ignoreCase ? lower(source) : source;
    const std::u16string_view haystack = ignoreCase ? std::u16string_view(folded) : text;
    if (haystack.size() != text.size()) return;  // case folding changed lengths: no safe offsets
    // Searching again from at + 1 also tries occurrences that overlap a rejected one.
    for (auto at = haystack.find(needle); at != std::u16string_view::npos;
         at = haystack.find(needle, at + 1)) {
      const auto end = at + needle.size();
      // The match is rejected when a word character touches either end, so "Frodo" is not found
      // inside "Frodon".
      if (wordCharBefore(text, at) || (end < text.size() && wordCharAt(text, end))) continue;
      add(at, needle.size());
    }
  } else {
    if (codePoints < 2) return;
    for (auto at = text.find(source); at != std::u16string_view::npos;
         at = text.find(source, at + source.size())) {
      add(at, source.size());
    }
  }
}

// Outside a title line, runs of name-like tokens joined by single spaces become spans when they
// hold at least two names and are not all common words. Separately, mixed-case tokens, and
// acronyms outside title lines, become single-token spans. A lone title-case word is never a span.
void heuristicCandidates(std::u16string_view text, std::vector<Candidate>& out) {
  const auto tokens = wordTokens(text);
  const auto titleish = std::count_if(tokens.begin(), tokens.end(),
                                      [](const Token& t) { return t.titleCase || t.acronym; });
  const bool titleLine =
      tokens.size() >= 2 && titleish * 10 >= static_cast<long>(tokens.size()) * 7;
  std::vector<bool> inSpanRun(tokens.size(), false);
  auto addSpan = [&](std::size_t start, std::size_t end) {
    ProperNounSpan span;
    span.start = start;
    span.end = end;
    span.source = lang::toUtf8(text.substr(start, end - start));
    span.origin = "heuristic";
    out.push_back({std::move(span), 2});
  };
  if (!titleLine) {
    for (std::size_t i = 0; i < tokens.size();) {
      if (!tokens[i].nameLike()) {
        ++i;
        continue;
      }
      std::vector<std::size_t> names = {i};
      std::size_t last = i;
      std::size_t j = i + 1;
      for (; j < tokens.size(); ++j) {
        const auto gap = text.substr(tokens[j - 1].end, tokens[j].start - tokens[j - 1].end);
        // Anything but exactly one space between tokens ends the run, so "Mary  Smith" with two
        // spaces gives no span.
        if (gap != u" ") break;
        const auto word = text.substr(tokens[j].start, tokens[j].end - tokens[j].start);
        if (tokens[j].nameLike()) {
          names.push_back(j);
          last = j;
        } else if (!isConnector(word)) {
          break;
        }
      }
      if (names.size() >= 2) {
        const bool allCommon = std::all_of(names.begin(), names.end(), [&](std::size_t k) {
          return commonWords().count(
                     lower(text.substr(tokens[k].start, tokens[k].end - tokens[k].start))) > 0;
        });
        if (!allCommon) {
          // The run ends at the last name-like token, so a trailing connector such as "of" is not
          // included. Scanning resumes just after that token.
          addSpan(tokens[i].start, tokens[last].end);
          // Tokens inside an emitted run are not emitted again on their own. A run dropped as
          // all-common does not mark its tokens, so an acronym inside it can still be emitted
          // alone below.
          for (std::size_t k = i; k <= last; ++k) inSpanRun[k] = true;
        }
      }
      i = last + 1;
    }
  }
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (inSpanRun[k]) continue;
    if (tokens[k].mixedCase || (tokens[k].acronym && !titleLine)) {
      addSpan(tokens[k].start, tokens[k].end);
    }
  }
}

// Consecutive plain pieces merge into one segment and empty pieces are skipped, so segments
// alternate between plain text and names.
void appendPlain(std::vector<TranslationSegment>& segments, std::string_view text) {
  if (text.empty()) return;
  if (!segments.empty() && !segments.back().isProperNoun) {
    segments.back().text += text;
  } else {
    segments.push_back({std::string(text), false, std::nullopt, std::nullopt});
  }
}

// Fallback cleanup: whole markers are removed even with inner spaces or in lowercase ("zqz 1
// ZQZ"), then any remaining marker fragments with their digits, then runs of whitespace collapse
// to one space. "ZQZ0ZQZ  a rencontré  ZQZ9ZQZ" becomes " a rencontré ".
std::string fallbackText(std::string_view translated) {
  static const std::regex kMarker("ZQZ\\s*\\d*\\s*ZQZ", std::regex::icase);
  static const std::regex kLeftover("ZQZ\\d*", std::regex::icase);
  static const std::regex kSpaces("\\s{2,}");
  auto text = std::regex_replace(std::string(translated), kMarker, "");
  text = std::regex_replace(text, kLeftover, "");
  return std::regex_replace(text, kSpaces, " ");
}

// Uppercasing first catches lowercase leftovers such as "zqz" that the strict restore pattern does
// not match.
bool containsMaskMarker(std::string_view text) {
  return asciiUpper(text).find(kMaskMarker) != std::string::npos;
}

// Wraps another provider and reports the inner id, so callers see the same provider. Settings are
// fetched on every request, so glossary changes take effect on the next call.
class ProperNounProvider : public TranslationProvider {
 public:
  ProperNounProvider(std::unique_ptr<TranslationProvider> inner,
                     std::function<ProperNounSettings()> settings, ProperNounDetector detector)
      : inner_(std::move(inner)), settings_(std::move(settings)), detector_(std::move(detector)) {}
  std::string id() const override { return inner_->id(); }

  TranslationResult translate(const TranslationRequest& request) override {
    const auto settings = settings_ ? settings_() : ProperNounSettings{};
    // Fields in order: glossary, extra terms (filled below), default policy, heuristics on.
    DetectOptions options{settings.glossary, {}, settings.policy, true};
    if (detector_) {
      try {
        options.extraTerms = detector_(request.text, request.target, request.cancel);
      } catch (...) {
        // The AI finding no names never fails a translation.
      }
    }
    const auto spans = detectProperNouns(request.text, options);
    // With no names found, the original request goes to the inner provider untouched.
    if (spans.empty()) return inner_->translate(request);
    const auto masked = maskProperNouns(request.text, spans);
    auto maskedRequest = request;
    maskedRequest.text = masked.text;
    auto translated = inner_->translate(maskedRequest);
    auto restored = restoreAndSegment(translated.text, masked.table);
    // The result is rebuilt from the restored text, so the detected source is copied across from
    // the inner answer.
    restored.detectedSource = translated.detectedSource;
    return restored;
  }

 private:
  std::unique_ptr<TranslationProvider> inner_;
  std::function<ProperNounSettings()> settings_;
  ProperNounDetector detector_;
};

}  // namespace

// Relies on resolveGlossaryTerms having removed fields of the wrong type, since get<std::string>
// throws on a non-string value. A missing caseSensitive means false.
std::vector<GlossaryTerm> glossaryTermsFromJson(const json& terms) {
  std::vector<GlossaryTerm> out;
  for (const auto& item : resolveGlossaryTerms(terms)) {
    GlossaryTerm term;
    term.source = item["source"].get<std::string>();
    if (item.contains("policy")) term.policy = item["policy"].get<std::string>();
    if (item.contains("translation")) term.translation = item["translation"].get<std::string>();
    if (item.contains("transliteration")) {
      term.transliteration = item["transliteration"].get<std::string>();
    }
    term.caseSensitive = item.value("caseSensitive", false);
    out.push_back(std::move(term));
  }
  return out;
}

const std::vector<GlossaryTerm>& SEED_GLOSSARY() {
  // The list is built once on first call. Its terms carry no policy and ignore case, so detection
  // gives them the default policy.
  static const std::vector<GlossaryTerm> seed = [] {
    std::vector<GlossaryTerm> terms;
    for (const char* name : {"Kings of Leon", "Coldplay", "Radiohead", "Imagine Dragons",
                             "Maroon 5", "Linkin Park", "Twenty One Pilots", "Arctic Monkeys"}) {
      terms.push_back({name, std::nullopt, std::nullopt, std::nullopt, false});
    }
    return terms;
  }();
  return seed;
}

std::vector<ProperNounSpan> detectProperNouns(std::string_view utf8, const DetectOptions& options) {
  const auto text = lang::toUtf16(utf8);
  // Folded once here and shared by every case-insensitive term match.
  const auto folded = lower(text);
  std::vector<Candidate> candidates;
  for (const auto& term : options.glossary)
    matchTerm(text, folded, term, 0, "glossary", candidates);
  for (const auto& term : options.extraTerms) matchTerm(text, folded, term, 1, "llm", candidates);
  if (options.heuristics) heuristicCandidates(text, candidates);

  // Sorts by rank, then longer spans first, then earlier start. The greedy pass below keeps each
  // candidate that overlaps nothing already kept, so a glossary "Frodo" beats any heuristic span
  // over the same letters.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.originRank != b.originRank) return a.originRank < b.originRank;
                     const auto lengthA = a.span.end - a.span.start;
                     const auto lengthB = b.span.end - b.span.start;
                     if (lengthA != lengthB) return lengthA > lengthB;
                     return a.span.start < b.span.start;
                   });
  std::vector<ProperNounSpan> kept;
  for (auto& candidate : candidates) {
    const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const ProperNounSpan& k) {
      return candidate.span.start < k.end && k.start < candidate.span.end;
    });
    if (!overlaps) kept.push_back(std::move(candidate.span));
  }
  std::vector<ProperNounSpan> out;
  for (auto& span : kept) {
    // "literal" spans are removed only after overlaps are settled, so a literal term still blocks
    // lower-ranked spans over its text and leaves it unmasked.
    if (span.policy.empty()) span.policy = options.defaultPolicy;
    if (span.policy != "literal") out.push_back(std::move(span));
  }
  // Masking needs the spans in text order, because marker i is taken from position i.
  std::sort(out.begin(), out.end(),
            [](const ProperNounSpan& a, const ProperNounSpan& b) { return a.start < b.start; });
  return out;
}

// Expects spans in text order without overlap, as detectProperNouns returns them. For example,
// "Frodo met Sam" with spans [0,5) and [10,13) gives "ZQZ0ZQZ met ZQZ1ZQZ".
MaskedText maskProperNouns(std::string_view utf8, const std::vector<ProperNounSpan>& spans) {
  const auto text = lang::toUtf16(utf8);
  MaskedText out;
  std::u16string masked;
  std::size_t at = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& span = spans[i];
    masked.append(text.substr(at, span.start - at));
    masked.append(lang::toUtf16("ZQZ" + std::to_string(i) + "ZQZ"));
    at = span.end;
    out.table.push_back(span);
  }
  masked.append(text.substr(std::min(at, text.size())));
  out.text = lang::toUtf8(masked);
  return out;
}

// Only uppercase markers with bare digits are recognised here. Any other variant stays in the
// joined text and triggers the fallback through containsMaskMarker.
TranslationResult restoreAndSegment(std::string_view translated,
                                    const std::vector<ProperNounSpan>& table) {
  TranslationResult result;
  if (table.empty()) {
    result.text = std::string(translated);
    return result;
  }
  static const std::regex kMarker("ZQZ(\\d+)ZQZ");
  std::vector<TranslationSegment> segments;
  std::vector<bool> seen(table.size(), false);
  bool corrupt = false;
  const std::string text(translated);
  std::size_t at = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kMarker);
       it != std::sregex_iterator(); ++it) {
    const auto& match = *it;
    appendPlain(segments, std::string_view(text).substr(at, match.position() - at));
    at = match.position() + match.length();
    std::size_t index = table.size();
    try {
      // Digits too large for stoul leave index at table.size(), which marks the result corrupt.
      index = std::stoul(match[1].str());
    } catch (const std::exception&) {
    }
    if (index >= table.size()) {
      corrupt = true;
      continue;
    }
    seen[index] = true;
    const auto& span = table[index];
    TranslationSegment name;
    name.isProperNoun = true;
    name.original = span.source;
    name.transliteration = span.transliteration;
    // A "keep-original" name keeps its source text. Any other policy uses the translation, else
    // the transliteration, else the source.
    name.text = span.policy == "keep-original"
                    ? span.source
                    : span.translation.value_or(span.transliteration.value_or(span.source));
    segments.push_back(std::move(name));
  }
  appendPlain(segments, std::string_view(text).substr(at));
  // A name the translator dropped is as lost as a mangled marker.
  corrupt = corrupt || std::find(seen.begin(), seen.end(), false) != seen.end();
  std::string joined;
  for (const auto& segment : segments) joined += segment.text;
  // Every failure path returns text only, with no segments.
  if (corrupt || containsMaskMarker(joined)) {
    result.text = fallbackText(translated);
    return result;
  }
  result.text = std::move(joined);
  const bool restoredAny = std::any_of(segments.begin(), segments.end(),
                                       [](const TranslationSegment& s) { return s.isProperNoun; });
  if (restoredAny) result.segments = std::move(segments);
  return result;
}

std::unique_ptr<TranslationProvider> createProperNounProvider(
    std::unique_ptr<TranslationProvider> inner, std::function<ProperNounSettings()> settings,
    ProperNounDetector detector) {
  return std::make_unique<ProperNounProvider>(std::move(inner), std::move(settings),
                                              std::move(detector));
}

}  // namespace mirel::translate
