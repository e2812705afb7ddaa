#include "core/library/match_online.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "core/books/paths.h"
#include "core/error.h"

namespace mirel::library {

CommandHandler matchOnlineHandler(LibraryStore& library, importer::ServiceFetch fetch) {
  return [&library, fetch = std::move(fetch)](const CommandInput& input) {
    const std::string hash = requireString(input.args, "hash");
    const auto book = library.getBook(hash);
    if (!book || (book->contains("deletedAt") && !(*book)["deletedAt"].is_null())) {
      throw Error(kNotFound, "Book not found");
    }
    // The completion reads every failure as "no match"; the one answer the
    // page words differently is the service saying it has no source.
    bool unconfigured = false;
    const importer::ServiceFetch watched = [&](const std::string& path) {
      if (!fetch) return std::optional<importer::ServiceAnswer>();
      auto answer = fetch(path);
      if (answer && answer->status == 501 && path.starts_with("/api/metadata/match")) {
        unconfigured = true;
      }
      return answer;
    };
    const bool matched = importer::enrichBookOnline(library, hash, watched);
    if (unconfigured) throw Error(kNotConfigured, "Metadata matching is not configured");
    return CommandOutput::of({{"matched", matched}});
  };
}

}  // namespace mirel::library
