// The import commands of the command bridge:
//   import.importFile    {fileName, type?, enrichOnline?} + the file's bytes raw
//                        → {ok, hash, file:{name, type, size}, audio} or
//                          {ok: false, errorKey?, message, code}
//                        Audio files raise Error("not_available") until the
//                        audiobook import exists.
//   import.importPath    {path (absolute), enrichOnline?, importId?} → the same answer;
//                        only for a path with a book extension (BOOK_ACCEPT) or one the
//                        user chose in the open-files dialog (ChosenFiles), else
//                        Error("invalid_argument"): a page never has an arbitrary file
//                        of this machine read into the library;
//                        the file is copied and hashed in pieces, never held whole
//                        (import_path.h); a missing file answers {ok: false, message:
//                        "File not found"}; a cancelled one {ok: false, code: "cancelled"}
//   import.importProgress {importId} → {importId, phase ("converting" | "copying"), done,
//                        total} of a running import from a path, or null; each whole
//                        percent and phase change raises kImportProgressEvent first
//   import.cancel        {importId} → {cancelled}: whether a running import was told to stop
//   import.pdfPageImage  {hash, page (0-based), scale} → the page as PNG bytes
//   import.pdfPageText   {hash, page} → {width, height, spans, images}
//   import.accept        → the file picker's filter (BOOK_ACCEPT)
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/command_registry.h"
#include "core/import/enrich.h"
#include "core/storage/library_store.h"
#include "core/translate/http_client.h"

namespace mirel::importer {

inline constexpr const char* kImportProgressEvent = "mirel:import-progress";

// Paths the user chose in the open-files dialog during this run: the
// dialog may offer "all files", and what the user chose there may be
// imported whatever its name. Safe to use from any thread.
class ChosenFiles {
 public:
  void add(const std::vector<std::string>& paths);
  bool contains(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

struct ImportCommandOptions {
  // Runs online completion of a new book without blocking the import; absent:
  // enrichOnline is ignored.
  std::function<void(const std::string& hash)> startEnrich;
  // Returns once every started completion has finished (for tests).
  std::function<void()> waitForEnrichment;
  // Raises kImportProgressEvent; must not throw.
  std::function<void()> onImportProgress;
  // What the dialog answered; absent: only paths with a book extension.
  std::shared_ptr<const ChosenFiles> chosenFiles;
};

// GETs of the service's API at `apiBase` through `client` (the in-process
// service), or over the network when `client` is null.
ServiceFetch serviceFetch(std::shared_ptr<translate::HttpClient> client, std::string apiBase);

// Online completion on a background thread, asking the service at `apiBase`
// through `serviceClient` (the in-process service), or over the network
// when that is null. The thread ends with the registry's commands.
ImportCommandOptions onlineEnrichment(LibraryStore& library,
                                      std::shared_ptr<translate::HttpClient> serviceClient,
                                      const std::string& apiBase);

// `library` must outlive the registry's use of the commands.
void registerImportCommands(CommandRegistry& registry, LibraryStore& library,
                            ImportCommandOptions options = {});

}  // namespace mirel::importer
