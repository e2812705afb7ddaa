/*
 * Registers the "stats.*" commands on a registry, each a lambda holding a reference to the
 * storage's StatsStore and translating between command arguments and one store call. Arguments are
 * declared with their kinds and read through requireObject and requireString; session lists are
 * returned as JSON arrays.
 */
#include "core/stats/stats_commands.h"

#include <vector>

namespace mirel::stats {
namespace {

using nlohmann::json;

// Starting from json::array() makes an empty list come back as [] rather than null, which a
// default json would be.
json arrayOf(std::vector<json> values) {
  json out = json::array();
  for (auto& value : values) out.push_back(std::move(value));
  return out;
}

}  // namespace

void registerStatsCommands(CommandRegistry& r, Storage& storage) {
  // Every lambda captures this reference, so the commands act on the live store owned by storage.
  StatsStore& stats = storage.stats();
  r.add("stats.addSession", Audience::kCommandLine,
        "Stores a reading session; false when it counted no reading",
        {{"session", ArgKind::kObject}}, [&stats](const CommandInput& in) {
          return CommandOutput::of(stats.addSession(requireObject(in.args, "session")));
        });
  r.add("stats.allSessions", Audience::kInterface | Audience::kCommandLine, "Every reading session",
        {},
        [&stats](const CommandInput&) { return CommandOutput::of(arrayOf(stats.allSessions())); });
  r.add("stats.bookSessions", Audience::kCommandLine, "The reading sessions of one book",
        {{"hash", ArgKind::kString}}, [&stats](const CommandInput& in) {
          return CommandOutput::of(arrayOf(stats.bookSessions(requireString(in.args, "hash"))));
        });
  r.add("stats.deleteBookSessions", Audience::kCommandLine,
        "Deletes every session of a book; answers how many", {{"hash", ArgKind::kString}},
        [&stats](const CommandInput& in) {
          return CommandOutput::of(stats.deleteBookSessions(requireString(in.args, "hash")));
        });
  r.add("stats.clear", Audience::kInterface | Audience::kCommandLine,
        "Deletes every reading session", {}, [&stats](const CommandInput&) {
          stats.clear();
          // Answers an explicit null so the command always returns a value.
          return CommandOutput::of(nullptr);
        });
}

}  // namespace mirel::stats
