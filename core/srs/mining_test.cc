/*
 * Tests mining against a real SrsStore in a temporary directory. It covers the dedup key, the
 * cards built for a note, later sentences, the cap on sentences and the popup status. It also
 * covers store reads and writes of notes, logs and audio, merging notes that arrive by sync, and
 * recovery from a file that is not a database. The Mining fixture gives each test a fresh
 * directory and store, and word() builds English input with a book hash and an empty cfi.
 */
#include "core/srs/mining.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/srs/srs_store.h"
#include "core/storage/test_util.h"

namespace mirel::srs {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

// Sorted so comparisons ignore the order in which cards are built or read back.
std::vector<std::string> typesOf(std::vector<Card> cards) {
  std::vector<std::string> types;
  for (const auto& c : cards) types.push_back(c.type);
  std::sort(types.begin(), types.end());
  return types;
}

class Mining : public ::testing::Test {
 protected:
  MineInput word(std::string headword, std::optional<std::string> sentence) {
    MineInput in;
    in.lang = "en";
    in.headword = std::move(headword);
    in.sentence = std::move(sentence);
    in.bookHash = "book";
    // An empty cfi lets SameWordTwiceAppendsTheSecondSentence check that empty texts are dropped
    // from stored contexts.
    in.cfi = "";
    return in;
  }

  testing::TempDir dir_;
  // Declared after dir_ because members initialise in declaration order, so the directory exists
  // before the store opens in it.
  SrsStore store_{dir_.path()};
};

TEST(MineDedupKey, UsesTheWordKey) {
  // The key drops surrounding spaces and punctuation and lower-cases the word. It keeps ß, CJK
  // text and an inner apostrophe.
  EXPECT_EQ(mineDedupKey("en", "  Cats! "), "en cats");
  EXPECT_EQ(mineDedupKey("de", "Straße"), "de straße");
  EXPECT_EQ(mineDedupKey("ja", "猫"), "ja 猫");
  EXPECT_EQ(mineDedupKey("und", "Don't"), "und don't");
}

TEST(BuildNoteCards, OneFreshCardPerApplicableType) {
  Note n;
  n.id = "n";
  n.lang = "fr";
  n.headword = "chat";
  n.sentence = "Le chat dort.";
  const auto cards = buildNoteCards(n, kNow);
  // The sentence holds the headword and there is no definition, so cloze applies but production
  // does not.
  EXPECT_EQ(typesOf(cards), (std::vector<std::string>{"cloze", "listening", "recognition"}));
  for (const auto& c : cards) {
    EXPECT_EQ(c.noteId, "n");
    EXPECT_EQ(c.lang, "fr");
    EXPECT_EQ(c.createdAt, kNow);
    EXPECT_EQ(c.scheduling.due, kNow);
    EXPECT_EQ(c.scheduling.state, CardState::New);
    // 36 characters is the length of a UUID written with hyphens.
    EXPECT_EQ(c.id.size(), 36u);
  }
}

TEST_F(Mining, SameWordTwiceAppendsTheSecondSentence) {
  const auto first = mineWord(word("Cat", "The Cat sat."), kNow, store_);
  EXPECT_TRUE(first.created);
  EXPECT_FALSE(first.appended);

  // Same key despite the different case, so the sentence is appended to the first note. The
  // returned id is fresh and was never stored.
  const auto second = mineWord(word("cat", "A cat ran."), kNow + 10, store_);
  EXPECT_FALSE(second.created);
  EXPECT_TRUE(second.appended);
  EXPECT_NE(second.noteId, first.noteId);

  // The first sentence again is found among the note's sentences, so nothing is appended.
  const auto third = mineWord(word("cat", "The Cat sat."), kNow + 20, store_);
  EXPECT_FALSE(third.created);
  EXPECT_FALSE(third.appended);

  const auto notes = store_.allNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].id, first.noteId);
  EXPECT_EQ(notes[0].dedupKey, "en cat");
  // The first sentence stays on the note itself; only later ones go into contexts.
  EXPECT_EQ(notes[0].sentence, "The Cat sat.");
  ASSERT_EQ(notes[0].contexts.size(), 1u);
  EXPECT_EQ(notes[0].contexts[0].sentence, "A cat ran.");
  EXPECT_EQ(notes[0].contexts[0].addedAt, kNow + 10);
  EXPECT_EQ(notes[0].contexts[0].bookHash, "book");
  EXPECT_FALSE(notes[0].contexts[0].cfi);  // empty texts are left out
}

TEST_F(Mining, WithoutDefinitionNoProductionCard) {
  mineWord(word("cat", "The cat sat."), kNow, store_);
  EXPECT_EQ(typesOf(store_.allCards()),
            (std::vector<std::string>{"cloze", "listening", "recognition"}));
}

TEST_F(Mining, WithDefinitionAllFourCards) {
  auto in = word("cat", "The cat sat.");
  in.definition = "Katze";
  mineWord(in, kNow, store_);
  EXPECT_EQ(store_.allCards().size(), 4u);
}

