#include "core/storage/storage_commands.h"

#include "core/error.h"
#include "core/storage/format_bytes.h"
#include "core/storage/hash.h"

namespace mirel {
namespace {

using nlohmann::json;

json arrayOf(std::vector<json> values) {
  json out = json::array();
  for (auto& value : values) out.push_back(std::move(value));
  return out;
}

void registerStats(CommandRegistry& r, Storage& s) {
  StatsStore& stats = s.stats();
  r.add("stats.addSession", Audience::kCommandLine,
        "Stores a reading session; false when it counted no reading",
        [&stats](const CommandInput& in) {
          return CommandOutput::of(stats.addSession(requireObject(in.args, "session")));
        });
  r.add("stats.allSessions", Audience::kInterface | Audience::kCommandLine, "Every reading session",
        [&stats](const CommandInput&) { return CommandOutput::of(arrayOf(stats.allSessions())); });
  r.add("stats.bookSessions", Audience::kCommandLine, "The reading sessions of one book",
        [&stats](const CommandInput& in) {
          return CommandOutput::of(arrayOf(stats.bookSessions(requireString(in.args, "hash"))));
        });
  r.add("stats.deleteBookSessions", Audience::kCommandLine,
        "Deletes every session of a book; answers how many", [&stats](const CommandInput& in) {
          return CommandOutput::of(stats.deleteBookSessions(requireString(in.args, "hash")));
        });
  r.add("stats.clear", Audience::kInterface | Audience::kCommandLine,
        "Deletes every reading session", [&stats](const CommandInput&) {
          stats.clear();
          return CommandOutput::of(nullptr);
        });
}

void registerHelpers(CommandRegistry& r) {
  r.add("storage.formatBytes", Audience::kCommandLine,
        "A byte count for people (\"1.5 KB\"), or null", [](const CommandInput& in) {
          auto found = in.args.find("bytes");
          std::optional<double> bytes;
          if (found != in.args.end() && found->is_number()) bytes = found->get<double>();
          auto text = formatBytes(bytes);
          return CommandOutput::of(text ? json(*text) : json(nullptr));
        });
  r.add("storage.sha256Hex", Audience::kCommandLine, "Lower-case hex SHA-256 of a text's UTF-8",
        [](const CommandInput& in) {
          return CommandOutput::of(sha256Hex(requireString(in.args, "text")));
        });
  r.add("storage.hashBlob", Audience::kCommandLine, "Lower-case hex SHA-256 of the raw bytes",
        [](const CommandInput& in) { return CommandOutput::of(hashBlob(in.bytes)); });
}

}  // namespace

void registerStorageCommands(CommandRegistry& registry, Storage& storage) {
  registerStats(registry, storage);
  registerHelpers(registry);
}

}  // namespace mirel
