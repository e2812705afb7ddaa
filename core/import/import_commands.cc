/*
 * Registers the import commands and builds the pieces they share. File and path imports turn their
 * arguments into ImportOptions, run the import and shape the result with importAnswer. A path
 * import with an importId is tracked on one ImportProgressBoard that the progress and cancel
 * commands also use. Both PDF page commands read through one PdfCache holding the last opened
 * document. serviceFetch and onlineEnrichment build the HTTP fetch and background enricher whose
 * start and drain become ImportCommandOptions, and ChosenFiles guards its path set with a mutex.
 */
#include "core/import/import_commands.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "core/books/paths.h"
#include "core/error.h"
#include "core/import/book_formats.h"
#include "core/import/enrich.h"
#include "core/import/import_book.h"
#include "core/import/import_path.h"
#include "core/import/pdf_book.h"
#include "core/import_progress_board.h"
#include "core/storage/hash.h"

namespace mirel::importer {
namespace {

using nlohmann::json;

// The last PDF a page was asked of stays open: a reader asks for page after
// page of the same book.
class PdfCache {
 public:
  // Holds the store by reference, so the store must outlive the cache.
  explicit PdfCache(LibraryStore& library) : library_(library) {}

  // A hash match returns the cached document; otherwise the stored file is opened and replaces it,
  // so alternating between two books reopens each one every time.
  std::shared_ptr<PdfDocument> get(const std::string& hash) {
    // Checked first, so only a content hash is turned into a store path.
    if (!isContentHash(hash)) throw Error(kInvalidArgument, "hash must be a content hash");
    {
      std::lock_guard lock(mutex_);
      // The lock covers only the check and opening runs unlocked, so two callers missing on the
      // same hash may both open it, and the later one stays cached.
      if (hash == hash_ && doc_) return doc_;
    }
    // From the stored file: poppler reads what a page needs, so a large PDF is
    // never held whole (it keeps the file open, so a later removal is safe).
    auto path = library_.bookFilePath(hash);
    if (!path) throw Error(kNotFound, "File not found");
    auto doc = PdfDocument::openFile(*path);
    std::lock_guard lock(mutex_);
    hash_ = hash;
    // Callers hold shared pointers, so a document replaced in the cache stays usable by whoever
    // still renders from it.
    doc_ = doc;
    return doc;
  }

