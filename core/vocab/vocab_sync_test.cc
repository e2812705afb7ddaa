/*
 * Tests the sync adapter's helpers: replica id hashing, canonical number text and tombstone
 * detection. VocabSyncService runs against a real VocabStore in a temporary database.
 * MemoryReplica plays both the engine writer and the replica reader, and the clock is fixed at
 * 777. pulledRow builds rows as another device would send them, so tests can place them in the
 * replica or pass them to apply.
 */
#include "core/vocab/vocab_sync.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/storage/lazy_database.h"
#include "core/storage/test_util.h"

namespace mirel::vocab {
namespace {

using nlohmann::json;

// A replica kept in memory that writes rows as the engine does: each field
// stamped with a fresh clock value, removal as a tombstone.
class MemoryReplica : public SyncRowWriter, public SyncRowReader {
 public:
  // Each field gets its own tick, so fields written later carry later stamps. updatedAt ends on
  // the last field's stamp.
  void update(std::string_view kind, std::string_view id, const SyncFields& fields) override {
    json& row = rowFor(kind, id);
    for (const auto& [name, value] : fields) {
      const std::string t = tick();
      row["fields"][name] = {{"v", value}, {"t", t}, {"s", "dev"}};
      row["updatedAt"] = t;
    }
    ++updates;
  }
  // deletedAt takes one fresh tick, later than every field stamp so far. isDeletedRow therefore
  // holds until a later update writes a newer field.
  void remove(std::string_view kind, std::string_view id) override {
    json& row = rowFor(kind, id);
    row["deletedAt"] = row["updatedAt"] = tick();
    ++removals;
  }
  // Returns a copy, so tests must read the replica again after further writes.
  std::optional<json> getRow(std::string_view kind, std::string_view id) override {
    auto it = rows.find(std::string(kind) + ":" + std::string(id));
    if (it == rows.end()) return std::nullopt;
    return it->second;
  }
  std::vector<json> rowsOfKind(std::string_view kind) override {
    std::vector<json> out;
    for (const auto& [key, row] : rows) {
      if (row["kind"] == kind) out.push_back(row);
    }
    return out;
  }

  // Stamps are zero-padded to 13 hex digits so string order matches numeric order. The counter
  // starts at 1000, so the first stamp is "00000000003e8-00000000-dev". Every local stamp
  // therefore sorts after pulledRow's "0000000000001" and "0000000000009" stamps.
  std::string tick() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%013x-%08x-dev", 1000 + clock_++, 0);
    return buf;
  }

  // Keyed "kind:id". Tests also insert rows here directly to stand for rows the engine has already
  // merged.
  std::map<std::string, json> rows;
  int updates = 0, removals = 0;

 private:
  // The map default-inserts a null json on first access. That null is replaced by a live row with
  // no fields.
  json& rowFor(std::string_view kind, std::string_view id) {
    json& row = rows[std::string(kind) + ":" + std::string(id)];
    if (row.is_null()) {
      row = {{"kind", kind},         {"replicaId", id},    {"fields", json::object()},
             {"deletedAt", nullptr}, {"reincarnation", 0}, {"updatedAt", tick()},
             {"schemaVersion", 1}};
    }
    return row;
  }
  int clock_ = 0;
};

// Every field is stamped "…1" and a deleted row's deletedAt is "…9", so deleted=true always gives
// a tombstone. Passing null for surface or createdAt omits that field, which exercises apply's
// fallbacks.
json pulledRow(const std::string& lang, const std::string& lemma, json state,
               json surface = "Surface", json createdAt = 5, bool deleted = false) {
  json fields = json::object();
  fields["lang"] = {{"v", lang}, {"t", "0000000000001-00000000-a"}, {"s", "a"}};
  fields["lemma"] = {{"v", lemma}, {"t", "0000000000001-00000000-a"}, {"s", "a"}};
  fields["state"] = {{"v", state}, {"t", "0000000000001-00000000-a"}, {"s", "a"}};
  if (!surface.is_null()) fields["surface"] = {{"v", surface}, {"t", "0000000000001-00000000-a"}};
  if (!createdAt.is_null()) {
    fields["createdAt"] = {{"v", createdAt}, {"t", "0000000000001-00000000-a"}};
  }
  return {{"kind", "vocab"},
          {"replicaId", vocabReplicaId(lang, lemma)},
          {"fields", fields},
          {"deletedAt", deleted ? json("0000000000009-00000000-a") : json(nullptr)},
          {"reincarnation", 0},
          {"updatedAt", "0000000000009-00000000-a"},
          {"schemaVersion", 1}};
}

class VocabSyncTest : public ::testing::Test {
 protected:
  VocabSyncTest() { resetService(); }

  // The default id function matches vocabReplicaId. Tests swap in a failing one to stop collection
  // early.
  void resetService(ReplicaIdFn ids = [](const VocabRecord& r) -> std::optional<std::string> {
    return vocabReplicaId(r.targetLang, r.lemmaKey);
  }) {
    // One MemoryReplica serves as both writer and reader, so collect sees its own earlier writes.
    // The clock always returns 777.
    service_ = std::make_unique<VocabSyncService>(replica_, replica_, store_, std::move(ids),
                                                  [] { return std::int64_t{777}; });
  }

