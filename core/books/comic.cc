// Comic ZIPs: one fixed-layout section per image, in numeric-aware order.

#include <algorithm>
#include <cctype>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/books/archive.h"
#include "core/books/book.h"
#include "core/books/paths.h"
#include "core/books/reader_util.h"

namespace mirel::books {
namespace {

// The suffix match is case-sensitive, so only lowercase endings count as pages; "P1.JPG" is not
// picked up.
bool isPageImage(std::string_view name) {
  static const char* kEndings[] = {".jpg",  ".jpeg", ".png", ".gif", ".bmp",
                                   ".webp", ".svg",  ".jxl", ".avif"};
  return std::any_of(std::begin(kEndings), std::end(kEndings),
                     [&](const char* e) { return name.ends_with(e); });
}

// Numeric-aware, case-insensitive: "page2" before "page10".
bool naturalLess(std::string_view a, std::string_view b) {
  // Digit runs are compared as numbers and all other bytes as ASCII-lowercased bytes. Comparing
  // "page2" with "page10" reaches the runs "2" and "10", and the shorter run sorts first.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      // Leading zeros are skipped so that "007" and "7" compare as the same number.
      std::size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      std::size_t ei = si, ej = sj;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Once zeros are stripped, a longer digit run is a larger number; runs of equal length
      // compare correctly as strings.
      if (ei - si != ej - sj) return ei - si < ej - sj;
      int cmp = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
      if (cmp != 0) return cmp < 0;
      // Equal numbers such as "01" and "1" resume after their runs, even though the runs differ in
      // length.
      i = ei;
      j = ej;
      continue;
    }
    const auto la = static_cast<unsigned char>(asciiLower(a[i]));
    const auto lb = static_cast<unsigned char>(asciiLower(b[j]));
    if (la != lb) return la < lb;
    ++i;
    ++j;
  }
  // When one name is a prefix of the other, the one with fewer bytes left sorts first. Names that
  // are equal here return false, which keeps the ordering strict for stable_sort.
  return a.size() - i < b.size() - j;
}

// Index 0 gives "mirel-page/1.xhtml", so page hrefs are numbered from 1.
std::string pageHref(std::size_t index) {
  return "mirel-page/" + std::to_string(index + 1) + ".xhtml";
}

}  // namespace

OpenedBook makeComicBook(std::shared_ptr<const Bytes> bytes, std::string_view name) {
  auto zip = ZipArchive::open(std::move(bytes));
  std::vector<ZipEntry> pages;
  for (const ZipEntry& entry : zip->entries()) {
    if (isPageImage(entry.name)) pages.push_back(entry);
  }
  if (pages.empty()) throw Error(kBookFormat, "No supported image files in archive");
  // stable_sort keeps archive order for names that naturalLess treats as equal, such as "p01" and
  // "p1".
  std::stable_sort(pages.begin(), pages.end(), [](const ZipEntry& a, const ZipEntry& b) {
    return naturalLess(a.name, b.name);
  });
  OpenedBook opened;
  Book& book = opened.book;
  book.format = "CBZ";
  // The title is the last path component without its extension: "dir/Vol 1.cbz" becomes "Vol 1". A
  // leading dot (dot == 0) is kept, so ".cbz" stays whole.
  std::string title(name);
  std::size_t slash = title.find_last_of('/');
  if (slash != std::string::npos) title = title.substr(slash + 1);
  std::size_t dot = title.rfind('.');
  if (dot != std::string::npos && dot > 0) title = title.substr(0, dot);
  book.metadata.title = title;
  book.rendition.layout = "pre-paginated";
  auto pageDocs = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Section section;
    section.id = pages[i].name;
    section.href = pageHref(i);
    section.mediaType = "application/xhtml+xml";
    section.size = pages[i].size;
    // Page i gets spine step (i + 1) * 2, so the first page is "/6/2", matching the EPUB step
    // numbering.
    section.cfi = "/6/" + std::to_string((i + 1) * 2);
    book.toc.push_back({pages[i].name, section.href, {}});
    // The img src goes up one level with "../" because the page href is under "mirel-page/", so it
    // resolves to the image's own archive path.
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
        "<head><meta charset=\"utf-8\"/><title>" +
        escapeXml(pages[i].name) +
        "</title><style>body{margin:0}img{display:block;max-width:100%;max-height:100vh;"
        "margin:auto}</style></head><body><img src=\"../" +
        escapeXml(percentEncodePath(pages[i].name)) + "\" alt=\"\"/></body></html>\n";
    pageDocs->emplace_back(section.href, std::move(doc));
    book.sections.push_back(std::move(section));
  }
  // The cover is the first image after sorting.
  book.coverHref = pages.front().name;
  // The synthesized page documents are matched by exact href before the archive is tried, so they
  // shadow any archive entry with the same path. Capturing the shared pointers keeps the zip and
  // the documents alive as long as read exists.
  opened.read = [zip, pageDocs](std::string_view path) -> std::optional<Resource> {
    for (const auto& [href, doc] : *pageDocs) {
      if (href == path) return Resource{"application/xhtml+xml", Bytes(doc.begin(), doc.end())};
    }
    auto data = zip->read(path);
    if (!data) return std::nullopt;
    return Resource{mediaTypeFor(path, *data), std::move(*data)};
  };
  return opened;
}

}  // namespace mirel::books
