// libFuzzer target: ComicInfo.xml inside a ZIP, and the library fields made
// from what it yields. The input is tried both as the ZIP itself and as the
// XML wrapped into one, so the text scanner gets direct coverage.
#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/books/book.h"
#include "core/error.h"
#include "core/import/book_fields.h"

namespace {

std::vector<std::uint8_t> zipWithComicInfo(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out(size + 4096);
  std::size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_zip_set_compression_store(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  struct archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "ComicInfo.xml");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, static_cast<la_int64_t>(size));
  archive_write_header(a, e);
  archive_write_data(a, data, size);
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

void exercise(std::span<const std::uint8_t> file) {
  try {
    std::optional<mirel::books::BookMetadata> meta = mirel::importer::readComicInfo(file);
    if (meta) mirel::importer::bookMetaFields(*meta).dump();
  } catch (const mirel::Error&) {
    // Refusing the file with a clear error is the expected outcome.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exercise({data, size});
  std::vector<std::uint8_t> zip = zipWithComicInfo(data, size);
  exercise(zip);
  return 0;
}
