// PDF documents through poppler-cpp: metadata, page count, each page as a
// fixed-layout section (a rendered image plus positioned text spans, so the
// word layer works on PDFs), and the first page as the cover. Image
// rectangles and outline destinations come from poppler's core classes
// (pdf_structure.h), which poppler-cpp does not expose.
//
// Neither has a script engine: JavaScript inside a PDF is never run.
// Failures: Error(books::kBookFormat) "Invalid PDF: …" for unreadable files,
// Error(kPdfEncrypted) for password-protected ones, Error("invalid_argument")
// for a page index or scale out of range, Error(kPdfPageTooLarge) for a
// render that would exceed kPdfMaxPixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/books/book.h"
#include "core/import/pdf_structure.h"

namespace mirel::importer {

inline constexpr const char* kPdfEncrypted = "pdf_encrypted";
inline constexpr const char* kPdfPageTooLarge = "page_too_large";
inline constexpr double kPdfMaxScale = 8.0;
inline constexpr std::uint64_t kPdfMaxPixels = 40'000'000;
// A page section counts this many bytes towards reading progress.
inline constexpr std::uint64_t kPdfSectionSize = 1000;

struct PdfTextSpan {
  std::string text;  // one word, roughly
  PdfRect box;
  double fontSize = 0;  // in points
  bool spaceAfter = false;
};

struct PdfPageText {
  double width = 0;   // points
  double height = 0;  // points
  std::vector<PdfTextSpan> spans;
  // Rectangles of the images the page draws, in drawing order.
  std::vector<PdfRect> images;
};

// {width, height, spans:[{text, x, y, w, h, fontSize, spaceAfter}], images:[{x, y, w, h}]}
nlohmann::json toJson(const PdfPageText& page);

class PdfDocument {
 public:
  // The bytes stay shared with the document for its lifetime.
  static std::shared_ptr<PdfDocument> open(std::shared_ptr<const Bytes> bytes);
  // Read from the file as pages are asked for, never whole (large scans).
  static std::shared_ptr<PdfDocument> openFile(const std::filesystem::path& path);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int pageCount() const;
  // Width and height in points as displayed (the page's rotation applied).
  std::pair<double, double> pageSize(int index) const;
  books::RawMetadata metadata() const;
  // The outline; an entry's href is its destination page's section
  // ("page-0002.xhtml"), empty when the destination leads to no page.
  std::vector<books::TocItem> outline() const;
  // The page at `scale` × 72 dpi as a PNG.
  Bytes renderPng(int index, double scale) const;
  PdfPageText pageText(int index) const;

  struct Impl;

 private:
  explicit PdfDocument(std::unique_ptr<Impl> impl);
  static std::shared_ptr<PdfDocument> finishOpening(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "page-0001.xhtml" and "page-0001.png" for index 0.
std::string pdfPagePath(int index);
std::string pdfImagePath(int index);

// The page document: the page image and its text spans positioned over it
// in percentages, with the image rectangles as JSON in `data-mirel-images`
// on the root element.
std::string pdfPageDocument(int index, const PdfPageText& page);

// The book object over a PDF (the reader behind books::FormatReaders::pdf):
// one pre-paginated section per page, the cover ("cover.png") page 1 at
// scale 1, page images ("page-0001.png") at scale 2.
books::OpenedBook openPdfBook(std::span<const std::uint8_t> bytes);
books::OpenedBook openPdfBook(std::shared_ptr<PdfDocument> doc);

// Reduces a PDF date ("D:20190405120000Z") to "2019", "2019-04" or "2019-04-05".
std::string reducePdfDate(std::string_view text);

}  // namespace mirel::importer
