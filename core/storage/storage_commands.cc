/*
 * Registers the command-line storage helpers: byte-count formatting and two SHA-256 hashes, one of
 * a string argument and one of the request's raw bytes.
 */
#include "core/storage/storage_commands.h"

#include "core/error.h"
#include "core/storage/format_bytes.h"
#include "core/storage/hash.h"

namespace mirel {
using nlohmann::json;

void registerStorageCommands(CommandRegistry& r) {
  r.add("storage.formatBytes", Audience::kCommandLine,
        "A byte count for people (\"1.5 KB\"), or null", {{"bytes?", ArgKind::kNumber}},
        [](const CommandInput& in) {
          // The result is null both when bytes is absent and when formatBytes gives nothing, as it
          // does for 0.
          auto text = formatBytes(optionalNumber(in.args, "bytes"));
          return CommandOutput::of(text ? json(*text) : json(nullptr));
        });
  r.add("storage.sha256Hex", Audience::kCommandLine, "Lower-case hex SHA-256 of a text's UTF-8",
        {{"text", ArgKind::kString}}, [](const CommandInput& in) {
          return CommandOutput::of(sha256Hex(requireString(in.args, "text")));
        });
  r.add("storage.hashBlob", Audience::kCommandLine, "Lower-case hex SHA-256 of the raw bytes", {},
        [](const CommandInput& in) { return CommandOutput::of(hashBlob(in.bytes)); });
}

}  // namespace mirel