TEST_F(Mining, LaterSentenceWithTheWordAddsOneClozeCard) {
  const auto first = mineWord(word("run", "She runs fast."), kNow, store_);
  // "runs" does not contain "run" as a whole word, so there is no cloze card at first.
  EXPECT_EQ(typesOf(store_.allCards()), (std::vector<std::string>{"listening", "recognition"}));
  // This sentence holds "run" as a whole word, so appending it adds a cloze card created and due
  // at that time.
  mineWord(word("run", "I run daily."), kNow + 5000, store_);
  auto cards = store_.cardsOfNote(first.noteId);
  EXPECT_EQ(typesOf(cards), (std::vector<std::string>{"cloze", "listening", "recognition"}));
  for (const auto& c : cards) {
    if (c.type != "cloze") continue;
    EXPECT_EQ(c.createdAt, kNow + 5000);
    EXPECT_EQ(c.scheduling.due, kNow + 5000);
  }
  // A third sentence with the word adds no second cloze card.
  mineWord(word("run", "We run together."), kNow + 9000, store_);
  EXPECT_EQ(store_.cardsOfNote(first.noteId).size(), 3u);
}

TEST_F(Mining, LemmaDecidesTheDuplicate) {
  auto a = word("ran", "He ran.");
  a.lemma = "run";
  auto b = word("runs", "She runs.");
  b.lemma = "run";
  EXPECT_TRUE(mineWord(a, kNow, store_).created);
  // Both inputs share the lemma, so the key is "en run" and the second input only appends.
  EXPECT_FALSE(mineWord(b, kNow + 1, store_).created);
  EXPECT_TRUE(store_.hasNote("en run"));
  EXPECT_FALSE(store_.hasNote("en ran"));
}

TEST_F(Mining, FullNoteTakesNoMoreSentences) {
  // The note's own sentence plus nine appended ones make ten, and the eleventh is refused.
  mineWord(word("cat", "Sentence 0 cat."), kNow, store_);
  for (int i = 1; i < 10; ++i) {
    EXPECT_TRUE(mineWord(word("cat", "Sentence " + std::to_string(i)), kNow + i, store_).appended);
  }
  EXPECT_FALSE(mineWord(word("cat", "Sentence 10"), kNow + 10, store_).appended);
  EXPECT_EQ(noteContexts(store_.allNotes()[0]).size(), 10u);
}

TEST_F(Mining, StatusForThePopup) {
  EXPECT_EQ(mineStatus(word("cat", "The cat."), store_), MineStatus::kSave);
  mineWord(word("cat", "The cat."), kNow, store_);
  // Sentences are compared after whitespace is collapsed and trimmed, so the padded sentence
  // counts as already saved.
  EXPECT_EQ(mineStatus(word("cat", " The  cat. "), store_), MineStatus::kSaved);
  EXPECT_EQ(mineStatus(word("cat", "Another cat."), store_), MineStatus::kAddSentence);
  // Without a sentence there is nothing to add, so the status is kSaved.
  EXPECT_EQ(mineStatus(word("cat", std::nullopt), store_), MineStatus::kSaved);
}

TEST_F(Mining, NoSentenceGivesNoContextForAnExistingNote) {
  mineWord(word("cat", std::nullopt), kNow, store_);
  const auto again = mineWord(word("cat", std::nullopt), kNow + 1, store_);
  EXPECT_FALSE(again.created);
  EXPECT_FALSE(again.appended);
  // No sentence means no cloze card.
  EXPECT_EQ(store_.allCards().size(), 2u);  // recognition, listening
}

TEST_F(Mining, StoreOperations) {
  const auto mined = mineWord(word("cat", "The cat."), kNow, store_);
  EXPECT_TRUE(store_.notesByIds({}).empty());
  // Duplicate ids collapse and unknown ids are skipped; the result is keyed by note id.
  const auto found = store_.notesByIds({mined.noteId, mined.noteId, "missing"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.at(mined.noteId).headword, "cat");
  EXPECT_FALSE(store_.noteByDedup("en dog"));

  Card card = store_.allCards()[0];
  card.suspended = true;
  ReviewLog log;
  log.id = "log1";
  log.cardId = card.id;
  log.rating = Rating::Hard;
  log.reviewedAt = kNow + 3;
  log.scheduledDays = 2;
  // The suspended flag set on the card must survive recordReview along with the log.
  store_.recordReview(card, log);
  EXPECT_TRUE(store_.card(card.id)->suspended.value_or(false));
  const auto logs = store_.allLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].cardId, card.id);
  EXPECT_EQ(logs[0].rating, Rating::Hard);
  EXPECT_EQ(logs[0].scheduledDays, 2);

  // The bytes include a NUL and 0xff, so audio must round-trip as binary and not as C text.
  NoteAudio audio{std::string("RIFF\0\x01\xff", 7), "audio/wav", "en-us", kNow};
  store_.putAudio(mined.noteId, "word", audio);
  const auto back = store_.getAudio(mined.noteId, "word");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytes, audio.bytes);
  EXPECT_EQ(back->mediaType, "audio/wav");
  EXPECT_EQ(back->voice, "en-us");
  EXPECT_FALSE(store_.getAudio(mined.noteId, "sentence"));
}