 private:
  LibraryStore& library_;
  std::mutex mutex_;
  std::string hash_;
  std::shared_ptr<PdfDocument> doc_;
};

int pageArgument(const json& args) {
  const std::int64_t page = requireInteger(args, "page");
  // Bounds the value before the cast: 2147483647 passes, while 2147483648 or -1 is refused.
  if (page < 0 || page > INT32_MAX) throw Error(kInvalidArgument, "page is out of range");
  return static_cast<int>(page);
}

ImportOptions importOptionsOf(const json& args, const ImportCommandOptions& options) {
  ImportOptions importOptions;
  // Only the flag and startEnrich are carried, and the path command adds progress and cancel
  // hooks; without startEnrich the flag has no effect.
  importOptions.enrichOnline = optionalBool(args, "enrichOnline").value_or(false);
  importOptions.startEnrich = options.startEnrich;
  return importOptions;
}

CommandOutput importAnswer(const ImportResult& r) {
  // Unavailable features raise an error instead of answering ok:false.
  if (!r.ok && r.code == kNotAvailable) throw Error(kNotAvailable, r.message);
  if (!r.ok) {
    json out = {{"ok", false}, {"message", r.message}, {"code", r.code}};
    // The key appears only when set, e.g. reader.comicEncrypted for a locked archive.
    if (!r.errorKey.empty()) out["errorKey"] = r.errorKey;
    return CommandOutput::of(out);
  }
  return CommandOutput::of(
      {{"ok", true},
       {"hash", r.hash},
       {"file", {{"name", r.fileName}, {"type", r.fileType}, {"size", r.fileSize}}},
       {"audio", r.audio}});
}

}  // namespace

// Trailing slashes are trimmed so base + path does not double them: a base ending in "//" loses
// both.
ServiceFetch serviceFetch(std::shared_ptr<translate::HttpClient> client, std::string apiBase) {
  while (!apiBase.empty() && apiBase.back() == '/') apiBase.pop_back();
  if (!client) {
    // A network client is made only when none is given, from the base's origin and a 15-second
    // limit.
    client = std::make_shared<translate::CurlHttpClient>(
        std::vector<std::string>{translate::originOf(apiBase)}, std::chrono::seconds(15));
  }
  return
      [client, base = std::move(apiBase)](const std::string& path) -> std::optional<ServiceAnswer> {
        try {
          translate::HttpRequest request;
          request.url = base + path;
          translate::HttpResponse response = client->send(request, nullptr);
          // The client reports no headers; an image is known by its signature.
          const Bytes head(response.body.begin(),
                           response.body.begin() + std::min<std::size_t>(response.body.size(), 64));
          return ServiceAnswer{static_cast<int>(response.status), books::mediaTypeFor("", head),
                               std::move(response.body)};
        } catch (...) {
          // Any exception during the request or the detection answers nullopt.
          return std::nullopt;
        }
      };
}

ImportCommandOptions onlineEnrichment(LibraryStore& library,
                                      std::shared_ptr<translate::HttpClient> serviceClient,
                                      const std::string& apiBase) {
  ServiceFetch fetch = serviceFetch(std::move(serviceClient), apiBase);
  // Both returned functions share the enricher, keeping it alive while either is held; by position
  // they become startEnrich and waitForEnrichment.
  auto enricher = std::make_shared<BackgroundEnricher>(library, std::move(fetch));
  return {[enricher](const std::string& hash) { enricher->start(hash); },
          [enricher] { enricher->drain(); }};
}

void ChosenFiles::add(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  // Duplicates collapse in the set; contains compares path.string(), so only the same spelling
  // matches.
  paths_.insert(paths.begin(), paths.end());
}

bool ChosenFiles::contains(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  return paths_.contains(path.string());
}

void registerImportCommands(CommandRegistry& registry, LibraryStore& library,
                            ImportCommandOptions options) {
  // One board, given the progress callback, is shared by importPath, importProgress and cancel.
  auto running = std::make_shared<ImportProgressBoard>(options.onImportProgress);
  registry.add(
      "import.importFile", Audience::kInterface | Audience::kCommandLine,
      "Imports a book file sent as raw bytes (args: fileName, type?)",
      {{"fileName", ArgKind::kString},
       {"type?", ArgKind::kString},
       {"enrichOnline?", ArgKind::kBool}},
      [&library, options](const CommandInput& input) {
        ImportFile file;
        file.name = requireString(input.args, "fileName");
        file.type = optionalString(input.args, "type").value_or("");
        file.bytes = input.bytes;
        return importAnswer(importBookFile(library, file, importOptionsOf(input.args, options)));
      });
  registry.add("import.importPath", Audience::kInterface | Audience::kCommandLine,
               "Imports a book file from a path on this machine (args: path, importId?)",
               {{"path", ArgKind::kString},
                {"enrichOnline?", ArgKind::kBool},
                {"importId?", ArgKind::kString}},
               [&library, options, running](const CommandInput& input) {
                 const std::filesystem::path path = requireString(input.args, "path");
                 // Paths come from the file dialog; a relative one would depend on
                 // the working folder of whoever runs the core.
                 if (!path.is_absolute()) throw Error(kInvalidArgument, "path must be absolute");
                 // Passes with an accepted extension or the exact path from the dialog; with no
                 // ChosenFiles, only the extension counts.
                 if (!hasAcceptedExtension(path.filename().string()) &&
                     !(options.chosenFiles && options.chosenFiles->contains(path))) {
                   throw Error(kInvalidArgument,
                               "path is neither a book file nor a file chosen in the open-files "
                               "dialog");
                 }
                 ImportOptions importOptions = importOptionsOf(input.args, options);
                 const auto id = optionalString(input.args, "importId");
                 // No id, or an empty one, runs the import without progress or cancellation.
                 if (!id || id->empty()) {
                   return importAnswer(importBookPath(library, path, importOptions));
                 }
                 // Registered before the import starts, so progress and cancel can find the id at
                 // once.
                 running->start(*id);
                 // The guard's destructor removes the id from the board however the lambda ends,
                 // including by exception.
                 const struct Forget {
                   ImportProgressBoard& board;
                   const std::string& id;
                   ~Forget() { board.finish(id); }
                 } forget{*running, *id};
                 // Both hooks refer to locals of this lambda, so they are valid only until it
                 // returns.
                 importOptions.cancelled = [&] { return running->cancelled(*id); };
                 importOptions.onProgress = [&](const char* phase, std::uint64_t done,
                                                std::uint64_t total) {
                   running->report(*id, phase, done, total);
                 };
                 return importAnswer(importBookPath(library, path, importOptions));
               });
  registry.add("import.importProgress", Audience::kInterface | Audience::kCommandLine,
               "How far a running import from a path has come (args: importId)",
               {{"importId", ArgKind::kString}}, [running](const CommandInput& input) {
                 return CommandOutput::of(running->progress(requireString(input.args, "importId")));
               });
  registry.add("import.cancel", Audience::kInterface | Audience::kCommandLine,
               "Stops a running import from a path (args: importId)",
               {{"importId", ArgKind::kString}}, [running](const CommandInput& input) {
                 return CommandOutput::of(
                     {{"cancelled", running->cancel(requireString(input.args, "importId"))}});
               });

  auto pdfs = std::make_shared<PdfCache>(library);
  registry.add(
      "import.pdfPageImage", Audience::kInterface | Audience::kCommandLine,
      "A PDF page rendered as PNG (args: hash, page, scale)",
      {{"hash", ArgKind::kString}, {"page", ArgKind::kInteger}, {"scale", ArgKind::kNumber}},
      [pdfs](const CommandInput& input) {
        // Both page commands go through the cache, so page after page of one book reuses an open
        // document.
        const auto doc = pdfs->get(requireString(input.args, "hash"));
        return CommandOutput::raw(
            doc->renderPng(pageArgument(input.args), requireNumber(input.args, "scale")));
      });
  registry.add("import.pdfPageText", Audience::kInterface | Audience::kCommandLine,
               "The positioned text spans of a PDF page (args: hash, page)",
               {{"hash", ArgKind::kString}, {"page", ArgKind::kInteger}},
               [pdfs](const CommandInput& input) {
                 const auto doc = pdfs->get(requireString(input.args, "hash"));
                 return CommandOutput::of(toJson(doc->pageText(pageArgument(input.args))));
               });
  registry.add("import.accept", Audience::kInterface | Audience::kCommandLine,
               "The file types the import accepts", {},
               [](const CommandInput&) { return CommandOutput::of(BOOK_ACCEPT); });
  registry.add("import.displayTitle", Audience::kInterface | Audience::kCommandLine,
               "A title as the library shows it: one book-file extension stripped (args: title)",
               {{"title", ArgKind::kString}}, [](const CommandInput& input) {
                 return CommandOutput::of(displayTitle(requireString(input.args, "title")));
               });
}

}  // namespace mirel::importer
