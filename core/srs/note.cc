/*
 * Helpers for notes: JSON reading and writing of notes and their contexts, the list of example
 * sentences a note has, and the rules for adding and merging them. It also finds the headword as a
 * whole word in a sentence for cloze cards and decides which card types a note gets. Sentences are
 * compared in a normalised form, with whitespace collapsed and NFC applied, so appendContext and
 * unionContexts treat sentences that differ only in spacing or composition as one. The note's own
 * sentence, when present, is the first entry of noteContexts, and both the cap and the choice of
 * review context work on that combined list.
 */
#include "core/srs/note.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/error.h"
#include "core/lang/text.h"

namespace mirel::srs {

using nlohmann::json;

bool isCardType(std::string_view type) {
  return std::find(SRS_CARD_TYPES.begin(), SRS_CARD_TYPES.end(), type) != SRS_CARD_TYPES.end();
}

// A non-array gives every type. An array keeps only known type names, in SRS_CARD_TYPES order and
// each once, so unknown and repeated entries drop out.
std::vector<std::string> normalizeCardTypes(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) {
    for (auto type : SRS_CARD_TYPES) out.emplace_back(type);
    return out;
  }
  for (auto type : SRS_CARD_TYPES) {
    for (const json& v : value) {
      if (v.is_string() && v.get<std::string>() == type) {
        out.emplace_back(type);
        break;
      }
    }
  }
  return out;
}

namespace {

// Missing, non-string and empty fields all read as absent.
std::optional<std::string> optionalText(const json& object, const char* field) {
  auto it = object.find(field);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

void putOptional(json& out, const char* field, const std::optional<std::string>& value) {
  if (value) out[field] = *value;
}

// Integers pass through unchanged. Finite floats under 9e15 in magnitude are truncated toward
// zero, so 1.5e12 gives 1500000000000, while NaN, 1e16 or a non-number give the fallback.
std::int64_t numberAsTime(const json& v, std::int64_t fallback) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  }
  return fallback;
}

std::string requiredText(const json& object, const char* field) {
  auto text = optionalText(object, field);
  // Empty text counts as missing too, so id, lang and headword are never empty after reading.
  if (!text) throw Error(kInvalidArgument, std::string("note '") + field + "' must be a text");
  return *text;
}

}  // namespace

std::optional<NoteContext> contextFromJson(const json& value) {
  // A context without a non-empty sentence is dropped, rather than failing the whole note.
  if (!value.is_object()) return std::nullopt;
  auto sentence = optionalText(value, "sentence");
  if (!sentence) return std::nullopt;
  NoteContext c;
  c.sentence = *sentence;
  c.bookHash = optionalText(value, "bookHash");
  c.cfi = optionalText(value, "cfi");
  auto it = value.find("addedAt");
  // A missing or unusable addedAt becomes 0.
  c.addedAt = it == value.end() ? 0 : numberAsTime(*it, 0);
  return c;
}

json contextToJson(const NoteContext& c) {
  json out = {{"sentence", c.sentence}};
  putOptional(out, "bookHash", c.bookHash);
  putOptional(out, "cfi", c.cfi);
  out["addedAt"] = c.addedAt;
  return out;
}

Note noteFromJson(const json& value) {
  if (!value.is_object()) throw Error(kInvalidArgument, "a note must be an object");
  Note n;
  n.id = requiredText(value, "id");
  n.lang = requiredText(value, "lang");
  n.headword = requiredText(value, "headword");
  // An absent dedupKey reads as the empty string, and noteToJson writes the field only when it is
  // non-empty, so a round trip does not add it.
  n.dedupKey = optionalText(value, "dedupKey").value_or("");
  n.lemma = optionalText(value, "lemma");
  n.reading = optionalText(value, "reading");
  n.definition = optionalText(value, "definition");
  n.sentence = optionalText(value, "sentence");
  n.bookHash = optionalText(value, "bookHash");
  n.cfi = optionalText(value, "cfi");
  // Invalid entries in contexts are skipped one by one.
  if (auto it = value.find("contexts"); it != value.end() && it->is_array()) {
    for (const json& c : *it) {
      if (auto context = contextFromJson(c)) n.contexts.push_back(std::move(*context));
    }
  }
  auto it = value.find("createdAt");
  n.createdAt = it == value.end() ? 0 : numberAsTime(*it, 0);
  return n;
}

json noteToJson(const Note& n) {
  json out = {{"id", n.id}};
  if (!n.dedupKey.empty()) out["dedupKey"] = n.dedupKey;
  out["lang"] = n.lang;
  out["headword"] = n.headword;
  putOptional(out, "lemma", n.lemma);
  putOptional(out, "reading", n.reading);
  putOptional(out, "definition", n.definition);
  putOptional(out, "sentence", n.sentence);
  putOptional(out, "bookHash", n.bookHash);
  putOptional(out, "cfi", n.cfi);
  if (!n.contexts.empty()) {
    json list = json::array();
    for (const auto& c : n.contexts) list.push_back(contextToJson(c));
    out["contexts"] = std::move(list);
  }
  out["createdAt"] = n.createdAt;
  return out;
}

