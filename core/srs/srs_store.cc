/*
 * Keeps notes, cards, review logs and audio in the mirel-srs database, reached through a function
 * that yields the Database on each call, so opening can be deferred or the connection borrowed.
 * Each public method runs one read or write transaction. Readers decode records with the srs_json
 * and note helpers and drop records that fail to decode instead of failing the whole call.
 * addMinedWord and syncNote look up the dedup key inside the same write transaction that writes,
 * so the check and the write cannot be split. Audio bytes are kept as Base64 text inside a blob
 * object.
 */
#include "core/srs/srs_store.h"

#include <set>

#include "core/error.h"
#include "core/srs/srs_json.h"
#include "core/storage/catalogue.h"
#include "core/storage/settings_store.h"
#include "core/storage/store.h"

namespace mirel::srs {

using nlohmann::json;

namespace {

// The position of each character is its 6-bit value; both toBase64 and fromBase64 rely on this
// table.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes each 3 bytes as 4 characters. A trailing single byte becomes 2 characters plus "==", and
// two trailing bytes become 3 characters plus "=": "M" encodes to "TQ==".
std::string toBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Casting through uint8_t first stops a negative char from sign-extending into the high bits.
    const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                   (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += kBase64[(n >> 6) & 63];
    out += kBase64[n & 63];
  }
  if (i < bytes.size()) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Collects 6 bits per alphabet character and emits a byte whenever 8 or more are pending.
// Characters outside the alphabet are skipped, and leftover bits under 8 are dropped: "TQ==" gives
// 12 bits, so one byte, 'M'.
std::string fromBase64(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    // Searches only the first 64 characters, so the table's terminating NUL never matches.
    const char* p = std::char_traits<char>::find(kBase64, 64, c);
    if (p == nullptr) continue;  // padding
    buffer = (buffer << 6) | static_cast<std::uint32_t>(p - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// A missing catalogue entry is a program error, so this throws std::logic_error rather than Error.
const DatabaseSchema& srsSchema() {
  const DatabaseSchema* schema = findDatabaseSchema(kSrsDatabase);
  if (schema == nullptr) throw std::logic_error("the catalogue has no mirel-srs entry");
  return *schema;
}

// A record that cardFromJson rejects is left out; the remaining cards are still returned.
std::vector<Card> cardsFrom(const std::vector<json>& records) {
  std::vector<Card> out;
  out.reserve(records.size());
  for (const json& r : records) {
    try {
      out.push_back(cardFromJson(r));
    } catch (const Error&) {
      // A damaged record must not hide the rest of the deck.
    }
  }
  return out;
}

std::optional<Note> noteFrom(const json& record) {
  try {
    return noteFromJson(record);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Returns the first record under the key that decodes as a note; undecodable records are passed
// over.
std::optional<Note> findByDedup(Store& notes, const std::string& dedupKey) {
  for (const json& r : notes.getAllByIndex("byDedup", dedupKey)) {
    if (auto note = noteFrom(r)) return note;
  }
  return std::nullopt;
}

// The audio record key, e.g. note "n1" and kind "word" give "n1:word", so each note holds one
// audio per kind.
std::string audioId(const std::string& noteId, const std::string& kind) {
  return noteId + ":" + kind;
}

}  // namespace

// Only "rating" and "reviewedAt" are required. A missing or non-numeric retrievability or
// elapsedDays becomes 0, scheduledDays is truncated (3.7 gives 3), and an unknown state keeps the
// default.
ReviewLog reviewLogFromJson(const json& value) {
  if (!value.is_object()) throw Error(kInvalidArgument, "a review log must be an object");
  ReviewLog log;
  log.id = value.value("id", "");
  log.cardId = value.value("cardId", "");
  log.rating = ratingFromJson(value.value("rating", json()));
  log.reviewedAt = integerFromJson(value.value("reviewedAt", json()), "reviewedAt");
  if (auto s = parseCardState(value.value("state", ""))) log.state = *s;
  const json r = value.value("retrievability", json(0));
  log.retrievability = r.is_number() ? r.get<double>() : 0;
  const json e = value.value("elapsedDays", json(0));
  log.elapsedDays = e.is_number() ? e.get<double>() : 0;
  const json d = value.value("scheduledDays", json(0));
  log.scheduledDays = d.is_number() ? static_cast<std::int64_t>(d.get<double>()) : 0;
  return log;
}

// The lambda captures its own copy of the shared_ptr, so the LazyDatabase stays alive as long as
// any copy of database_ does. kRetry lets a failed open be tried again on the next call.
SrsStore::SrsStore(const std::filesystem::path& dataDir)
    : own_(std::make_shared<LazyDatabase>(dataDir, srsSchema(), LazyDatabase::OnFailure::kRetry)) {
  database_ = [db = own_]() -> Database& { return db->get(); };
}

// own_ stays null here; the caller must keep the returned Database alive for as long as the store
// is used.
SrsStore::SrsStore(std::function<Database&()> database) : database_(std::move(database)) {}

SrsStore createSrsStore(std::function<Database&()> database) {
  return SrsStore(std::move(database));
}

std::vector<Card> SrsStore::allCards() {
  return cardsFrom(database_().read([](Transaction& t) { return t.store("cards").getAll(); }));
}

std::vector<Note> SrsStore::allNotes() {
  const auto records = database_().read([](Transaction& t) { return t.store("notes").getAll(); });
  std::vector<Note> out;
  out.reserve(records.size());
  for (const json& r : records) {
    if (auto note = noteFrom(r)) out.push_back(std::move(*note));
  }
  return out;
}

std::vector<ReviewLog> SrsStore::allLogs() {
  const auto records = database_().read([](Transaction& t) { return t.store("logs").getAll(); });
  std::vector<ReviewLog> out;
  out.reserve(records.size());
  for (const json& r : records) {
    try {
      out.push_back(reviewLogFromJson(r));
    } catch (const Error&) {
    }
  }
  return out;
}

// Returns nullopt both for a missing id and for a record that no longer decodes.
std::optional<Card> SrsStore::card(const std::string& id) {
  auto record = database_().read([&](Transaction& t) { return t.store("cards").get(id); });
  if (!record) return std::nullopt;
  try {
    return cardFromJson(*record);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::map<std::string, Note> SrsStore::notesByIds(const std::vector<std::string>& ids) {
  std::map<std::string, Note> out;
  if (ids.empty()) return out;
  // Duplicates are removed first, so each note is read once; ids with no record, or an undecodable
  // one, are simply absent from the map.
  const std::set<std::string> distinct(ids.begin(), ids.end());
  database_().read([&](Transaction& t) {
    Store notes = t.store("notes");
    for (const auto& id : distinct) {
      if (auto record = notes.get(id)) {
        if (auto note = noteFrom(*record)) out.emplace(id, std::move(*note));
      }
    }
  });
  return out;
}

bool SrsStore::hasNote(const std::string& dedupKey) { return noteByDedup(dedupKey).has_value(); }

std::optional<Note> SrsStore::noteByDedup(const std::string& dedupKey) {
  return database_().read([&](Transaction& t) {
    Store notes = t.store("notes");
    return findByDedup(notes, dedupKey);
  });
}

std::vector<Card> SrsStore::cardsOfNote(const std::string& noteId) {
  return cardsFrom(database_().read(
      [&](Transaction& t) { return t.store("cards").getAllByIndex("byNote", noteId); }));
}

AddMinedResult SrsStore::addMinedWord(Note note, const std::vector<Card>& cards,
                                      const std::string& dedupKey,
                                      const std::optional<NoteContext>& context) {
  return database_().write([&](Transaction& t) {
    Store notes = t.store("notes");
    Store cardStore = t.store("cards");
    // Existing note: `note` and `cards` are ignored and `created` stays false.
    if (auto existing = findByDedup(notes, dedupKey)) {
      AddMinedResult result;
      // With no context there is nothing to add, so the call returns {false, false} and writes
      // nothing.
      if (!context) return result;
      result.appended = appendContext(*existing, *context);
      // The note is rewritten only when appendContext reports a change.
      if (result.appended) notes.put(noteToJson(*existing));
      std::vector<std::string> types;
      // The types of the cards the note already has are passed to newlyApplicableCardTypes
      // together with the updated note.
      for (const Card& c : cardsFrom(cardStore.getAllByIndex("byNote", existing->id))) {
        types.push_back(c.type);
      }
      for (const auto& type : newlyApplicableCardTypes(*existing, types)) {
        Card card;
        card.id = randomUuid();
        card.noteId = existing->id;
        card.lang = existing->lang;
        card.type = type;
        card.createdAt = context->addedAt;
        // New cards are created and scheduled at the context's time, not at the note's creation
        // time.
        card.scheduling = createCard(context->addedAt);
        cardStore.put(cardToJson(card));
      }
      return result;
    }
    // The key is stamped on the note so later byDedup lookups find it. `cards` are written as
    // given; their noteId is not checked against the note.
    note.dedupKey = dedupKey;
    notes.put(noteToJson(note));
    for (const Card& c : cards) cardStore.put(cardToJson(c));
    return AddMinedResult{true, false};
  });
}

void SrsStore::recordReview(const Card& card, const ReviewLog& log) {
  database_().write([&](Transaction& t) {
    // Both puts share one write transaction, so neither record is stored without the other.
    t.store("cards").put(cardToJson(card));
    t.store("logs").put(reviewLogToJson(log));
  });
}

void SrsStore::putCards(const std::vector<Card>& cards) {
  // An empty list opens no transaction at all.
  if (cards.empty()) return;
  database_().write([&](Transaction& t) {
    Store store = t.store("cards");
    for (const Card& c : cards) store.put(cardToJson(c));
  });
}

void SrsStore::syncNote(Note note, const std::vector<Card>& cards, const std::string& dedupKey) {
  database_().write([&](Transaction& t) {
    Store notes = t.store("notes");
    note.dedupKey = dedupKey;
    auto existing = findByDedup(notes, dedupKey);
    if (!existing) {
      notes.put(noteToJson(note));
      Store cardStore = t.store("cards");
      for (const Card& c : cards) cardStore.put(cardToJson(c));
      return;
    }
    // The incoming primary sentence is normalised so any context matching it, after
    // normalizeContextSentence, is dropped from the merged list.
    const std::string primary =
        note.sentence ? normalizeContextSentence(*note.sentence) : std::string();
    std::vector<NoteContext> merged;
    for (auto& c : unionContexts(noteContexts(*existing), noteContexts(note))) {
      if (!primary.empty() && normalizeContextSentence(c.sentence) == primary) continue;
      merged.push_back(std::move(c));
    }
    note.contexts =
        capContexts(std::move(merged), note.sentence ? MAX_NOTE_CONTEXTS - 1 : MAX_NOTE_CONTEXTS);
    // Keeping the stored id keeps the existing cards, which are linked by noteId, attached; the
    // incoming `cards` are not written in this branch.
    note.id = existing->id;
    // One device that never had a definition must not erase it everywhere.
    if (!note.definition) note.definition = existing->definition;
    if (!note.reading) note.reading = existing->reading;
    notes.put(noteToJson(note));
  });
}

void SrsStore::putAudio(const std::string& noteId, const std::string& kind,
                        const NoteAudio& audio) {
  // The bytes go in as Base64 under blob.base64; a put with the same note and kind replaces the
  // earlier audio.
  json record = {{"id", audioId(noteId, kind)},
                 {"noteId", noteId},
                 {"kind", kind},
                 {"blob", {{"type", audio.mediaType}, {"base64", toBase64(audio.bytes)}}},
                 {"voice", audio.voice},
                 {"createdAt", audio.createdAt}};
  database_().write([&](Transaction& t) { t.store("audio").put(record); });
}

std::optional<NoteAudio> SrsStore::getAudio(const std::string& noteId, const std::string& kind) {
  auto record =
      database_().read([&](Transaction& t) { return t.store("audio").get(audioId(noteId, kind)); });
  // Returns nullopt for a missing or non-object record, or a blob without a string "base64"; the
  // other fields fall back to "" or 0.
  if (!record || !record->is_object()) return std::nullopt;
  const json blob = record->value("blob", json::object());
  if (!blob.is_object() || !blob.contains("base64") || !blob["base64"].is_string()) {
    return std::nullopt;
  }
  NoteAudio audio;
  audio.bytes = fromBase64(blob["base64"].get<std::string>());
  audio.mediaType = blob.value("type", "");
  audio.voice = record->value("voice", "");
  const json created = record->value("createdAt", json(0));
  audio.createdAt = created.is_number() ? created.get<std::int64_t>() : 0;
  return audio;
}

}  // namespace mirel::srs
