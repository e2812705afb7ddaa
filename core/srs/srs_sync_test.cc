/*
 * Tests the card-database sync adapters by giving each simulated device its own store and adapters
 * over one shared in-memory replica. Replica::port hands each device a SyncPort whose update
 * merges the given fields into a shared row map, stamping each field with a rising write counter
 * and the writing device. It also keeps a copy of each written row under that device, so a test
 * can pull exactly what one device pushed. Tests mine words, grade cards, call collect on one
 * device and apply on another, then compare notes and cards; rows exist only once collect has run.
 */
#include "core/srs/srs_sync.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/srs/grading.h"
#include "core/srs/mining.h"
#include "core/srs/srs_json.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::srs {
namespace {

using nlohmann::json;

// One fixed clock value returned by every port's now, so times stored in notes and cards can be
// compared exactly.
constexpr std::int64_t kNow = 1'700'000'000'000;

// A replica shared by every device, merging field by field with the last
// write winning, as the engine does once rows have gone round.
struct Replica {
  // Keys join kind and replicaId with a colon, so the same id under two kinds stays two rows.
  std::map<std::string, json> rows;                   // kind:replicaId -> row
  // Each entry is a copy of the whole row taken right after that write, so a later write to the
  // same row adds a new copy instead of changing earlier ones.
  std::map<std::string, std::vector<json>> pushedBy;  // device -> rows written this pass
  // Counts every update call and doubles as the "t" stamp of written fields, so a later write
  // always carries a larger stamp; tests also read it to prove a collect wrote nothing.
  int writes = 0;

