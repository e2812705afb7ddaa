// What a PDF's pages and outline say that poppler-cpp does not expose, read
// through poppler's core classes: where each page draws its images, and the
// page each outline entry leads to.
//
// Pages are interpreted without rasterising anything; scripts never run.
// Not safe to share between threads: callers serialise access (PdfDocument
// does so under its own lock).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/books/book.h"

namespace mirel::importer {

// A rectangle as fractions of the page's width and height, top-left origin.
struct PdfRect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct PdfOutlineEntry {
  std::string label;
  int page = -1;  // 0-based index of the destination page; -1 when it resolves to none
  std::vector<PdfOutlineEntry> children;
};

// Bounds for hostile files: entries past these are left out.
inline constexpr int kPdfMaxOutlineDepth = 32;
inline constexpr std::size_t kPdfMaxOutlineEntries = 10000;
inline constexpr std::size_t kPdfMaxPageImages = 10000;

class PdfStructure {
 public:
  // nullptr when the file cannot be read. The bytes stay shared with the
  // structure for its lifetime; a file is read as pages are asked for.
  static std::unique_ptr<PdfStructure> open(std::shared_ptr<const Bytes> bytes);
  static std::unique_ptr<PdfStructure> openFile(const std::filesystem::path& path);
  ~PdfStructure();
  PdfStructure(const PdfStructure&) = delete;
  PdfStructure& operator=(const PdfStructure&) = delete;

  int pageCount() const;
  // The images page `index` draws, in drawing order, as fractions of the page
  // as displayed (crop box, the page's rotation applied), clipped to it;
  // images wholly outside the page are left out. Empty for a page out of range.
  std::vector<PdfRect> imageRects(int index) const;
  // The outline with each entry's destination page (direct destinations and
  // named ones); loops in the outline's links are followed once.
  std::vector<PdfOutlineEntry> outline() const;

  struct Impl;

 private:
  explicit PdfStructure(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirel::importer