  void mark(const std::string& lang, const std::string& key, VocabState state) {
    // The surface is the key itself and both times are 10, which is why collected rows show
    // surface "cat" and createdAt 10 below.
    store_.put({vocabRecordKey(lang, key), lang, key, key, state, 10, 10});
  }

  testing::TempDir dir_;
  // Member order matters: dir_ must exist before db_ opens its path, and the store reaches the
  // database only through db_.
  LazyDatabase db_{dir_.path(), *findDatabaseSchema(kVocabDatabase)};
  VocabStore store_{[this]() -> Database& { return db_.get(); }};
  MemoryReplica replica_;
  std::unique_ptr<VocabSyncService> service_;
};

TEST(VocabReplicaId, IsTheHashOfKindLanguageAndKey) {
  // sha256("vocab\0en\0cat"), computed independently.
  EXPECT_EQ(vocabReplicaId("en", "cat"),
            "78f52d69ae5cdb44ec422b2a701c314e104b374d657401c2cad82ab472ec595a");
  EXPECT_NE(vocabReplicaId("en", "cat"), vocabReplicaId("en", "dog"));
  EXPECT_NE(vocabReplicaId("en", "cat"), vocabReplicaId("en\0c", "at"));
  EXPECT_EQ(vocabReplicaId("en", "cat"), vocabReplicaId("en", "cat"));
}

TEST(CanonicalJsonText, IntegralNumbersCompareAsIntegers) {
  EXPECT_EQ(canonicalJsonText(json(5.0)), canonicalJsonText(json(5)));
  // A value this large is still below 2^53, so it is written as an integer.
  EXPECT_EQ(canonicalJsonText(json(1700000000000.0)), "1700000000000");
  EXPECT_NE(canonicalJsonText(json(5.5)), canonicalJsonText(json(5)));
  // Canonicalisation only touches numbers, so a string that looks like a number stays distinct.
  EXPECT_NE(canonicalJsonText(json("5")), canonicalJsonText(json(5)));
}

TEST(IsDeletedRow, ALaterWriteRevivesTheRow) {
  json row = {{"deletedAt", nullptr}, {"fields", {{"a", {{"v", 1}, {"t", "2"}}}}}};
  EXPECT_FALSE(isDeletedRow(row));
  // Deletion at "3" is later than the only field stamp "2".
  row["deletedAt"] = "3";
  EXPECT_TRUE(isDeletedRow(row));
  // Stamp "4" sorts after "3", so the later write revives the row.
  row["fields"]["b"] = {{"v", 2}, {"t", "4"}};
  EXPECT_FALSE(isDeletedRow(row));
}

TEST_F(VocabSyncTest, CollectWritesEveryWordOnceAndAnIdlePassWritesNothing) {
  mark("en", "cat", VocabState::kKnown);
  mark("en", "dog", VocabState::kLearning);
  EXPECT_EQ(service_->collect().updated, 2);
  const auto row = replica_.getRow("vocab", vocabReplicaId("en", "cat"));
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["fields"]["lang"]["v"], "en");
  EXPECT_EQ((*row)["fields"]["lemma"]["v"], "cat");
  EXPECT_EQ((*row)["fields"]["surface"]["v"], "cat");
  EXPECT_EQ((*row)["fields"]["state"]["v"], "known");
  EXPECT_EQ((*row)["fields"]["createdAt"]["v"], 10);
  // updatedAt is never sent, so it cannot differ between devices.
  EXPECT_FALSE((*row)["fields"].contains("updatedAt"));

  const int before = replica_.updates;
  // Every row now matches its record canonically, so nothing is rewritten and, with the store
  // non-empty, nothing is tombstoned.
  const auto idle = service_->collect();
  EXPECT_EQ(idle.updated, 0);
  EXPECT_EQ(idle.tombstoned, 0);
  EXPECT_EQ(replica_.updates, before);

  // Only the state field changes, which makes one update.
  mark("en", "dog", VocabState::kKnown);
  EXPECT_EQ(service_->collect().updated, 1);
}

TEST_F(VocabSyncTest, AnEmptyDeviceNeverWipesTheAccount) {
  // The store is empty, so collect returns before looking at this live row.
  replica_.rows["vocab:x"] = pulledRow("en", "cat", "known");
  const auto report = service_->collect();
  EXPECT_EQ(report.updated, 0);
  EXPECT_EQ(report.tombstoned, 0);
  EXPECT_EQ(replica_.removals, 0);
}