// --- Example sentences ------------------------------------------------------

std::string normalizeContextSentence(std::string_view sentence) {
  // Runs of whitespace shrink to one space, and leading and trailing runs vanish. A space is
  // written only before a following character, and only once something is kept: " The  cat. "
  // becomes "The cat.".
  const std::u16string text = lang::toUtf16(sentence);
  std::u16string collapsed;
  collapsed.reserve(text.size());
  bool pendingSpace = false;
  for (char16_t c : text) {
    if (lang::isJsWhiteSpace(c)) {
      pendingSpace = !collapsed.empty();
      continue;
    }
    if (pendingSpace) collapsed.push_back(u' ');
    pendingSpace = false;
    collapsed.push_back(c);
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // If ICU cannot provide or apply NFC, the collapsed text is returned without normalisation.
  if (U_FAILURE(status)) return lang::toUtf8(collapsed);
  // A read-only alias over collapsed, which outlives it, so the text is not copied before
  // normalising.
  icu::UnicodeString in(false, collapsed.data(), static_cast<int32_t>(collapsed.size()));
  icu::UnicodeString out = nfc->normalize(in, status);
  if (U_FAILURE(status)) return lang::toUtf8(collapsed);
  return lang::toUtf8(std::u16string_view(out.getBuffer(), static_cast<std::size_t>(out.length())));
}

std::vector<NoteContext> noteContexts(const Note& note) {
  std::vector<NoteContext> out;
  out.reserve(note.contexts.size() + 1);
  // The main sentence comes first, with the note's book, cfi and creation time as its addedAt.
  if (note.sentence) out.push_back({*note.sentence, note.bookHash, note.cfi, note.createdAt});
  out.insert(out.end(), note.contexts.begin(), note.contexts.end());
  return out;
}

bool appendContext(Note& note, const NoteContext& context) {
  const std::string normalized = normalizeContextSentence(context.sentence);
  // A sentence that is empty or only whitespace is never stored.
  if (normalized.empty()) return false;
  const auto existing = noteContexts(note);
  // The limit counts the main sentence too, so a note holds at most MAX_NOTE_CONTEXTS sentences in
  // all.
  if (existing.size() >= MAX_NOTE_CONTEXTS) return false;
  for (const auto& c : existing) {
    // Duplicates are compared in normalised form, so "The  cat." matches "The cat.".
    if (normalizeContextSentence(c.sentence) == normalized) return false;
  }
  note.contexts.push_back(context);
  return true;
}

std::vector<NoteContext> unionContexts(const std::vector<NoteContext>& a,
                                       const std::vector<NoteContext>& b) {
  struct Keyed {
    std::u16string key;
    NoteContext context;
  };
  std::vector<Keyed> out;
  std::set<std::u16string> seen;
  // Walks a, then b, keeping the first entry for each normalised sentence. On a clash the entry
  // from a wins, with its own book, cfi and addedAt, and empty sentences are dropped.
  for (const auto* list : {&a, &b}) {
    for (const auto& c : *list) {
      std::u16string key = lang::toUtf16(normalizeContextSentence(c.sentence));
      if (key.empty() || !seen.insert(key).second) continue;
      out.push_back({std::move(key), c});
    }
  }
  // Orders by addedAt, then by normalised text on ties, so the result is the same whichever list
  // an entry came from; only the kept duplicate depends on the order.
  std::stable_sort(out.begin(), out.end(), [](const Keyed& x, const Keyed& y) {
    if (x.context.addedAt != y.context.addedAt) return x.context.addedAt < y.context.addedAt;
    return x.key < y.key;
  });
  std::vector<NoteContext> result;
  result.reserve(out.size());
  for (auto& k : out) result.push_back(std::move(k.context));
  return result;
}

std::vector<NoteContext> capContexts(std::vector<NoteContext> list, std::int64_t max) {
  // Zero or a negative max gives nothing; otherwise the first max entries in list order are kept.
  if (max <= 0) return {};
  if (list.size() > static_cast<std::size_t>(max)) list.resize(static_cast<std::size_t>(max));
  return list;
}

// --- Cloze ------------------------------------------------------------------

namespace {

// A neighbour counts as a boundary when it is neither a letter nor a number. It also counts when
// it is in Han, Hiragana, Katakana, Hangul or Thai script, so a word in those scripts may touch
// other letters. A failed script lookup counts as no boundary.
bool isBoundary(char32_t c) {
  const std::int8_t category = static_cast<std::int8_t>(u_charType(static_cast<UChar32>(c)));
  const std::uint32_t mask = U_MASK(category);
  if ((mask & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return true;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  if (U_FAILURE(status)) return false;
  return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
         script == USCRIPT_HANGUL || script == USCRIPT_THAI;
}

// Returns the first match at or after from whose neighbours are boundaries, in UTF-16 units,
// retrying one unit past each rejected match. For example, "run" in "She runs fast." is rejected
// because "s" follows it.
std::optional<ClozeSpan> clozeSpanFrom(std::u16string_view sentence, std::u16string_view headword,
                                       std::size_t from) {
  if (sentence.empty() || headword.empty()) return std::nullopt;
  for (std::size_t pos = sentence.find(headword, from); pos != std::u16string_view::npos;
       pos = sentence.find(headword, pos + 1)) {
    const std::size_t end = pos + headword.size();
    bool before = true;
    if (pos > 0) {
      std::size_t i = pos;
      // The neighbour is decoded as a whole code point, so a surrogate pair is judged as one
      // character.
      before = isBoundary(lang::previousCodePoint(sentence, i));
    }
    bool after = true;
    if (end < sentence.size()) {
      std::size_t i = end;
      after = isBoundary(lang::nextCodePoint(sentence, i));
    }
    if (before && after) return ClozeSpan{pos, end};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ClozeSpan> clozeSpan(std::u16string_view sentence, std::u16string_view headword) {
  return clozeSpanFrom(sentence, headword, 0);
}

std::optional<ClozeSpan> clozeSpan(std::string_view sentence, std::string_view headword) {
  return clozeSpan(lang::toUtf16(sentence), lang::toUtf16(headword));
}

std::optional<std::string> clozeBlankedText(std::string_view sentence, std::string_view headword,
                                            std::string_view blank) {
  const std::u16string text = lang::toUtf16(sentence);
  const std::u16string word = lang::toUtf16(headword);
  const std::u16string blank16 = lang::toUtf16(blank);
  std::u16string out;
  std::size_t copied = 0;
  bool found = false;
  for (auto span = clozeSpanFrom(text, word, 0); span;
       span = clozeSpanFrom(text, word, span->end)) {
    found = true;
    out.append(text, copied, span->start - copied);
    out += blank16;
    copied = span->end;
  }
  if (!found) return std::nullopt;
  out.append(text, copied, std::u16string::npos);
  return lang::toUtf8(out);
}

std::vector<NoteContext> clozeContexts(const Note& note) {
  std::vector<NoteContext> out;
  const std::u16string word = lang::toUtf16(note.headword);
  for (auto& c : noteContexts(note)) {
    // Only sentences that hold the headword as a whole word can show a cloze.
    if (clozeSpan(lang::toUtf16(c.sentence), word)) out.push_back(std::move(c));
  }
  return out;
}

// Listening uses only the first sentence, cloze uses sentences with a whole-word match, and other
// types use any sentence. reps picks among the candidates in rotation: reps 5 over 3 candidates
// gives index 2, and the double modulo keeps a negative reps in range.
ReviewContext selectReviewContext(const Note& note, std::string_view type, std::int64_t reps) {
  const auto all = noteContexts(note);
  std::vector<NoteContext> candidates;
  if (type == "listening") {
    if (!all.empty()) candidates.push_back(all.front());
  } else if (type == "cloze") {
    candidates = clozeContexts(note);
  } else {
    candidates = all;
  }
  if (candidates.empty()) {
    ReviewContext none;
    // With no candidate, the first sentence is still returned as the context; index and total keep
    // their defaults.
    if (!all.empty()) none.context = all.front();
    return none;
  }
  const auto total = static_cast<std::int64_t>(candidates.size());
  const std::int64_t index = ((reps % total) + total) % total;
  return {candidates[static_cast<std::size_t>(index)], index, total};
}

// --- Card types of a note ---------------------------------------------------

std::vector<std::string> applicableCardTypes(const Note& note) {
  // Here recognition and listening are always listed. Production needs a non-empty definition, and
  // cloze needs a whole-word match in the main sentence.
  std::vector<std::string> types = {"recognition"};
  if (note.definition && !note.definition->empty()) types.emplace_back("production");
  if (note.sentence && clozeSpan(*note.sentence, note.headword)) types.emplace_back("cloze");
  types.emplace_back("listening");
  return types;
}

std::vector<std::string> newlyApplicableCardTypes(const Note& note,
                                                  const std::vector<std::string>& existingTypes) {
  // Only cloze can be added later. A note that already has a cloze card gets nothing; otherwise
  // cloze is added once any sentence, main or appended, holds the headword.
  if (std::find(existingTypes.begin(), existingTypes.end(), "cloze") != existingTypes.end()) {
    return {};
  }
  if (clozeContexts(note).empty()) return {};
  return {"cloze"};
}

}  // namespace mirel::srs
