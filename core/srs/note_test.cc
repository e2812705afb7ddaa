/*
 * Tests the note rules through their public functions only, with no I/O: cloze search and
 * blanking, sentence normalisation, context append, union and cap, card-type choice, review
 * rotation and JSON round trips. Each test builds its notes with the local helper, so the primary
 * sentence is always dated 100 and no test depends on another.
 */
#include "core/srs/note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::srs {
namespace {

using nlohmann::json;

// The fixed createdAt of 100 becomes the addedAt of the primary context, which the context tests
// below check.
Note note(std::string headword, std::optional<std::string> sentence = std::nullopt) {
  Note n;
  n.id = "n1";
  n.lang = "en";
  n.headword = std::move(headword);
  n.sentence = std::move(sentence);
  n.createdAt = 100;
  return n;
}

struct ClozeCase {
  const char* sentence;
  const char* headword;
  std::optional<ClozeSpan> span;  // UTF-16 units
};

// The expected spans count UTF-16 units even though the sentences are UTF-8. In "A category of
// cats; the cat." the first two hits fail because 'e' and 's' are letters, so the span starts at
// 24. In the Thai case, four single-unit letters come before the word, so the span is 4 to 7.
TEST(ClozeSpan, FindsWholeWordsOnly) {
  const std::vector<ClozeCase> cases = {
      {"The cat sat.", "cat", ClozeSpan{4, 7}},
      {"A category of cats; the cat.", "cat", ClozeSpan{24, 27}},
      {"category", "cat", std::nullopt},
      {"cat", "cat", ClozeSpan{0, 3}},
      {"Cat naps.", "cat", std::nullopt},  // case-sensitive
      {"(cat)", "cat", ClozeSpan{1, 4}},
      {"cat2", "cat", std::nullopt},  // a number is no boundary
      {"", "cat", std::nullopt},
      {"cat", "", std::nullopt},
      // Japanese is written without spaces: kana and kanji neighbours are boundaries.
      {"私は猫が好きです。", "猫", ClozeSpan{2, 3}},
      {"今日は食べました", "食べ", ClozeSpan{3, 5}},
      {"ภาษาไทยง่าย", "ไทย", ClozeSpan{4, 7}},
      // A supplementary-plane letter next to the word is one letter, not two units.
      {"\U0001D400cat", "cat", std::nullopt},
      {"\U0001F600cat", "cat", ClozeSpan{2, 5}},  // an emoji is no letter
      {"naïve café", "café", ClozeSpan{6, 10}},
  };
  // The UTF-8 overload is used here, so these cases also show that it converts the spans to
  // UTF-16.
  for (const auto& c : cases) {
    EXPECT_EQ(clozeSpan(std::string_view(c.sentence), std::string_view(c.headword)), c.span)
        << c.sentence << " / " << c.headword;
  }
}

// In "cat's" the apostrophe is a boundary, so that occurrence is blanked too, while "category" is
// not. The third call passes its own blank in place of kClozeBlank.
TEST(ClozeSpan, BlanksEveryOccurrence) {
  EXPECT_EQ(clozeBlankedText("the cat and the cat's category", "cat"),
            "the ▁▁▁▁ and the ▁▁▁▁'s category");
  EXPECT_EQ(clozeBlankedText("category", "cat"), std::nullopt);
  EXPECT_EQ(clozeBlankedText("猫と猫", "猫", "_"), "_と_");
}

// U+3000 counts as white space, so a sentence of only spaces normalises to the empty string.
TEST(Contexts, NormalizesSentences) {
  EXPECT_EQ(normalizeContextSentence("  a \t\n b  "), "a b");
  // NFD e + combining acute becomes the composed character.
  EXPECT_EQ(normalizeContextSentence("cafe\u0301"), "caf\u00e9");
  EXPECT_EQ(normalizeContextSentence(" \u3000 "), "");
}

// The second call is refused because it normalises to the primary sentence. After one append and
// then eight more, the primary plus nine contexts reach MAX_NOTE_CONTEXTS, so the eleventh is
// refused.
TEST(Contexts, AppendRefusesEmptyRepeatedAndFull) {
  Note n = note("cat", "The cat sat.");
  EXPECT_FALSE(appendContext(n, {"   ", {}, {}, 1}));
  EXPECT_FALSE(appendContext(n, {" The  cat sat. ", {}, {}, 1}));
  EXPECT_TRUE(appendContext(n, {"A cat ran.", std::string("h"), std::string("/6/2"), 5}));
  ASSERT_EQ(n.contexts.size(), 1u);
  EXPECT_EQ(n.contexts[0].bookHash, "h");
  EXPECT_EQ(n.contexts[0].addedAt, 5);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(appendContext(n, {"Sentence " + std::to_string(i), {}, {}, 10 + i}));
  }
  EXPECT_EQ(noteContexts(n).size(), MAX_NOTE_CONTEXTS);
  EXPECT_FALSE(appendContext(n, {"One too many.", {}, {}, 99}));
}

// The primary context takes the note's own bookHash and createdAt. A note without a sentence
// yields no contexts at all.
TEST(Contexts, NoteContextsStartWithThePrimarySentence) {
  Note n = note("cat", "First.");
  n.bookHash = "b";
  n.contexts.push_back({"Second.", {}, {}, 200});
  const auto all = noteContexts(n);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].sentence, "First.");
  EXPECT_EQ(all[0].addedAt, 100);
  EXPECT_EQ(all[0].bookHash, "b");
  EXPECT_TRUE(noteContexts(note("cat")).empty());
}

