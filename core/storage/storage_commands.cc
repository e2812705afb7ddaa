#include "core/storage/storage_commands.h"

#include "core/error.h"
#include "core/storage/format_bytes.h"
#include "core/storage/hash.h"

namespace mirel {
namespace {

using nlohmann::json;

const json& requireObject(const json& args, const char* field) {
  auto found = args.find(field);
  if (found == args.end() || !found->is_object()) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' must be an object");
  }
  return *found;
}

std::optional<std::uint64_t> optionalCount(const json& args, const char* field) {
  auto found = args.find(field);
  if (found == args.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_integer() || found->get<std::int64_t>() < 0) {
    throw Error(kInvalidArgument,
                std::string("argument '") + field + "' must be a non-negative integer");
  }
  return found->get<std::uint64_t>();
}

ByteRange rangeOf(const json& args) {
  return ByteRange{optionalCount(args, "offset").value_or(0), optionalCount(args, "length")};
}

std::string typeOf(const json& args) { return optionalString(args, "type").value_or(""); }

json fileInfoJson(const FileInfo& info) {
  return {{"sha256", info.sha256}, {"size", info.size}, {"type", info.type}};
}

CommandOutput bytesOr404(std::optional<FileContent> content, const std::string& what) {
  if (!content) throw Error(kNotFound, "no stored " + what);
  return CommandOutput::raw(std::move(content->bytes));
}

json optionalJson(std::optional<json> value) { return value ? std::move(*value) : json(nullptr); }

json arrayOf(std::vector<json> values) {
  json out = json::array();
  for (auto& value : values) out.push_back(std::move(value));
  return out;
}

void registerLibrary(CommandRegistry& r, Storage& s) {
  LibraryStore& lib = s.library();
  r.add("library.listBooks", "Books not deleted, newest update first",
        [&lib](const CommandInput&) { return CommandOutput::of(arrayOf(lib.listBooks())); });
  r.add("library.getBook", "One book record by hash, or null", [&lib](const CommandInput& in) {
    return CommandOutput::of(optionalJson(lib.getBook(requireString(in.args, "hash"))));
  });
  r.add("library.putBook", "Writes or replaces a book record", [&lib](const CommandInput& in) {
    lib.putBook(requireObject(in.args, "book"));
    return CommandOutput::of(nullptr);
  });
  r.add("library.deleteBook", "Deletes a book with its configuration, files and cover",
        [&lib](const CommandInput& in) {
          lib.deleteBook(requireString(in.args, "hash"));
          return CommandOutput::of(nullptr);
        });
  r.add("library.listConfigs", "Every per-book configuration",
        [&lib](const CommandInput&) { return CommandOutput::of(arrayOf(lib.listConfigs())); });
  r.add("library.getConfig", "A book's configuration, or null", [&lib](const CommandInput& in) {
    return CommandOutput::of(optionalJson(lib.getConfig(requireString(in.args, "hash"))));
  });
  r.add("library.putConfig", "Writes or replaces a book's configuration",
        [&lib](const CommandInput& in) {
          lib.putConfig(requireObject(in.args, "config"));
          return CommandOutput::of(nullptr);
        });
  r.add("library.updateConfig", "Merges fields into a book's configuration in one transaction",
        [&lib](const CommandInput& in) {
          return CommandOutput::of(
              lib.updateConfig(requireString(in.args, "hash"), requireObject(in.args, "patch")));
        });
  r.add("library.putFile", "Stores the raw bytes under a files key",
        [&lib](const CommandInput& in) {
          return CommandOutput::of(
              fileInfoJson(lib.putFile(requireString(in.args, "key"), in.bytes, typeOf(in.args))));
        });
  r.add("library.getFile", "The raw bytes of a files key, optionally a byte range",
        [&lib](const CommandInput& in) {
          return bytesOr404(lib.getFile(requireString(in.args, "key"), rangeOf(in.args)), "file");
        });
  r.add("library.fileInfo", "Content hash, size and media type of a files key, or null",
        [&lib](const CommandInput& in) {
          auto info = lib.fileInfo(requireString(in.args, "key"));
          return CommandOutput::of(info ? fileInfoJson(*info) : json(nullptr));
        });
  r.add("library.putBookFile", "Stores a book's file (raw bytes)", [&lib](const CommandInput& in) {
    return CommandOutput::of(
        fileInfoJson(lib.putBookFile(requireString(in.args, "hash"), in.bytes, typeOf(in.args))));
  });
  r.add("library.getBookFile", "A book's file, optionally a byte range",
        [&lib](const CommandInput& in) {
          return bytesOr404(lib.getBookFile(requireString(in.args, "hash"), rangeOf(in.args)),
                            "book file");
        });
  r.add("library.putBookCover", "Stores a book's cover (raw bytes)",
        [&lib](const CommandInput& in) {
          return CommandOutput::of(fileInfoJson(
              lib.putBookCover(requireString(in.args, "hash"), in.bytes, typeOf(in.args))));
        });
  r.add("library.getBookCover", "A book's cover, optionally a byte range",
        [&lib](const CommandInput& in) {
          return bytesOr404(lib.getBookCover(requireString(in.args, "hash"), rangeOf(in.args)),
                            "cover");
        });
  r.add("library.putAudioFile", "Stores an imported audiobook file (raw bytes)",
        [&lib](const CommandInput& in) {
          return CommandOutput::of(fileInfoJson(lib.putAudioFile(requireString(in.args, "hash"),
                                                                 requireInteger(in.args, "index"),
                                                                 in.bytes, typeOf(in.args))));
        });
  r.add("library.getAudioFile", "An imported audiobook file, optionally a byte range",
        [&lib](const CommandInput& in) {
          return bytesOr404(lib.getAudioFile(requireString(in.args, "hash"),
                                             requireInteger(in.args, "index"), rangeOf(in.args)),
                            "audio file");
        });
  r.add("library.putCachedAudio", "Stores offline audio under a full key (raw bytes)",
        [&lib](const CommandInput& in) {
          return CommandOutput::of(fileInfoJson(
              lib.putCachedAudio(requireString(in.args, "key"), in.bytes, typeOf(in.args))));
        });
  r.add("library.getCachedAudio", "Offline audio by full key, optionally a byte range",
        [&lib](const CommandInput& in) {
          return bytesOr404(lib.getCachedAudio(requireString(in.args, "key"), rangeOf(in.args)),
                            "audio");
        });
  r.add("library.deleteCachedAudio", "Deletes offline audio by full key",
        [&lib](const CommandInput& in) {
          lib.deleteCachedAudio(requireString(in.args, "key"));
          return CommandOutput::of(nullptr);
        });
  r.add("library.cachedAudioKeys", "Files keys from prefix up to prefix + U+FFFF",
        [&lib](const CommandInput& in) {
          return CommandOutput::of(lib.cachedAudioKeys(requireString(in.args, "prefix")));
        });
  r.add("library.clearCachedAudio", "Deletes files keys from prefix up to prefix + U+FFFF",
        [&lib](const CommandInput& in) {
          lib.clearCachedAudio(requireString(in.args, "prefix"));
          return CommandOutput::of(nullptr);
        });
}

void registerSettings(CommandRegistry& r, Storage& s) {
  SystemSettingsStore& settings = s.settings();
  r.add("settings.load", "The system settings record, validated and completed",
        [&settings](const CommandInput&) { return CommandOutput::of(settings.load()); });
  r.add("settings.defaults", "The base settings for this device",
        [&settings](const CommandInput&) { return CommandOutput::of(settings.defaults()); });
  r.add("settings.save", "Saves the record, keeping the previous one as backup",
        [&settings](const CommandInput& in) {
          settings.save(requireObject(in.args, "record"));
          return CommandOutput::of(nullptr);
        });
  r.add("settings.update", "Merges fields over the stored record and saves it",
        [&settings](const CommandInput& in) {
          return CommandOutput::of(settings.update(requireObject(in.args, "partial")));
        });
  r.add("settings.deviceIdentity", "This device's ids, made once",
        [&settings](const CommandInput&) {
          auto id = settings.deviceIdentity();
          return CommandOutput::of(
              {{"replicaDeviceId", id.replicaDeviceId}, {"kosyncDeviceId", id.kosyncDeviceId}});
        });
  r.add("settings.getFlag", "Whether a one-time step has run", [&settings](const CommandInput& in) {
    return CommandOutput::of(settings.getFlag(requireString(in.args, "name")));
  });
  r.add("settings.setFlag", "Marks a one-time step as run", [&settings](const CommandInput& in) {
    settings.setFlag(requireString(in.args, "name"));
    return CommandOutput::of(nullptr);
  });
  r.add("settings.setDeviceTraits", "Pointer kind and preferred language for the defaults",
        [&settings](const CommandInput& in) {
          auto coarse = in.args.find("coarsePointer");
          if (coarse != in.args.end() && !coarse->is_boolean()) {
            throw Error(kInvalidArgument, "argument 'coarsePointer' must be a boolean");
          }
          settings.setDeviceTraits({coarse != in.args.end() && coarse->get<bool>(),
                                    optionalString(in.args, "preferredLanguage").value_or("")});
          return CommandOutput::of(nullptr);
        });
}

void registerStats(CommandRegistry& r, Storage& s) {
  StatsStore& stats = s.stats();
  r.add("stats.addSession", "Stores a reading session; false when it counted no reading",
        [&stats](const CommandInput& in) {
          return CommandOutput::of(stats.addSession(requireObject(in.args, "session")));
        });
  r.add("stats.allSessions", "Every reading session",
        [&stats](const CommandInput&) { return CommandOutput::of(arrayOf(stats.allSessions())); });
  r.add("stats.bookSessions", "The reading sessions of one book", [&stats](const CommandInput& in) {
    return CommandOutput::of(arrayOf(stats.bookSessions(requireString(in.args, "hash"))));
  });
  r.add("stats.deleteBookSessions", "Deletes every session of a book; answers how many",
        [&stats](const CommandInput& in) {
          return CommandOutput::of(stats.deleteBookSessions(requireString(in.args, "hash")));
        });
  r.add("stats.clear", "Deletes every reading session", [&stats](const CommandInput&) {
    stats.clear();
    return CommandOutput::of(nullptr);
  });
}

void registerHelpers(CommandRegistry& r) {
  r.add("storage.formatBytes", "A byte count for people (\"1.5 KB\"), or null",
        [](const CommandInput& in) {
          auto found = in.args.find("bytes");
          std::optional<double> bytes;
          if (found != in.args.end() && found->is_number()) bytes = found->get<double>();
          auto text = formatBytes(bytes);
          return CommandOutput::of(text ? json(*text) : json(nullptr));
        });
  r.add("storage.sha256Hex", "Lower-case hex SHA-256 of a text's UTF-8",
        [](const CommandInput& in) {
          return CommandOutput::of(sha256Hex(requireString(in.args, "text")));
        });
  r.add("storage.hashBlob", "Lower-case hex SHA-256 of the raw bytes",
        [](const CommandInput& in) { return CommandOutput::of(hashBlob(in.bytes)); });
}

}  // namespace

void registerStorageCommands(CommandRegistry& registry, Storage& storage) {
  registerLibrary(registry, storage);
  registerSettings(registry, storage);
  registerStats(registry, storage);
  registerHelpers(registry);
}

}  // namespace mirel
