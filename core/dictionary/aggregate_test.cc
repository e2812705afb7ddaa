/*
 * Tests the catalogue helpers and aggregateLookupMulti with fake providers that answer from a
 * word-to-bodies map and record what they are asked, plus ReaderLookup's lemma candidates and
 * lazyProvider's one-time opening. Recorder is shared between a test and its providers and is
 * locked because providers run on worker threads.
 */
#include "core/dictionary/aggregate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/dictionary/reader_lookup.h"

namespace mirel::dict {
namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> asked;
  void add(const std::string& q) {
    std::lock_guard lock(mutex);
    asked.push_back(q);
  }
};

// A provider answering `answers` (word → bodies) and recording what it is asked.
Provider fake(const std::string& id, std::map<std::string, std::vector<std::string>> answers,
              std::shared_ptr<Recorder> recorder = nullptr) {
  return {id, [answers, recorder](const std::string& word) {
            if (recorder) recorder->add(word);
            std::vector<DictionaryEntry> out;
            if (auto it = answers.find(word); it != answers.end()) {
              // Each body becomes an entry with only its word and its text set.
              for (const auto& body : it->second) out.push_back({word, {}, {}, {}, body});
            }
            return out;
          }};
}

DictionaryMeta meta(const std::string& id, const std::string& kind, double order,
                    const std::string& name = "", bool enabled = true) {
  // An empty name stands for the id, so tests can leave it out.
  return {id, kind, name.empty() ? id : name, enabled, order, std::nullopt};
}

std::vector<std::string> ids(const std::vector<ResultGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.dictionaryId);
  return out;
}

TEST(Kinds, AreTheSevenKnownOnes) {
  EXPECT_EQ(DICTIONARY_KINDS.size(), 7u);
  EXPECT_TRUE(isDictionaryKind("stardict"));
  EXPECT_TRUE(isDictionaryKind("learner"));
  // The kind check is case-sensitive.
  EXPECT_FALSE(isDictionaryKind("StarDict"));
}

TEST(OrderedEnabled, SortsByOrderThenNameAndDropsDisabled) {
  auto out = orderedEnabled({meta("c", "stardict", 1, "zeta"), meta("a", "stardict", 1, "Alpha"),
                             meta("b", "web", 0, "beta"), meta("d", "mdict", 0, "off", false),
                             meta("e", "mdict", 1, "Éclair")});
  std::vector<std::string> names;
  for (const auto& m : out) names.push_back(m.name);
  // Root collation compares letters before case and accents, so "Alpha" < "Éclair" < "zeta" within
  // order 1; byte order would put "Éclair", whose first UTF-8 byte is 0xC3, after "zeta".
  EXPECT_EQ(names, (std::vector<std::string>{"beta", "Alpha", "Éclair", "zeta"}));
}

TEST(DedupeEntries, KeepsFirstOfEqualEntries) {
  DictionaryEntry a{"w", {}, {}, {}, "text"};
  DictionaryEntry aEmptyPhonetic{"w", "", {}, {}, "text"};
  DictionaryEntry b{"w", {}, {}, std::vector<Sense>{{"def", {"ex"}}}};
  DictionaryEntry bSame{"w", {}, {}, std::vector<Sense>{{"def", {"ex"}}}};
  DictionaryEntry bOther{"w", {}, {}, std::vector<Sense>{{"def", {"other"}}}};
  DictionaryEntry noSenses{"w", {}, {}, std::vector<Sense>{}, "text"};  // = a
  // a, aEmptyPhonetic and noSenses count as equal, as do b and bSame, so three entries stay in
  // first-seen order: an empty phonetic or empty senses list matches an absent one.
  auto out = dedupeEntries({a, b, aEmptyPhonetic, bSame, bOther, noSenses});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].text, "text");
  EXPECT_EQ(out[1].senses->at(0).examples.at(0), "ex");
  EXPECT_EQ(out[2].senses->at(0).examples.at(0), "other");
}

TEST(Aggregate, EmptyQueriesAskNobody) {
  auto recorder = std::make_shared<Recorder>();
  std::vector<std::pair<DictionaryMeta, Provider>> dicts = {
      {meta("s", "stardict", 0), fake("s", {}, recorder)}};
  EXPECT_TRUE(aggregateLookupMulti({}, dicts).empty());
  // Whitespace-only queries trim to empty, leaving nothing to ask.
  EXPECT_TRUE(aggregateLookupMulti({"", "   ", "\t"}, dicts).empty());
  EXPECT_TRUE(recorder->asked.empty());
}

TEST(Aggregate, LemmaCandidatesInOrderWithEarlyStopAndSurfaceOnlyWeb) {
  auto star = std::make_shared<Recorder>();
  auto web = std::make_shared<Recorder>();
  ReaderLookup lookup("en",
                      {{meta("web", "web", 0), fake("web", {{"run", {"online"}}}, web)},
                       {meta("s", "stardict", 1), fake("s", {{"run", {"to run"}}}, star)}},
                      {});
  auto groups = lookup.lookup("running", false);
  // The stardict dictionary is asked each candidate until "run" answers; the web kind is
  // surface-only and gets just the tapped form, which it cannot answer, so it yields no group.
  EXPECT_EQ(star->asked, (std::vector<std::string>{"running", "runne", "run"}));
  EXPECT_EQ(web->asked, (std::vector<std::string>{"running"}));
  ASSERT_EQ(ids(groups), std::vector<std::string>{"s"});
  EXPECT_EQ(groups[0].entries.at(0).text, "to run");

  star->asked.clear();
  // With exact set, only the surface form is asked.
  lookup.lookup("running", true);
  EXPECT_EQ(star->asked, (std::vector<std::string>{"running"}));
}