  SyncPort port(const std::string& device) {
    SyncPort p;
    p.deviceId = device;
    p.now = [] { return kNow; };
    // Hands back a copy of the stored row, so an adapter cannot change the replica except through
    // update.
    p.getRow = [this](const std::string& kind, const std::string& id) -> std::optional<json> {
      auto it = rows.find(kind + ":" + id);
      if (it == rows.end()) return std::nullopt;
      return it->second;
    };
    p.allRows = [this] {
      std::vector<json> all;
      for (auto& [key, row] : rows) all.push_back(row);
      return all;
    };
    // Only the named fields are overwritten with value, stamp and device; fields left out keep
    // their earlier writer, which is the field-by-field merge.
    p.update = [this, device](const std::string& kind, const std::string& id, const json& fields) {
      ++writes;
      json& row = rows[kind + ":" + id];
      // operator[] on a missing key inserts null, which is how a first write is told apart and
      // given a live row with deletedAt null.
      if (row.is_null()) {
        row = {
            {"kind", kind}, {"replicaId", id}, {"fields", json::object()}, {"deletedAt", nullptr}};
      }
      for (auto& [name, value] : fields.items()) {
        row["fields"][name] = {{"v", value}, {"t", writes}, {"s", device}};
      }
      pushedBy[device].push_back(row);
    };
    return p;
  }
};

struct Device {
  // dir is declared before store, so the temporary folder exists before the store opens in it;
  // each adapter gets its own port under the same device name.
  explicit Device(Replica& replica, std::string name)
      : store(dir.path()),
        notes(replica.port(name), store),
        logs(replica.port(name), store, [] { return ReviewOptions{}; }) {}
  testing::TempDir dir;
  SrsStore store;
  VocabItemSyncAdapter notes;
  ReviewLogSyncAdapter logs;
};

// The notes mined from this input get the duplicate key "en cat", as the replica-id check in
// CollectWritesOnlyChanges expects.
MineInput word(std::string headword, std::string sentence) {
  MineInput in;
  in.lang = "en";
  in.headword = std::move(headword);
  in.sentence = std::move(sentence);
  return in;
}

// Grades every card of the given type with default options and records both the new scheduling and
// the log, so a later logs.collect has one log per graded card to push.
void gradeAndStore(SrsStore& store, const std::string& type, Rating rating, std::int64_t at) {
  for (const Card& c : store.allCards()) {
    if (c.type != type) continue;
    const auto out = gradeCard(c, rating, at, {});
    store.recordReview(out.card, out.log);
  }
}

TEST(SyncIds, ReplicaIdsAndCardRefs) {
  // The literal is given its length of 16 (9 for "vocabItem", 1 for the NUL, 6 for "en cat") so
  // the embedded NUL survives the std::string construction.
  EXPECT_EQ(syncReplicaId("vocabItem", "en cat"), sha256Hex(std::string("vocabItem\0en cat", 16)));
  EXPECT_EQ(cardRef("en cat", "cloze"), "en cat::cloze");
}

TEST(VocabItemSync, CollectWritesOnlyChanges) {
  Replica replica;
  Device a(replica, "dev-a");
  mineWord(word("cat", "The cat sat."), kNow, a.store);
  a.notes.collect();
  // All fields of one note go in a single update, so one mined note is one write.
  EXPECT_EQ(replica.writes, 1);
  const json& row = replica.rows.begin()->second;
  EXPECT_EQ(row["replicaId"], syncReplicaId("vocabItem", "en cat"));
  EXPECT_EQ(row["fields"]["contexts"]["v"], nullptr);
  EXPECT_EQ(row["fields"]["headword"]["v"], "cat");

  a.notes.collect();
  EXPECT_EQ(replica.writes, 1);  // an idle sync uploads nothing

  // The same headword with a new sentence changes the existing note's fields, so the next collect
  // has something to write again.
  mineWord(word("cat", "Another cat."), kNow + 1, a.store);
  a.notes.collect();
  EXPECT_EQ(replica.writes, 2);
}

TEST(VocabItemSync, ApplyCreatesAndMergesNotes) {
  Replica replica;
  Device a(replica, "dev-a");
  Device b(replica, "dev-b");
  auto in = word("cat", "The cat sat.");
  in.definition = "Katze";
  mineWord(in, kNow, a.store);
  mineWord(word("cat", "B has its own cat."), kNow + 5, b.store);
  a.notes.collect();
  // b already holds its own "cat" note; applying merges into it instead of adding a second note,
  // keeping a's sentence and definition and moving b's sentence into contexts.
  b.notes.apply(replica.pushedBy["dev-a"]);

  const auto notes = b.store.allNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].sentence, "The cat sat.");
  EXPECT_EQ(notes[0].definition, "Katze");
  ASSERT_EQ(notes[0].contexts.size(), 1u);
  EXPECT_EQ(notes[0].contexts[0].sentence, "B has its own cat.");

  // Malformed and deleted rows are skipped.
  json deleted = replica.pushedBy["dev-a"][0];
  deleted["deletedAt"] = "x";
  // The headword is changed too, so a deleted row that was wrongly applied would show up as a
  // second note.
  deleted["fields"]["headword"]["v"] = "dog";
  json broken = {{"kind", "vocabItem"}, {"replicaId", "r"}, {"fields", {{"lang", {{"v", "en"}}}}}};
  b.notes.apply({deleted, broken, json("nonsense")});
  EXPECT_EQ(b.store.allNotes().size(), 1u);
}

TEST(VocabItemSync, ApplyOnAnEmptyDeviceBuildsCards) {
  Replica replica;
  Device a(replica, "dev-a");
  Device b(replica, "dev-b");
  mineWord(word("cat", "The cat sat."), kNow, a.store);
  a.notes.collect();
  b.notes.apply(replica.pushedBy["dev-a"]);
  // A note mined without a definition yields three cards; apply builds them on a device that had
  // none, with the note's creation time taken from a.
  EXPECT_EQ(b.store.allCards().size(), 3u);
  EXPECT_EQ(b.store.allNotes()[0].createdAt, kNow);
}

