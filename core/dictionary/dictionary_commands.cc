/*
 * Registers the dictionary.* commands on a CommandRegistry, and every handler captures one shared
 * Commands object. Commands owns the DictionaryStore, a progress board for running imports, and a
 * per-language cache of reader look-ups. The store's change listener empties that cache, so the
 * next dictionary.lookup after a catalogue change builds a fresh look-up. Both import commands go
 * through runImport. It hands the importer a progress callback tied to the page's importId and
 * clears that id's progress however the import ends. Uploaded files arrive as one byte buffer,
 * which uploadFiles slices by the declared sizes.
 */
#include "core/dictionary/dictionary_commands.h"

#include <map>
#include <memory>
#include <mutex>

#include "core/dictionary/aggregate.h"
#include "core/dictionary/dictionary_store.h"
#include "core/dictionary/import.h"
#include "core/dictionary/reader_lookup.h"
#include "core/error.h"
#include "core/import_progress_board.h"

namespace mirel::dict {
namespace {

using nlohmann::json;

class Commands {
 public:
  // progress_ is declared after options_, so options_ already holds the moved options when its
  // callback is read here.
  Commands(Storage& storage, DictionaryCommandsOptions options)
      : store_(storage), options_(std::move(options)), progress_(options_.onImportProgress) {
    // Each catalogue change drops every cached look-up under the same mutex lookupFor uses, so a
    // clear and a build never overlap.
    store_.setChangeListener([this] {
      std::lock_guard lock(mutex_);
      lookups_.clear();
    });
  }

  DictionaryStore& store() { return store_; }

  // The progress callback of an import the page named, or none.
  ImportProgressFn progressFor(const CommandInput& in) {
    // A missing or empty importId gives an empty callback, so the import runs without reporting.
    auto id = optionalString(in.args, "importId");
    if (!id || id->empty()) return {};
    // The id is copied into the callback so it does not depend on the CommandInput staying alive.
    return [this, id = *id](const ImportProgress& p) {
      progress_.report(id, p.phase, p.done, p.total);
    };
  }

  void finished(const CommandInput& in) {
    if (auto id = optionalString(in.args, "importId")) progress_.finish(*id);
  }

  json progress(const std::string& id) { return progress_.progress(id); }

  std::shared_ptr<ReaderLookup> lookupFor(const std::string& lang) {
    std::lock_guard lock(mutex_);
    // operator[] inserts an empty slot for a language seen for the first time; the same shared_ptr
    // is then returned until the listener clears the map.
    auto& slot = lookups_[lang];
    // Built while holding the lock, so two first look-ups for one language build it once.
    if (!slot) slot = buildReaderLookup(lang, store_, {options_.serviceGet, {}});
    return slot;
  }

