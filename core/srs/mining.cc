/*
 * Turns a looked-up word into a stored note with its cards, or into an extra sentence on the note
 * already saved for that word. The dedup key uses the lemma when one is given and not empty, else
 * the headword, so different forms sharing a lemma land on one note. mineWord builds the note and
 * its cards and passes them, with the key and the sentence as a context, to
 * SrsStore::addMinedWord, which chooses between creating and appending. mineStatus asks the same
 * question without writing, for the popup.
 */
#include "core/srs/mining.h"

#include "core/lang/text.h"
#include "core/lang/vocab_key.h"
#include "core/storage/settings_store.h"

namespace mirel::srs {

namespace {

// Maps an empty string to nullopt, so each optional note field is either absent or non-empty.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

const std::string& keyWord(const MineInput& input) {
  return input.lemma && !input.lemma->empty() ? *input.lemma : input.headword;
}

}  // namespace

std::string mineDedupKey(std::string_view lang, std::string_view word) {
  std::string key(lang);
  key += ' ';
  // vocabKey works on UTF-16, hence the round trip. The language goes in front so one spelling in
  // two languages gives two keys.
  key += lang::toUtf8(lang::vocabKey(lang::toUtf16(word), lang));
  return key;
}

std::vector<Card> buildNoteCards(const Note& note, std::int64_t now) {
  std::vector<Card> cards;
  for (auto& type : applicableCardTypes(note)) {
    Card card;
    card.id = randomUuid();
    card.noteId = note.id;
    card.lang = note.lang;
    card.type = std::move(type);
    card.createdAt = now;
    card.scheduling = createCard(now);
    cards.push_back(std::move(card));
  }
  return cards;
}

MineResult mineWord(const MineInput& input, std::int64_t now, SrsStore& store) {
  Note note;
  note.id = randomUuid();
  note.lang = input.lang;
  note.headword = input.headword;
  note.lemma = nonEmpty(input.lemma);
  note.reading = nonEmpty(input.reading);
  note.definition = nonEmpty(input.definition);
  note.sentence = nonEmpty(input.sentence);
  note.bookHash = nonEmpty(input.bookHash);
  note.cfi = nonEmpty(input.cfi);
  note.createdAt = now;
  const auto cards = buildNoteCards(note, now);

  std::optional<NoteContext> context;
  // A context is only built when there is a sentence; its addedAt is now.
  if (note.sentence) context = NoteContext{*note.sentence, note.bookHash, note.cfi, now};
  // The id is copied before the note is moved into the store. It is returned even when the store
  // appended to an existing note, in which case it names no stored note.
  const std::string id = note.id;
  const auto added =
      store.addMinedWord(std::move(note), cards, mineDedupKey(input.lang, keyWord(input)), context);
  return {added.created, added.appended, id};
}

MineStatus mineStatus(const MineInput& input, SrsStore& store) {
  auto existing = store.noteByDedup(mineDedupKey(input.lang, keyWord(input)));
  if (!existing) return MineStatus::kSave;
  // The sentence is tried with appendContext on the fetched note, which is a local object, so
  // nothing is written. True means the sentence is new and there is room. No sentence, a duplicate
  // or a full note all give kSaved.
  if (input.sentence && appendContext(*existing, NoteContext{*input.sentence, {}, {}, 0})) {
    return MineStatus::kAddSentence;
  }
  return MineStatus::kSaved;
}

std::string_view mineStatusName(MineStatus status) {
  switch (status) {
    case MineStatus::kSave:
      return "save";
    case MineStatus::kAddSentence:
      return "addSentence";
    case MineStatus::kSaved:
      return "saved";
  }
  // Reached only for a value outside the enum, which falls back to "save".
  return "save";
}

}  // namespace mirel::srs
