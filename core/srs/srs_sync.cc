/*
 * Moves SRS data between the local SrsStore and a replicated row store reached through port_, for
 * two row kinds. collect pushes local state: each note with a dedup key becomes a vocabItem row,
 * and each review log whose card belongs to a keyed note becomes a reviewLog row. apply pulls rows
 * back: vocabItem rows are merged into notes through syncNote, and reviewLog rows are grouped by
 * card reference so each affected card's scheduling can be rebuilt from every known rating. Row
 * ids are derived from content, so the same note or review computed on different devices gets the
 * same id.
 */
#include "core/srs/srs_sync.h"

#include <cmath>
#include <map>
#include <set>

#include "core/error.h"
#include "core/srs/mining.h"
#include "core/storage/hash.h"
#include "core/storage/settings_store.h"

namespace mirel::srs {

using nlohmann::json;

namespace {

// The fields collect compares against the stored row; each name must be a key that noteFields
// emits.
constexpr const char* kNoteFields[] = {"lang",     "headword", "lemma", "reading",  "definition",
                                       "sentence", "bookHash", "cfi",   "contexts", "createdAt"};

// A row counts only if it is an object of the given kind, has no non-null deletedAt and has a
// string replicaId; apply reads replicaId without another check because of this.
bool isLive(const json& row, const char* kind) {
  if (!row.is_object()) return false;
  if (row.value("kind", "") != kind) return false;
  auto deleted = row.find("deletedAt");
  if (deleted != row.end() && !deleted->is_null()) return false;
  return row.contains("replicaId") && row["replicaId"].is_string();
}

// The value of a row's field, or null.
json fieldValue(const json& row, const char* name) {
  // Reads fields.<name>.v; a missing or non-object level at any step yields null.
  auto fields = row.find("fields");
  if (fields == row.end() || !fields->is_object()) return nullptr;
  auto field = fields->find(name);
  if (field == fields->end() || !field->is_object()) return nullptr;
  auto v = field->find("v");
  return v == field->end() ? json(nullptr) : *v;
}

// Unset optionals and an empty context list are written as null, not "" or [], so they compare
// equal to a row that lacks the value.
json noteFields(const Note& note) {
  auto text = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  json contexts = nullptr;
  if (!note.contexts.empty()) {
    contexts = json::array();
    for (const auto& c : note.contexts) contexts.push_back(contextToJson(c));
  }
  return {{"lang", note.lang},
          {"headword", note.headword},
          {"lemma", text(note.lemma)},
          {"reading", text(note.reading)},
          {"definition", text(note.definition)},
          {"sentence", text(note.sentence)},
          {"bookHash", text(note.bookHash)},
          {"cfi", text(note.cfi)},
          {"contexts", contexts},
          {"createdAt", note.createdAt}};
}

// An empty string counts as absent, just like a missing value or a non-string.
std::optional<std::string> nonEmptyText(const json& v) {
  if (!v.is_string() || v.get<std::string>().empty()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<double> finiteNumber(const json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::string syncReplicaId(std::string_view kind, std::string_view key) {
  std::string text(kind);
  // The NUL separator keeps ("a", "bc") and ("ab", "c") from producing the same text before
  // hashing.
  text += '\0';
  text += key;
  return sha256Hex(text);
}

// e.g. ("en:run", "cloze") gives "en:run::cloze"; apply splits at the last "::", so the key may
// contain "::" but the type may not.
std::string cardRef(std::string_view dedupKey, std::string_view type) {
  std::string ref(dedupKey);
  ref += "::";
  ref += type;
  return ref;
}

// --- vocabItem --------------------------------------------------------------

void VocabItemSyncAdapter::collect() {
  for (const Note& note : store_->allNotes()) {
    // Notes without a dedup key cannot be matched across devices and are not uploaded.
    if (note.dedupKey.empty()) continue;
    const std::string id = syncReplicaId(kVocabItemKind, note.dedupKey);
    const json fields = noteFields(note);
    const auto row = port_.getRow(kVocabItemKind, id);
    // Compares each field's serialised JSON and stops at the first difference; a missing row, or
    // any differing field, rewrites all fields.
    bool same = row.has_value();
    for (const char* name : kNoteFields) {
      if (!same) break;
      same = fieldValue(*row, name).dump() == fields[name].dump();
    }
    if (!same) port_.update(kVocabItemKind, id, fields);
  }
}

void VocabItemSyncAdapter::apply(const std::vector<json>& rows) {
  for (const json& row : rows) {
    if (!isLive(row, kVocabItemKind)) continue;
    auto lang = nonEmptyText(fieldValue(row, "lang"));
    auto headword = nonEmptyText(fieldValue(row, "headword"));
    // A row without a non-empty lang and headword cannot make a note and is skipped.
    if (!lang || !headword) continue;
    Note note;
    // A fresh id is used here; syncNote swaps in the stored note's id when one with the same key
    // exists.
    note.id = randomUuid();
    note.lang = *lang;
    note.headword = *headword;
    note.lemma = nonEmptyText(fieldValue(row, "lemma"));
    note.reading = nonEmptyText(fieldValue(row, "reading"));
    note.definition = nonEmptyText(fieldValue(row, "definition"));
    note.sentence = nonEmptyText(fieldValue(row, "sentence"));
    note.bookHash = nonEmptyText(fieldValue(row, "bookHash"));
    note.cfi = nonEmptyText(fieldValue(row, "cfi"));
    if (const json contexts = fieldValue(row, "contexts"); contexts.is_array()) {
      for (const json& c : contexts) {
        if (!c.is_object()) continue;
        auto sentence = nonEmptyText(c.value("sentence", json()));
        if (!sentence) continue;
        NoteContext context;
        context.sentence = *sentence;
        context.bookHash = nonEmptyText(c.value("bookHash", json()));
        context.cfi = nonEmptyText(c.value("cfi", json()));
        const auto added = finiteNumber(c.value("addedAt", json()));
        // Contexts without a sentence are dropped; a missing or non-finite addedAt becomes 0.
        context.addedAt = added ? static_cast<std::int64_t>(*added) : 0;
        note.contexts.push_back(std::move(context));
      }
    }
    const auto created = finiteNumber(fieldValue(row, "createdAt"));
    // A row without a usable createdAt takes the current time from port_.
    note.createdAt = created ? static_cast<std::int64_t>(*created) : port_.now();
    // The key is recomputed from lang and lemma (or headword) instead of being read from the row.
    const std::string key = mineDedupKey(note.lang, note.lemma ? *note.lemma : note.headword);
    try {
      // A failure on one row is swallowed so that the remaining rows are still applied.
      store_->syncNote(note, buildNoteCards(note, note.createdAt), key);
    } catch (const std::exception&) {
      // The next sync brings the row again.
    }
  }
}

// --- reviewLog --------------------------------------------------------------

void ReviewLogSyncAdapter::collect() {
  const auto cards = store_->allCards();
  // Cards are indexed by id, and all their notes are fetched in one notesByIds read instead of
  // once per log.
  std::map<std::string, const Card*> cardsById;
  std::vector<std::string> noteIds;
  for (const Card& c : cards) {
    cardsById.emplace(c.id, &c);
    noteIds.push_back(c.noteId);
  }
  const auto notes = store_->notesByIds(noteIds);
  for (const ReviewLog& log : store_->allLogs()) {
    auto card = cardsById.find(log.cardId);
    if (card == cardsById.end()) continue;
    auto note = notes.find(card->second->noteId);
    if (note == notes.end() || note->second.dedupKey.empty()) continue;
    const std::string ref = cardRef(note->second.dedupKey, card->second->type);
    // The id hashes the card reference, the review time and this device's id, e.g. "en:run::cloze
    // 1700000000000 dev1". A row that already exists is skipped, so each log is uploaded once.
    const std::string id = syncReplicaId(
        kReviewLogKind, ref + " " + std::to_string(log.reviewedAt) + " " + port_.deviceId);
    if (port_.getRow(kReviewLogKind, id)) continue;
    port_.update(kReviewLogKind, id,
                 {{"cardRef", ref},
                  {"rating", static_cast<int>(log.rating)},
                  {"reviewedAt", log.reviewedAt}});
  }
}

void ReviewLogSyncAdapter::apply(const std::vector<json>& rows) {
  std::set<std::string> refs;
  // First pass: collect only the card references that the incoming rows touch.
  for (const json& row : rows) {
    if (!isLive(row, kReviewLogKind)) continue;
    if (auto ref = nonEmptyText(fieldValue(row, "cardRef"))) refs.insert(*ref);
  }
  if (refs.empty()) return;

  std::map<std::string, std::vector<LoggedRating>> history;
  // Second pass: gather the full history of those references from every stored row, since replay
  // needs all ratings, not only the new ones. Rows with a non-integer rating, a non-finite time or
  // a rating ratingFromValue rejects are dropped.
  for (const json& row : port_.allRows()) {
    if (!isLive(row, kReviewLogKind)) continue;
    auto ref = nonEmptyText(fieldValue(row, "cardRef"));
    if (!ref || refs.count(*ref) == 0) continue;
    const json rating = fieldValue(row, "rating");
    const auto at = finiteNumber(fieldValue(row, "reviewedAt"));
    if (!rating.is_number_integer() || !at) continue;
    auto parsed = ratingFromValue(rating.get<std::int64_t>());
    if (!parsed) continue;
    history[*ref].push_back(
        {row["replicaId"].get<std::string>(), *parsed, static_cast<std::int64_t>(*at)});
  }

  try {
    const auto cards = store_->allCards();
    const auto notes = store_->allNotes();
    std::map<std::string, const Note*> notesByKey;
    std::map<std::string, const Note*> notesById;
    for (const Note& n : notes) {
      if (!n.dedupKey.empty()) notesByKey.emplace(n.dedupKey, &n);
      notesById.emplace(n.id, &n);
    }
    std::map<std::string, const Card*> cardsByRef;
    for (const Card& c : cards) {
      auto note = notesById.find(c.noteId);
      if (note == notesById.end() || note->second->dedupKey.empty()) continue;
      cardsByRef.emplace(cardRef(note->second->dedupKey, c.type), &c);
    }

    // The options are read once and shared by every card replayed in this call.
    const ReviewOptions options = options_();
    std::vector<Card> rebuilt;
    for (auto& [ref, logs] : history) {
      std::optional<Card> card;
      if (auto found = cardsByRef.find(ref); found != cardsByRef.end()) {
        card = *found->second;
      } else {
        // The card does not exist locally: the reference is split at the last "::", the note with
        // that key gets its cards built, and the card of the matching type is used. An unknown
        // type or a missing note skips the reference.
        const auto split = ref.rfind("::");
        if (split == std::string::npos) continue;
        const std::string key = ref.substr(0, split);
        const std::string type = ref.substr(split + 2);
        if (!isCardType(type)) continue;
        auto note = notesByKey.find(key);
        if (note == notesByKey.end()) continue;
        for (Card& c : buildNoteCards(*note->second, note->second->createdAt)) {
          if (c.type == type) card = std::move(c);
        }
        if (!card) continue;  // the type does not apply to the local note
      }
      // The card is rebuilt from scratch by replaying all of its gathered ratings.
      rebuilt.push_back(replayCardScheduling(*card, std::move(logs), options));
    }
    // All rebuilt cards are written in one transaction by putCards.
    store_->putCards(rebuilt);
  } catch (const std::exception&) {
    // A failed write is retried by the next sync, which pulls the rows again.
  }
}

}  // namespace mirel::srs