TEST(Aggregate, QueriesAreTrimmedAndRepeatsDropped) {
  auto rec = std::make_shared<Recorder>();
  aggregateLookupMulti({" a ", "a", "", "b"}, {{meta("s", "stardict", 0), fake("s", {}, rec)}});
  EXPECT_EQ(rec->asked, (std::vector<std::string>{"a", "b"}));
}

TEST(Aggregate, FailingDictionaryOrQueryNeverBlanksTheResult) {
  Provider broken{"broken", [](const std::string&) -> std::vector<DictionaryEntry> {
                    throw std::runtime_error("damaged file");
                  }};
  auto rec = std::make_shared<Recorder>();
  Provider flaky{"flaky", [rec](const std::string& w) -> std::vector<DictionaryEntry> {
                   rec->add(w);
                   if (w == "first") throw std::runtime_error("network");
                   return {{w, {}, {}, {}, "answer"}};
                 }};
  auto groups = aggregateLookupMulti({"first", "second"},
                                     {{meta("broken", "stardict", 0), broken},
                                      {meta("flaky", "mdict", 1), flaky},
                                      {meta("ok", "stardict", 2), fake("ok", {{"first", {"x"}}})}});
  // broken throws on every query and gives no group; flaky's throw on "first" counts as no answer,
  // so it goes on to "second", while ok answers "first".
  EXPECT_EQ(ids(groups), (std::vector<std::string>{"flaky", "ok"}));
  EXPECT_EQ(groups[0].entries.at(0).word, "second");
}

TEST(Aggregate, OrderTiesByNameDisabledSkippedAndLimit) {
  auto off = std::make_shared<Recorder>();
  std::vector<std::pair<DictionaryMeta, Provider>> dicts = {
      {meta("z", "stardict", 1, "Zulu"), fake("z", {{"w", {"1"}}})},
      {meta("a", "stardict", 1, "alpha"), fake("a", {{"w", {"2"}}})},
      {meta("first", "mdict", 0, "Yankee"), fake("first", {{"w", {"3"}}})},
      {meta("off", "stardict", -1, "Off", false), fake("off", {{"w", {"4"}}}, off)}};
  // Order 0 comes first, then "alpha" before "Zulu" by collation, where byte order would put
  // "Zulu" first; the disabled record is never asked despite its lower order.
  EXPECT_EQ(ids(aggregateLookupMulti({"w"}, dicts)), (std::vector<std::string>{"first", "a", "z"}));
  EXPECT_TRUE(off->asked.empty());
  AggregateOptions two;
  two.limit = 2;
  // The limit applies after sorting, so it drops "z", the last one.
  EXPECT_EQ(ids(aggregateLookupMulti({"w"}, dicts, two)), (std::vector<std::string>{"first", "a"}));
}

TEST(Aggregate, RepeatsInOneDictionaryCollapseButNotAcrossDictionaries) {
  auto groups =
      aggregateLookupMulti({"w"}, {{meta("a", "stardict", 0), fake("a", {{"w", {"same", "same"}}})},
                                   {meta("b", "stardict", 1), fake("b", {{"w", {"same"}}})}});
  ASSERT_EQ(groups.size(), 2u);
  // The two "same" bodies of a collapse into one; b's equal body stays because de-duplication is
  // per dictionary.
  EXPECT_EQ(groups[0].entries.size(), 1u);
  EXPECT_EQ(groups[1].entries.size(), 1u);
}

TEST(Aggregate, DictionariesAreAskedConcurrently) {
  std::mutex mutex;
  std::condition_variable cv;
  int inside = 0;
  int most = 0;
  auto slow = [&](const std::string& id) {
    return Provider{id, [&](const std::string& w) {
                      std::unique_lock lock(mutex);
                      most = std::max(most, ++inside);
                      cv.notify_all();
                      // Wait (bounded, so a serial implementation fails instead of hanging)
                      // until the other dictionary is being asked as well.
                      cv.wait_for(lock, std::chrono::seconds(10), [&] { return most >= 2; });
                      --inside;
                      return std::vector<DictionaryEntry>{{w, {}, {}, {}, "x"}};
                    }};
  };
  AggregateOptions options;
  options.workers = 2;
  auto groups = aggregateLookupMulti(
      {"w"}, {{meta("a", "stardict", 0), slow("a")}, {meta("b", "stardict", 1), slow("b")}},
      options);
  // most reaches 2 only if both providers are inside at once; the groups still follow catalogue
  // order whichever finishes first.
  EXPECT_EQ(most, 2);
  EXPECT_EQ(ids(groups), (std::vector<std::string>{"a", "b"}));
}

TEST(LazyProvider, OpensOnceUnderConcurrentFirstLookups) {
  std::atomic<int> opens{0};
  Provider p = lazyProvider("d", [&] {
    ++opens;
    return [](const std::string& w) { return std::vector<DictionaryEntry>{{w}}; };
  });
  // Opening waits for the first look-up.
  EXPECT_EQ(opens, 0);
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&p] { EXPECT_EQ(p.lookup("x").size(), 1u); });
  }
  // Clearing the vector joins the jthreads, so every look-up has finished before opens is checked.
  threads.clear();
  EXPECT_EQ(opens, 1);
}

TEST(LazyProvider, AFailedOpenIsNotRetriedAndFailsEachLookup) {
  int opens = 0;
  Provider p =
      lazyProvider("d", [&]() -> std::function<std::vector<DictionaryEntry>(const std::string&)> {
        ++opens;
        throw std::runtime_error("broken");
      });
  EXPECT_THROW(p.lookup("x"), std::runtime_error);
  EXPECT_THROW(p.lookup("y"), std::runtime_error);
  // The throwing opener ran once; the second look-up fails again without calling it.
  EXPECT_EQ(opens, 1);
}

}  // namespace
}  // namespace mirel::dict