// Trace: the empty sentence is dropped, and " b " repeats "b", so a's copy without bookHash is
// kept. "x" at 1 sorts first; "a" and "b" tie at 5 and are ordered by sentence. A cap of zero or
// below gives an empty list.
TEST(Contexts, UnionDropsRepeatsAndSorts) {
  const std::vector<NoteContext> a = {{"b", {}, {}, 5}, {"x", {}, {}, 1}, {"", {}, {}, 0}};
  const std::vector<NoteContext> b = {{" b ", std::string("h"), {}, 0}, {"a", {}, {}, 5}};
  const auto merged = unionContexts(a, b);
  std::vector<std::string> order;
  for (const auto& c : merged) order.push_back(c.sentence);
  EXPECT_EQ(order, (std::vector<std::string>{"x", "a", "b"}));
  EXPECT_FALSE(merged[2].bookHash);  // the first occurrence wins
  EXPECT_EQ(capContexts(merged, 2).size(), 2u);
  EXPECT_TRUE(capContexts(merged, 0).empty());
  EXPECT_TRUE(capContexts(merged, -1).empty());
}

// "The category." has no whole-word "cat" and the note has no definition, so only two types apply;
// adding both gives all four.
TEST(CardTypes, FollowTheNote) {
  Note n = note("cat", "The category.");
  EXPECT_EQ(applicableCardTypes(n), (std::vector<std::string>{"recognition", "listening"}));
  n.definition = "Katze";
  n.sentence = "The cat.";
  EXPECT_EQ(applicableCardTypes(n),
            (std::vector<std::string>{"recognition", "production", "cloze", "listening"}));
}

// "runs" does not match "run", because 's' is a letter. A later context with a real match makes
// cloze newly applicable, but only while the existing types lack it.
TEST(CardTypes, ClozeArrivesWithALaterSentence) {
  Note n = note("run", "She runs.");
  EXPECT_TRUE(newlyApplicableCardTypes(n, {"recognition", "listening"}).empty());
  n.contexts.push_back({"I run daily.", {}, {}, 500});
  EXPECT_EQ(newlyApplicableCardTypes(n, {"recognition", "listening"}),
            (std::vector<std::string>{"cloze"}));
  EXPECT_TRUE(newlyApplicableCardTypes(n, {"recognition", "cloze"}).empty());
}

// Any non-array value gives all four types. Inside an array, unknown strings and non-strings are
// dropped and canonical order is restored. An empty array stays empty.
TEST(CardTypes, Normalize) {
  EXPECT_EQ(normalizeCardTypes(json("all")).size(), 4u);
  EXPECT_EQ(normalizeCardTypes(json::array({"listening", "bogus", "recognition", 3})),
            (std::vector<std::string>{"recognition", "listening"}));
  EXPECT_TRUE(normalizeCardTypes(json::array()).empty());
}

// All three contexts are candidates except for cloze, where "No match here." is excluded, leaving
// 2. The index is reps modulo total: 4 gives 1, and -1 wraps to 2. Listening stays on the first
// context whatever reps is.
TEST(ReviewContext, RotatesThroughCandidates) {
  Note n = note("cat", "The cat sat.");
  n.contexts.push_back({"No match here.", {}, {}, 200});
  n.contexts.push_back({"A cat ran.", {}, {}, 300});
  struct Case {
    const char* type;
    std::int64_t reps;
    const char* sentence;
    std::int64_t index, total;
  };
  const std::vector<Case> cases = {
      {"recognition", 0, "The cat sat.", 0, 3}, {"recognition", 4, "No match here.", 1, 3},
      {"production", -1, "A cat ran.", 2, 3},   {"cloze", 1, "A cat ran.", 1, 2},
      {"cloze", 2, "The cat sat.", 0, 2},       {"listening", 5, "The cat sat.", 0, 1},
  };
  for (const auto& c : cases) {
    const auto r = selectReviewContext(n, c.type, c.reps);
    ASSERT_TRUE(r.context) << c.type;
    EXPECT_EQ(r.context->sentence, c.sentence) << c.type << " " << c.reps;
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(r.total, c.total);
  }
  // With no cloze candidate, a sentence is still returned but total is 0. A note without any
  // sentence returns no context.
  Note bare = note("dog", "No animal.");
  const auto none = selectReviewContext(bare, "cloze", 3);
  ASSERT_TRUE(none.context);
  EXPECT_EQ(none.context->sentence, "No animal.");
  EXPECT_EQ(none.total, 0);
  EXPECT_FALSE(selectReviewContext(note("dog"), "recognition", 0).context);
}

// Absent optionals are omitted from the JSON, inside contexts as well. Re-serialising the parsed
// note reproduces the JSON exactly. A record without a headword throws.
TEST(NoteJson, RoundTripsAndDropsEmptyFields) {
  Note n = note("cat", "The cat.");
  n.dedupKey = "en cat";
  n.definition = "Katze";
  n.contexts.push_back({"A cat.", std::string("h"), {}, 7});
  const json j = noteToJson(n);
  EXPECT_FALSE(j.contains("lemma"));
  EXPECT_EQ(j["contexts"][0], json({{"sentence", "A cat."}, {"bookHash", "h"}, {"addedAt", 7}}));
  const Note back = noteFromJson(j);
  EXPECT_EQ(noteToJson(back), j);
  EXPECT_FALSE(noteToJson(note("cat")).contains("contexts"));
  EXPECT_THROW(noteFromJson(json{{"id", "x"}, {"lang", "en"}}), std::exception);
}

}  // namespace
}  // namespace mirel::srs
