// The card database "mirel-srs": notes (unique index "byDedup" on
// `dedupKey`), cards ("byLang", "byNote"), review logs, and card audio
// ("audioByNote"). Every operation is one transaction.
//
//   SrsStore store = createSrsStore([&]() -> Database& { return db; });
//   auto added = store.addMinedWord(note, cards, key, context);
//
// Errors: those of Database (core/storage/database.h); "upgrade_blocked"
// carries "Mirel SRS store upgrade blocked by another tab".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/srs/card.h"
#include "core/srs/note.h"
#include "core/srs/review_log.h"
#include "core/storage/database.h"
#include "core/storage/lazy_database.h"

namespace mirel::srs {

inline constexpr const char* kSrsDatabase = "mirel-srs";

struct AddMinedResult {
  bool created = false;   // a new note was written
  bool appended = false;  // the sentence joined an existing note
};

// Synthesised speech of a note, kept as the service returned it.
struct NoteAudio {
  std::string bytes;
  std::string mediaType;  // "audio/wav", …
  std::string voice;
  std::int64_t createdAt = 0;
};

class SrsStore {
 public:
  // Opens the database in `dataDir` on first use; a failed open is retried
  // by the next operation.
  explicit SrsStore(const std::filesystem::path& dataDir);
  // Borrows a connection its owner opens (Storage::database).
  explicit SrsStore(std::function<Database&()> database);

  std::vector<Card> allCards();
  std::vector<Note> allNotes();
  std::vector<ReviewLog> allLogs();
  std::optional<Card> card(const std::string& id);
  // The distinct ids that exist; empty for an empty list.
  std::map<std::string, Note> notesByIds(const std::vector<std::string>& ids);
  bool hasNote(const std::string& dedupKey);
  std::optional<Note> noteByDedup(const std::string& dedupKey);
  std::vector<Card> cardsOfNote(const std::string& noteId);

  // When a note with `dedupKey` exists, `note` and `cards` are discarded:
  // the context (if any) is appended to the stored note, which then gains
  // the cloze card it newly qualifies for (created and due at the context's
  // time). Otherwise the note (with its key) and its cards are written.
  AddMinedResult addMinedWord(Note note, const std::vector<Card>& cards,
                              const std::string& dedupKey,
                              const std::optional<NoteContext>& context);

  // The card and its log, atomically. The log must carry `id` and `cardId`.
  void recordReview(const Card& card, const ReviewLog& log);
  void putCards(const std::vector<Card>& cards);

  // A note that arrived from another device. An existing note with the key
  // keeps its id, cards, and its definition or reading where the incoming
  // one has none; its contexts become the union of both notes' contexts
  // without the incoming primary sentence. Otherwise the note and cards
  // are written.
  void syncNote(Note note, const std::vector<Card>& cards, const std::string& dedupKey);

  void putAudio(const std::string& noteId, const std::string& kind, const NoteAudio& audio);
  std::optional<NoteAudio> getAudio(const std::string& noteId, const std::string& kind);

 private:
  std::function<Database&()> database_;
  std::shared_ptr<LazyDatabase> own_;
};

SrsStore createSrsStore(std::function<Database&()> database);

// The review log record with every field (`id` and `cardId` included).
ReviewLog reviewLogFromJson(const nlohmann::json& value);

}  // namespace mirel::srs