TEST_F(VocabSyncTest, OnlyWordsRemovedHereBecomeTombstones) {
  mark("en", "cat", VocabState::kKnown);
  mark("en", "dog", VocabState::kKnown);
  service_->collect();
  // A row that never made a local record (its state is unusable) stays alive.
  json odd = pulledRow("en", "odd", "knwn");
  replica_.rows["vocab:" + odd["replicaId"].get<std::string>()] = odd;

  // dog's row is no longer produced and was usable, so it is the only one tombstoned. cat is still
  // produced, and odd's misspelled state makes no record.
  store_.remove(vocabRecordKey("en", "dog"));
  const auto report = service_->collect();
  EXPECT_EQ(report.tombstoned, 1);
  EXPECT_TRUE(isDeletedRow(*replica_.getRow("vocab", vocabReplicaId("en", "dog"))));
  EXPECT_FALSE(isDeletedRow(*replica_.getRow("vocab", vocabReplicaId("en", "cat"))));
  EXPECT_FALSE(isDeletedRow(*replica_.getRow("vocab", odd["replicaId"].get<std::string>())));
  // Already a tombstone: not removed again.
  EXPECT_EQ(service_->collect().tombstoned, 0);
}

TEST_F(VocabSyncTest, ACollectionThatStopsEarlyTombstonesNothing) {
  mark("en", "cat", VocabState::kKnown);
  mark("en", "dog", VocabState::kKnown);
  service_->collect();
  store_.remove(vocabRecordKey("en", "dog"));
  // The id function fails on the first record, so dog's row stays live even though dog was
  // removed.
  resetService([](const VocabRecord&) -> std::optional<std::string> { return std::nullopt; });
  const auto report = service_->collect();
  EXPECT_TRUE(report.stoppedEarly);
  EXPECT_EQ(report.tombstoned, 0);
  EXPECT_FALSE(isDeletedRow(*replica_.getRow("vocab", vocabReplicaId("en", "dog"))));
}

TEST_F(VocabSyncTest, ARevivedWordIsWrittenAgain) {
  mark("en", "cat", VocabState::kKnown);
  mark("en", "dog", VocabState::kKnown);
  service_->collect();
  store_.remove(vocabRecordKey("en", "cat"));
  service_->collect();
  // The fields equal the tombstoned row's, but the row is deleted, so collect updates it again.
  // The new stamps are later than deletedAt.
  mark("en", "cat", VocabState::kKnown);
  EXPECT_EQ(service_->collect().updated, 1);
  EXPECT_FALSE(isDeletedRow(*replica_.getRow("vocab", vocabReplicaId("en", "cat"))));
}

TEST_F(VocabSyncTest, ApplyWritesUsableRowsAndSkipsTheRest) {
  // Expected: cat and dog are written. "new" (a kNew state), the "knwon" typo, the empty lang, the
  // empty lemma and the numeric state are skipped, which makes 5. The "note" row is ignored and
  // not counted.
  const std::vector<json> rows = {
      pulledRow("en", "cat", "known"),
      pulledRow("en", "dog", "learning", nullptr, nullptr),  // surface and time fall back
      pulledRow("en", "new", "new"),
      pulledRow("en", "typo", "knwon"),
      pulledRow("", "empty", "known"),
      pulledRow("en", "", "known"),
      pulledRow("en", "num", 3),
      {{"kind", "note"}, {"replicaId", "n"}, {"fields", json::object()}},
  };
  const auto report = service_->apply(rows);
  EXPECT_EQ(report.written, 2);
  EXPECT_EQ(report.skipped, 5);
  const auto cat = store_.get(vocabRecordKey("en", "cat"));
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->state, VocabState::kKnown);
  EXPECT_EQ(cat->displaySurface, "Surface");
  EXPECT_EQ(cat->createdAt, 5);
  EXPECT_EQ(cat->updatedAt, 777);
  const auto dog = store_.get(vocabRecordKey("en", "dog"));
  ASSERT_TRUE(dog);
  EXPECT_EQ(dog->displaySurface, "dog");
  // Without a createdAt field, the time comes from the fixed clock.
  EXPECT_EQ(dog->createdAt, 777);
  EXPECT_EQ(store_.loadAll().size(), 2u);
}

TEST_F(VocabSyncTest, ADeletedRowRemovesTheLocalWord) {
  mark("en", "cat", VocabState::kKnown);
  // This row's deletedAt "…9" is later than every field stamp "…1".
  const auto report = service_->apply({pulledRow("en", "cat", "known", "cat", 5, true)});
  EXPECT_EQ(report.removed, 1);
  EXPECT_FALSE(store_.get(vocabRecordKey("en", "cat")).has_value());
}

TEST_F(VocabSyncTest, AppliedWordsAreNotCollectedBack) {
  // This writes cat with surface "cat" and createdAt 5. Those are exactly the fields collect would
  // send, so the canonical comparison finds no difference.
  service_->apply({pulledRow("en", "cat", "known", "cat", 5)});
  // The engine stores pulled rows in the replica before apply runs.
  const json row = pulledRow("en", "cat", "known", "cat", 5);
  replica_.rows["vocab:" + row["replicaId"].get<std::string>()] = row;
  EXPECT_EQ(service_->collect().updated, 0);
}

}  // namespace
}  // namespace mirel::vocab
