// A mined word (a note) with its example sentences, and the pure rules that
// decide which card types it gets and which sentence a review shows.
//
// Texts are UTF-8. Positions returned by the cloze search are UTF-16 code
// units, as every offset exchanged with the interface is.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::srs {

// Card types in their canonical order.
inline constexpr std::array<std::string_view, 4> SRS_CARD_TYPES = {"recognition", "production",
                                                                   "cloze", "listening"};
// A note keeps at most this many example sentences, its primary one included.
inline constexpr std::size_t MAX_NOTE_CONTEXTS = 10;
// What replaces the headword on the front of a cloze card (four U+2581).
inline constexpr std::string_view kClozeBlank = "\u2581\u2581\u2581\u2581";

bool isCardType(std::string_view type);

// A list keeps only known types in canonical order; anything else gives all four.
std::vector<std::string> normalizeCardTypes(const nlohmann::json& value);

struct NoteContext {
  std::string sentence;
  std::optional<std::string> bookHash;
  std::optional<std::string> cfi;
  std::int64_t addedAt = 0;
};

struct Note {
  std::string id;
  std::string dedupKey;
  std::string lang;
  std::string headword;
  std::optional<std::string> lemma;
  std::optional<std::string> reading;
  std::optional<std::string> definition;
  std::optional<std::string> sentence;  // the primary example
  std::optional<std::string> bookHash;  // where the primary example came from
  std::optional<std::string> cfi;
  std::vector<NoteContext> contexts;  // further examples; stored absent when empty
  std::int64_t createdAt = 0;
};

// Records as the card database stores them. Readers are lenient: optional
// fields of the wrong type are dropped; a note without a text `id`,
// `lang` or `headword` raises Error("invalid_argument").
Note noteFromJson(const nlohmann::json& value);
nlohmann::json noteToJson(const Note& note);
nlohmann::json contextToJson(const NoteContext& context);
// Nothing for a value that is not an object with a non-empty sentence.
std::optional<NoteContext> contextFromJson(const nlohmann::json& value);

// --- Example sentences ------------------------------------------------------

// White space runs collapsed to one space, trimmed, then NFC. Two contexts
// are the same sentence when these are equal.
std::string normalizeContextSentence(std::string_view sentence);

// The primary sentence (dated at the note's creation) followed by `contexts`.
std::vector<NoteContext> noteContexts(const Note& note);

// Adds the context at the end of `contexts` unless its sentence is empty,
// already among the note's contexts, or the note is full. True when added.
bool appendContext(Note& note, const NoteContext& context);

// a then b without empty or repeated sentences (first wins), ordered by
// `addedAt`, ties by normalised sentence in UTF-16 code-unit order.
std::vector<NoteContext> unionContexts(const std::vector<NoteContext>& a,
                                       const std::vector<NoteContext>& b);

std::vector<NoteContext> capContexts(std::vector<NoteContext> list, std::int64_t max);

// --- Cloze ------------------------------------------------------------------

struct ClozeSpan {
  std::size_t start = 0;  // UTF-16 code units
  std::size_t end = 0;
  bool operator==(const ClozeSpan&) const = default;
};

// The first exact, case-sensitive occurrence of `headword` whose neighbours
// are word boundaries: none, neither letter nor number, or a letter of a
// script written without spaces (Han, Hiragana, Katakana, Hangul, Thai), so
// Japanese words are found inside unspaced sentences while "cat" is not
// found inside "category".
std::optional<ClozeSpan> clozeSpan(std::u16string_view sentence, std::u16string_view headword);
std::optional<ClozeSpan> clozeSpan(std::string_view sentence, std::string_view headword);

// Every occurrence found by that search replaced by `blank`; nothing when
// there is none.
std::optional<std::string> clozeBlankedText(std::string_view sentence, std::string_view headword,
                                            std::string_view blank = kClozeBlank);

// The note's contexts whose sentence has a cloze span for the headword.
std::vector<NoteContext> clozeContexts(const Note& note);

struct ReviewContext {
  std::optional<NoteContext> context;
  std::int64_t index = 0;  // from 0
  std::int64_t total = 0;  // candidates; 0 when there were none
};

// Rotates through the candidate sentences as `reps` grows: the first context
// for listening, the cloze contexts for cloze, all contexts otherwise.
ReviewContext selectReviewContext(const Note& note, std::string_view type, std::int64_t reps);

// --- Card types of a note ---------------------------------------------------

std::vector<std::string> applicableCardTypes(const Note& note);
// ["cloze"] when the note has no cloze card yet but some context now has a
// cloze span; how a word first saved without a usable sentence gains one.
std::vector<std::string> newlyApplicableCardTypes(const Note& note,
                                                  const std::vector<std::string>& existingTypes);

}  // namespace mirel::srs