TEST_F(Mining, AudioBytesOfEveryLengthSurvive) {
  // Payloads from empty to four bytes, then 255 and 256, are each written over the same note and
  // slot and read back.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
    std::string bytes;
    // i * 37 truncated to char spreads the values across the byte range.
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 37);
    store_.putAudio("n", "sentence", {bytes, "audio/wav", "v", 0});
    EXPECT_EQ(store_.getAudio("n", "sentence")->bytes, bytes) << n;
  }
}

Note syncedNote(std::optional<std::string> sentence, std::int64_t createdAt) {
  Note n;
  n.id = "incoming";
  n.lang = "en";
  n.headword = "cat";
  n.sentence = std::move(sentence);
  n.createdAt = createdAt;
  return n;
}

TEST_F(Mining, SyncNoteWritesANewNoteWithItsCards) {
  Note n = syncedNote("The cat.", kNow);
  // With no note on the key yet, syncNote stores the incoming note under its own id, together with
  // the cards given.
  store_.syncNote(n, buildNoteCards(n, kNow), "en cat");
  ASSERT_EQ(store_.allNotes().size(), 1u);
  EXPECT_EQ(store_.allNotes()[0].id, "incoming");
  EXPECT_EQ(store_.allCards().size(), 3u);
}

TEST_F(Mining, SyncNoteMergesContextsAndKeepsTheDefinition) {
  auto in = word("cat", "Local cat one.");
  in.definition = "Katze";
  in.reading = "kæt";
  const auto mined = mineWord(in, kNow, store_);
  mineWord(word("cat", "Local cat two."), kNow + 20, store_);

  Note incoming = syncedNote("Remote cat.", kNow + 10);
  // The incoming note repeats a local sentence, which the merge must not duplicate.
  incoming.contexts.push_back({"Local cat two.", {}, {}, kNow + 20});
  store_.syncNote(incoming, buildNoteCards(incoming, kNow + 10), "en cat");

  const auto notes = store_.allNotes();
  ASSERT_EQ(notes.size(), 1u);
  const Note& n = notes[0];
  EXPECT_EQ(n.id, mined.noteId);
  // The incoming main sentence replaces the local one. The displaced "Local cat one." joins the
  // contexts ahead of "Local cat two.", ordered by addedAt.
  EXPECT_EQ(n.sentence, "Remote cat.");
  EXPECT_EQ(n.definition, "Katze");  // the incoming note had none
  EXPECT_EQ(n.reading, "kæt");
  std::vector<std::string> sentences;
  for (const auto& c : n.contexts) sentences.push_back(c.sentence);
  EXPECT_EQ(sentences, (std::vector<std::string>{"Local cat one.", "Local cat two."}));
  EXPECT_EQ(store_.allCards().size(), 4u);  // untouched

  Note withDefinition = syncedNote(std::nullopt, kNow);
  withDefinition.definition = "chat";
  // An incoming definition replaces the local one.
  store_.syncNote(withDefinition, {}, "en cat");
  EXPECT_EQ(store_.allNotes()[0].definition, "chat");
}

// Ten local sentences plus a remote main sentence are capped at ten in all. The displaced "Local
// 0" enters the contexts, and the newest, "Local 9", is dropped.
TEST_F(Mining, SyncNoteCapsTheMergedContexts) {
  mineWord(word("cat", "Local 0"), kNow, store_);
  for (int i = 1; i < 10; ++i)
    mineWord(word("cat", "Local " + std::to_string(i)), kNow + i, store_);
  store_.syncNote(syncedNote("Remote", kNow + 100), {}, "en cat");
  const Note n = store_.allNotes()[0];
  EXPECT_EQ(n.contexts.size(), 9u);
  EXPECT_EQ(noteContexts(n).size(), 10u);
  EXPECT_EQ(n.contexts.back().sentence, "Local 8");
}

TEST(SrsStoreOpen, RefusesAForeignFileAndRetries) {
  testing::TempDir dir;
  testing::writeAll(dir.path() / "mirel-srs.sqlite", "not a database at all, just text....");
  SrsStore store(dir.path());
  // The constructor does not throw; the bad file surfaces on the first call that uses the store.
  EXPECT_THROW(store.allCards(), Error);
  std::filesystem::remove(dir.path() / "mirel-srs.sqlite");
  EXPECT_TRUE(store.allCards().empty());  // the failed open was not remembered
}

}  // namespace
}  // namespace mirel::srs
