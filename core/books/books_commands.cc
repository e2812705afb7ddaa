/*
 * Registers the four "books.*" commands, all sharing one BookCache built over the library and the
 * given format readers. Each handler validates its arguments, opens the book by hash through the
 * cache and then works on the result. The handlers either turn the Book or its normalised metadata
 * into JSON, or build a HeadlessBook to pull out one section's text blocks or the CFIs of spans
 * within it. ReleaseAfterSection wraps the two per-section commands, so that memory is returned to
 * the system after a large section has been processed.
 */
#include "core/books/books_commands.h"

#include "core/books/headless_book.h"
#include "core/memory.h"

namespace mirel::books {
namespace {

// Fails with kInvalidArgument when the hash is empty, so the cache is never asked to open an empty
// key.
std::string requireHash(const nlohmann::json& args) {
  const std::string& hash = requireString(args, "hash");
  if (hash.empty()) throw Error(kInvalidArgument, "hash must not be empty");
  return hash;
}

// Rejects negative indexes before the cast to size_t, where they would otherwise become very large
// values. An index past the end is left for later code to handle.
std::size_t requireIndex(const nlohmann::json& args) {
  std::int64_t index = requireInteger(args, "index");
  if (index < 0) throw Error(kInvalidArgument, "index must not be negative");
  return static_cast<std::size_t>(index);
}

// Gives a large section's freed tree back to the system once the command is
// done with it, however it ended.
class ReleaseAfterSection {
 public:
  // The section counts as large only when the index is in range and its size reaches
  // kLargeWorkBytes, so an out-of-range index never triggers a release.
  ReleaseAfterSection(const OpenedBook& book, std::size_t index)
      : large_(index < book.book.sections.size() &&
               book.book.sections[index].size >= kLargeWorkBytes) {}
  // Runs on normal return and during stack unwinding alike, so a failed extraction still gives its
  // memory back.
  ~ReleaseAfterSection() {
    if (large_) releaseFreedMemory();
  }
  // Not copyable, so each guard can release at most once.
  ReleaseAfterSection(const ReleaseAfterSection&) = delete;
  ReleaseAfterSection& operator=(const ReleaseAfterSection&) = delete;

 private:
  bool large_;
};

}  // namespace

void registerBooksCommands(CommandRegistry& registry, LibraryStore& library,
                           FormatReaders readers) {
  // One cache is shared by all four handlers through shared_ptr copies captured by value. It lives
  // as long as any registered handler does.
  auto cache = std::make_shared<BookCache>(library, std::move(readers));
  registry.add("books.open", Audience::kInterface | Audience::kCommandLine,
               "The book object of a stored book, for the reader engine",
               {{"hash", ArgKind::kString}}, [cache](const CommandInput& input) {
                 std::string hash = requireHash(input.args);
                 auto book = cache->open(hash);
                 nlohmann::json out = toJson(book->book);
                 // Adds the hash and the resource route base so the reader engine can fetch the
                 // book's files.
                 out["hash"] = hash;
                 out["baseUrl"] = bookRouteBase(hash);
                 return CommandOutput::of(std::move(out));
               });
  registry.add("books.metadata", Audience::kCommandLine, "The normalised metadata of a stored book",
               {{"hash", ArgKind::kString}}, [cache](const CommandInput& input) {
                 auto book = cache->open(requireHash(input.args));
                 return CommandOutput::of(toJson(normalizeMetadata(book->book.metadata)));
               });
  registry.add("books.sectionBlocks", Audience::kCommandLine,
               "The text blocks of one section of a stored book",
               {{"hash", ArgKind::kString}, {"index", ArgKind::kInteger}},
               [cache](const CommandInput& input) {
                 auto book = cache->open(requireHash(input.args));
                 std::size_t index = requireIndex(input.args);
                 // Declared before `headless`, so it is destroyed after it; the release then runs
                 // once the headless tree has already been freed.
                 ReleaseAfterSection release(*book, index);
                 HeadlessBook headless = createHeadlessBook(*book);
                 return CommandOutput::of(extractSectionBlocks(headless, index));
               });
  registry.add(
      "books.sectionCfis", Audience::kCommandLine,
      "CFIs of text spans in the blocks of one section",
      {{"hash", ArgKind::kString}, {"index", ArgKind::kInteger}, {"spans?", ArgKind::kArray}},
      [cache](const CommandInput& input) {
        auto book = cache->open(requireHash(input.args));
        // The "spans" argument is optional and defaults to an empty list; when present it must be
        // a list of objects.
        const auto& spansJson = input.args.value("spans", nlohmann::json::array());
        if (!spansJson.is_array()) throw Error(kInvalidArgument, "spans must be a list");
        std::vector<BlockSpan> spans;
        for (const auto& span : spansJson) {
          if (!span.is_object()) throw Error(kInvalidArgument, "spans must hold objects");
          // Each span needs integer fields block, start and end. They are read in order, so the
          // first missing or non-integer field is the one reported.
          spans.push_back({static_cast<std::size_t>(requireInteger(span, "block")),
                           static_cast<std::size_t>(requireInteger(span, "start")),
                           static_cast<std::size_t>(requireInteger(span, "end"))});
        }
        std::size_t index = requireIndex(input.args);
        ReleaseAfterSection release(*book, index);
        HeadlessBook headless = createHeadlessBook(*book);
        nlohmann::json out = nlohmann::json::array();
        for (const auto& cfi : cfisForSection(headless, index, spans)) {
          // Spans that cannot be mapped to a CFI give null in their slot, so the output always
          // lines up one to one with the input spans.
          out.push_back(cfi ? nlohmann::json(*cfi) : nlohmann::json(nullptr));
        }
        return CommandOutput::of(std::move(out));
      });
}

}  // namespace mirel::books
