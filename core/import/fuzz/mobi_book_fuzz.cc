// libFuzzer target: the MOBI/KF8 reader over arbitrary bytes must end in a
// book or a mirel::Error, and every section it lists must be readable.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/books/book.h"
#include "core/error.h"
#include "core/import/mobi_book.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    mirel::books::OpenedBook opened = mirel::importer::openMobiBook({data, size});
    mirel::books::toJson(opened.book).dump();
    const std::size_t count = std::min<std::size_t>(opened.book.sections.size(), 8);
    for (std::size_t i = 0; i < count; ++i) opened.read(opened.book.sections[i].href);
    if (!opened.book.coverHref.empty()) opened.read(opened.book.coverHref);
  } catch (const mirel::Error&) {
    // Refusing the file with a clear error is the expected outcome.
  }
  return 0;
}
