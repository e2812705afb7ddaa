// Saving a word with the sentence it stood in: one note per word and
// language, and one card per card type that applies to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/srs/card.h"
#include "core/srs/note.h"
#include "core/srs/srs_store.h"

namespace mirel::srs {

// lang, one space, the word's vocabulary key. Notes are looked up by the key
// of the lemma when there is one, else of the headword.
std::string mineDedupKey(std::string_view lang, std::string_view word);

// One new card per applicable type, created and due at `now`.
std::vector<Card> buildNoteCards(const Note& note, std::int64_t now);

struct MineInput {
  std::string lang;  // normalised code or "und"
  std::string headword;
  std::optional<std::string> lemma;
  std::optional<std::string> reading;
  std::optional<std::string> definition;
  std::optional<std::string> sentence;
  std::optional<std::string> bookHash;
  std::optional<std::string> cfi;
};

struct MineResult {
  bool created = false;
  bool appended = false;
  // The new note's id; it names the stored note only when `created`.
  std::string noteId;
};

// A note built from `input` (empty optional texts left out), written with
// its cards in one transaction; when a note with the same key exists, the
// sentence is appended to it instead.
MineResult mineWord(const MineInput& input, std::int64_t now, SrsStore& store);

// What the look-up popup offers for a word and sentence.
enum class MineStatus { kSave, kAddSentence, kSaved };
MineStatus mineStatus(const MineInput& input, SrsStore& store);
std::string_view mineStatusName(MineStatus status);  // "save", "addSentence", "saved"

}  // namespace mirel::srs
