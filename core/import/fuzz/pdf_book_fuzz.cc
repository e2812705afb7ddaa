// libFuzzer target: the PDF reader over arbitrary bytes must end in a book or
// a mirel::Error. Pages are read as text and page documents; rendering is
// left out because one page may legitimately take seconds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/books/book.h"
#include "core/error.h"
#include "core/import/pdf_book.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirel::importer;
  try {
    auto bytes = std::make_shared<const mirel::Bytes>(data, data + size);
    std::shared_ptr<PdfDocument> doc = PdfDocument::open(bytes);
    doc->metadata();
    doc->outline();
    const int count = std::min(doc->pageCount(), 4);
    for (int i = 0; i < count; ++i) {
      doc->pageSize(i);
      PdfPageText text = doc->pageText(i);
      toJson(text).dump();
      pdfPageDocument(i, text);
    }
  } catch (const mirel::Error&) {
    // Refusing the file with a clear error is the expected outcome.
  }
  reducePdfDate({reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64)});
  return 0;
}
