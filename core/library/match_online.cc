#include "core/library/match_online.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "core/books/paths.h"
#include "core/error.h"

namespace mirel::library {

importer::ServiceFetch serviceFetch(std::shared_ptr<translate::HttpClient> client,
                                    std::string apiBase) {
  while (!apiBase.empty() && apiBase.back() == '/') apiBase.pop_back();
  if (!client) {
    client = std::make_shared<translate::CurlHttpClient>(
        std::vector<std::string>{translate::originOf(apiBase)}, std::chrono::seconds(15));
  }
  return [client, base = std::move(apiBase)](
             const std::string& path) -> std::optional<importer::ServiceAnswer> {
    try {
      translate::HttpRequest request;
      request.url = base + path;
      translate::HttpResponse response = client->send(request, nullptr);
      // The client reports no headers; an image is known by its signature.
      const std::vector<std::uint8_t> head(
          response.body.begin(),
          response.body.begin() +
              static_cast<std::ptrdiff_t>(std::min<std::size_t>(response.body.size(), 64)));
      return importer::ServiceAnswer{static_cast<int>(response.status),
                                     books::mediaTypeFor("", head), std::move(response.body)};
    } catch (...) {
      return std::nullopt;
    }
  };
}

void registerMatchOnlineCommand(CommandRegistry& registry, LibraryStore& library,
                                importer::ServiceFetch fetch) {
  registry.add("library.matchOnline",
               "Completes a book's empty metadata and cover online (args: hash)",
               [&library, fetch = std::move(fetch)](const CommandInput& input) {
                 const std::string hash = requireString(input.args, "hash");
                 const auto book = library.getBook(hash);
                 if (!book || (book->contains("deletedAt") && !(*book)["deletedAt"].is_null())) {
                   throw Error(kNotFound, "Book not found");
                 }
                 // The completion reads every failure as "no match"; the one answer the
                 // page words differently is the service saying it has no source.
                 bool unconfigured = false;
                 const importer::ServiceFetch watched = [&](const std::string& path) {
                   auto answer = fetch(path);
                   if (answer && answer->status == 501 && path.starts_with("/api/metadata/match")) {
                     unconfigured = true;
                   }
                   return answer;
                 };
                 const bool matched = importer::enrichBookOnline(library, hash, watched);
                 if (unconfigured)
                   throw Error(kNotConfigured, "Metadata matching is not configured");
                 return CommandOutput::of({{"matched", matched}});
               });
}

}  // namespace mirel::library