TEST(ReviewLogSync, TwoDevicesConverge) {
  Replica replica;
  Device a(replica, "dev-a");
  Device b(replica, "dev-b");
  mineWord(word("cat", "The cat sat."), kNow, a.store);
  a.notes.collect();
  b.notes.apply(replica.pushedBy["dev-a"]);

  gradeAndStore(a.store, "recognition", Rating::Good, kNow + 1000);
  gradeAndStore(b.store, "recognition", Rating::Again, kNow + 2000);
  a.logs.collect();
  b.logs.collect();
  // Each device has pushed its one log by now; this snapshot lets the next collect be checked for
  // writing nothing.
  const int writes = replica.writes;
  a.logs.collect();
  EXPECT_EQ(replica.writes, writes);  // logs are insert-only

  // Only reviewLog rows are pulled, so the vocabItem row never reaches the log adapter.
  std::vector<json> pulled;
  for (auto& [key, row] : replica.rows) {
    if (row["kind"] == "reviewLog") pulled.push_back(row);
  }
  // Both devices apply the same rows: a's Good at kNow + 1000 and b's Again at kNow + 2000 combine
  // on each side into two reps, with lastReview from the later answer.
  a.logs.apply(pulled);
  b.logs.apply(pulled);

  auto recognition = [](SrsStore& store) {
    for (const Card& c : store.allCards()) {
      if (c.type == "recognition") return c;
    }
    // A default Card when none matches makes the assertions fail rather than leave the lambda
    // without a return value.
    return Card{};
  };
  const Card ca = recognition(a.store);
  const Card cb = recognition(b.store);
  EXPECT_EQ(ca.scheduling.reps, 2);
  EXPECT_EQ(schedulingToJson(ca.scheduling), schedulingToJson(cb.scheduling));
  EXPECT_EQ(ca.scheduling.lastReview, kNow + 2000);
}

TEST(ReviewLogSync, UnsupportedCardTypeIsIgnored) {
  Replica replica;
  Device a(replica, "dev-a");
  Device b(replica, "dev-b");
  auto in = word("cat", "The cat sat.");
  in.definition = "Katze";
  mineWord(in, kNow, a.store);
  // b's note lacks the definition, so b has no production card; a's production log names a card b
  // cannot build, while the cloze log rebuilds b's cloze card with one rep.
  mineWord(word("cat", "The cat sat."), kNow, b.store);  // no definition on b
  gradeAndStore(a.store, "production", Rating::Good, kNow + 1000);
  gradeAndStore(a.store, "cloze", Rating::Easy, kNow + 1000);
  a.logs.collect();

  std::vector<json> pulled;
  // a never collected its notes, so every row here is one of a's review logs.
  for (auto& [key, row] : replica.rows) pulled.push_back(row);
  b.logs.apply(pulled);
  std::vector<std::string> types;
  for (const Card& c : b.store.allCards()) {
    types.push_back(c.type);
    if (c.type == "cloze") {
      EXPECT_EQ(c.scheduling.reps, 1);
    }
  }
  EXPECT_EQ(std::count(types.begin(), types.end(), "production"), 0);
  EXPECT_EQ(types.size(), 3u);
}

TEST(ReviewLogSync, MaterialisesACardTheMergedNoteNowSupports) {
  Replica replica;
  Device a(replica, "dev-a");
  Device b(replica, "dev-b");
  mineWord(word("cat", "The cat sat."), kNow, b.store);  // no definition: no production card
  auto in = word("cat", "The cat sat.");
  in.definition = "Katze";
  mineWord(in, kNow, a.store);
  a.notes.collect();
  b.notes.apply(replica.pushedBy["dev-a"]);  // the definition arrives, cards untouched
  // Merging the definition into the note does not by itself add the production card.
  EXPECT_EQ(b.store.allCards().size(), 3u);

  gradeAndStore(a.store, "production", Rating::Good, kNow + 1000);
  a.logs.collect();
  // A copy of a's last log row under a new id with an out-of-range rating, written straight into
  // the map, so it is absent from the pushed rows applied below.
  json bad = replica.pushedBy["dev-a"].back();
  bad["replicaId"] = "bad";
  bad["fields"]["rating"]["v"] = 7;
  replica.rows["reviewLog:bad"] = bad;
  b.logs.apply(replica.pushedBy["dev-a"]);

  const auto cards = b.store.allCards();
  // The merged definition now supports a production card, so replaying a's production log creates
  // a fourth card, dated from the note's creation.
  ASSERT_EQ(cards.size(), 4u);
  for (const Card& c : cards) {
    if (c.type != "production") continue;
    EXPECT_EQ(c.scheduling.reps, 1);  // the rating-7 row is skipped
    EXPECT_EQ(c.createdAt, kNow);
    EXPECT_EQ(c.scheduling.lastReview, kNow + 1000);
  }
}

}  // namespace
}  // namespace mirel::srs