 private:
  DictionaryStore store_;
  DictionaryCommandsOptions options_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ReaderLookup>> lookups_;
  ImportProgressBoard progress_;
};

// Runs an import, forgetting its progress however it ends.
template <typename F>
json runImport(Commands& state, const CommandInput& in, F&& import) {
  // Its destructor calls finished both when import returns and when it throws, so an import's
  // progress entry is always removed.
  struct Done {
    Commands& state;
    const CommandInput& in;
    ~Done() { state.finished(in); }
  } done{state, in};
  return import(state.progressFor(in));
}

json requireRecord(DictionaryStore& store, const std::string& id) {
  auto record = store.get(id);
  if (!record) throw Error(kNotFound, "no dictionary with this id");
  return *record;
}

// in.bytes holds each file's bytes back to back, in the order of the files array. For example,
// sizes 3 and 4 over 7 bytes give the spans [0,3) and [3,7). Any shortfall or remainder is
// refused.
std::vector<UploadFile> uploadFiles(const CommandInput& in) {
  std::vector<UploadFile> out;
  std::size_t offset = 0;
  for (const json& f : requireArray(in.args, "files")) {
    if (!f.is_object()) throw Error(kInvalidArgument, "each file needs a name and a size");
    const std::string& name = requireString(f, "name");
    const std::int64_t size = requireInteger(f, "size");
    if (size < 0) throw Error(kInvalidArgument, "argument 'size' must not be negative");
    // Compares with what remains rather than computing offset + size, so a very large size cannot
    // overflow; offset never exceeds the byte count here.
    if (static_cast<std::uint64_t>(size) > in.bytes.size() - offset) {
      throw Error(kInvalidArgument, "the files' sizes exceed the bytes sent");
    }
    // The spans point into in.bytes and are valid only while the input lives.
    out.push_back({name, std::span<const std::uint8_t>(in.bytes).subspan(offset, size)});
    offset += size;
  }
  if (offset != in.bytes.size()) throw Error(kInvalidArgument, "bytes left over after the files");
  return out;
}

}  // namespace

void registerDictionaryCommands(CommandRegistry& r, Storage& storage,
                                DictionaryCommandsOptions options) {
  auto state = std::make_shared<Commands>(storage, std::move(options));

  r.add("dictionary.kinds", Audience::kCommandLine, "Every dictionary kind", {},
        [](const CommandInput&) {
          return CommandOutput::of(
              json(std::vector<std::string>(DICTIONARY_KINDS.begin(), DICTIONARY_KINDS.end())));
        });

  r.add("dictionary.list", Audience::kInterface | Audience::kCommandLine,
        "The dictionary catalogue in look-up order", {},
        [state](const CommandInput&) { return CommandOutput::of(state->store().loadCatalog()); });

  r.add("dictionary.import", Audience::kInterface | Audience::kCommandLine,
        "Import a StarDict or MDict dictionary from its files",
        {{"files", ArgKind::kArray}, {"importId?", ArgKind::kString}},
        [state](const CommandInput& in) {
          // The importer captures in by reference; runImport calls it before returning, so the
          // reference is still valid.
          return CommandOutput::of(runImport(*state, in, [&](const ImportProgressFn& progress) {
            return importDictionary(state->store(), uploadFiles(in), progress);
          }));
        });

  r.add("dictionary.importFiles", Audience::kInterface | Audience::kCommandLine,
        "Import a StarDict or MDict dictionary from files on disk",
        {{"paths", ArgKind::kArray}, {"importId?", ArgKind::kString}},
        [state](const CommandInput& in) {
          std::vector<std::filesystem::path> list;
          for (const json& p : requireArray(in.args, "paths")) {
            if (!p.is_string()) throw Error(kInvalidArgument, "file paths are texts");
            list.emplace_back(p.get<std::string>());
          }
          return CommandOutput::of(runImport(*state, in, [&](const ImportProgressFn& progress) {
            return importDictionaryFiles(state->store(), list, progress);
          }));
        });

  r.add("dictionary.importProgress", Audience::kInterface | Audience::kCommandLine,
        "How far a running dictionary import has come", {{"importId", ArgKind::kString}},
        [state](const CommandInput& in) {
          return CommandOutput::of(state->progress(requireString(in.args, "importId")));
        });

  r.add("dictionary.enable", Audience::kInterface | Audience::kCommandLine,
        "Switch a dictionary on or off", {{"enabled", ArgKind::kBool}, {"id", ArgKind::kString}},
        [state](const CommandInput& in) {
          // The flag is read before the id is looked up, so a missing flag fails with
          // invalid_argument even for an unknown id.
          const bool enabled = requireBool(in.args, "enabled");
          json record = requireRecord(state->store(), requireString(in.args, "id"));
          record["enabled"] = enabled;
          state->store().put(record);
          return CommandOutput::of(record);
        });

  r.add("dictionary.order", Audience::kInterface | Audience::kCommandLine,
        "Put dictionaries in the given order", {{"ids", ArgKind::kArray}},
        [state](const CommandInput& in) {
          // Positions count from 0 in the given order, and dictionaries not listed keep their
          // order. Each record is saved when it is reached, so if a later id is unknown or not a
          // text, the earlier positions stay saved.
          int position = 0;
          for (const json& id : requireArray(in.args, "ids")) {
            if (!id.is_string()) throw Error(kInvalidArgument, "dictionary ids are texts");
            json record = requireRecord(state->store(), id.get<std::string>());
            record["order"] = position++;
            state->store().put(record);
          }
          return CommandOutput::of(state->store().loadCatalog());
        });

  r.add("dictionary.remove", Audience::kInterface | Audience::kCommandLine,
        "Remove an imported dictionary and its files", {{"id", ArgKind::kString}},
        [state](const CommandInput& in) {
          const std::string& id = requireString(in.args, "id");
          auto record = state->store().get(id);
          // An unknown id answers false rather than throwing, so a second removal of the same id
          // returns false.
          if (!record) return CommandOutput::of(false);
          // value() with a default treats a record without a kind as not the online one.
          if (record->value("kind", "") == "web") {
            throw Error(kInvalidArgument, "the online dictionary can be switched off, not removed");
          }
          return CommandOutput::of(state->store().remove(id));
        });

  r.add("dictionary.lookup", Audience::kInterface | Audience::kCommandLine,
        "Look a word up in every enabled dictionary",
        {{"word", ArgKind::kString}, {"lang?", ArgKind::kString}, {"exact?", ArgKind::kBool}},
        [state](const CommandInput& in) {
          const std::string& word = requireString(in.args, "word");
          // Defaults: English as the look-up language and non-exact matching.
          const std::string lang = optionalString(in.args, "lang").value_or("en");
          const bool exact = optionalBool(in.args, "exact").value_or(false);
          json groups = json::array();
          // The look-up is held by shared_ptr, so it stays usable for this call even if the cache
          // is cleared meanwhile.
          for (const ResultGroup& g : state->lookupFor(lang)->lookup(word, exact)) {
            groups.push_back(groupToJson(g));
          }
          return CommandOutput::of(groups);
        });
}

}  // namespace mirel::dict
