/*
 * Reads a PDF through poppler-cpp and presents it as a fixed-layout book. A PdfDocument pairs a
 * poppler document with a PdfStructure reader over the same bytes or file; both must open and
 * agree on the page count. Every member that touches either reader holds the one mutex. The
 * document yields metadata (XMP Dublin Core first, the Info dictionary as fallback), an outline
 * mapped to page section paths, PNG renders capped at kPdfMaxPixels, and page text as spans
 * measured in fractions of the page. openPdfBook builds one section per page and a read callback
 * that serves the cover, the page images and the generated XHTML page documents by path.
 */
#include "core/import/pdf_book.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include "core/base/text_codec.h"
#include "core/books/xml.h"
#include "core/error.h"
#include "core/import/book_formats.h"
#include "core/import/png_encode.h"

namespace mirel::importer {
namespace {

// Scale for the page images served as "page-NNNN.png"; at 2 a 612 pt wide page becomes 1224 pixels
// wide.
constexpr double kServedPageScale = 2.0;

// Every failure to read the file ends up here as a kBookFormat error, so callers see one code for
// all damage.
[[noreturn]] void invalid(const std::string& why) {
  throw Error(books::kBookFormat, "Invalid PDF: " + why);
}

void quietPoppler() {
  // poppler reports every syntax problem of hostile files on stderr; the
  // caller gets the failure as an error instead.
  static std::once_flag once;
  // call_once installs the silent handler once per process, however many documents are opened and
  // from however many threads.
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

std::string utf8(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  // Trailing NUL bytes from the UTF-8 conversion are dropped so that comparisons and emptiness
  // checks see the real text.
  std::string out(bytes.begin(), bytes.end());
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// Splits on any of the separator characters, trims each piece and drops empty ones; "a,, b;" gives
// {"a", "b"}, and an empty text gives an empty list.
std::vector<std::string> splitList(const std::string& text, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The loop runs while start <= size so the piece after the last separator is also taken; start
  // moves one past the separator it found.
  while (start <= text.size()) {
    auto end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    std::string item = trimWhite(std::string_view(text).substr(start, end - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = end + 1;
  }
  return out;
}

// Formats a CSS number with at most four decimals: 612 gives "612", 0.117647 gives "0.1176".
// Non-finite values print as "0".
std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4f", std::isfinite(v) ? v : 0.0);
  std::string s = buffer;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// dc:* and xmp:CreateDate values from the XMP packet, by local name.
struct XmpValues {
  // Keyed by local name ("title", "creator"…); each value list holds the rdf:li items in document
  // order.
  std::map<std::string, std::vector<std::string>, std::less<>> dc;
  std::string createDate;
};

// Walks element children of node. A Dublin Core element takes its rdf:li texts, found at any depth
// below it, or its own text when it has none; only the first occurrence of each name is kept.
// CreateDate in the XMP namespace is taken from an element or an attribute, the first found
// winning. Other elements are descended into, up to 64 levels, which bounds recursion on deeply
// nested packets.
void collectXmp(const xmlNode* node, XmpValues& out, int depth) {
  if (depth > 64) return;
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::string ns = child->ns && child->ns->href
                               ? reinterpret_cast<const char*>(child->ns->href)
                               : std::string();
    const std::string name(books::localName(child));
    // Matched by substring of the namespace URI rather than the exact URI, so either scheme or a
    // trailing slash is accepted.
    if (ns.find("purl.org/dc/elements") != std::string::npos) {
      std::vector<std::string> values;
      // An explicit stack collects li items however deeply the rdf:Bag, rdf:Seq or rdf:Alt
      // wrappers nest, without recursion.
      std::vector<const xmlNode*> stack = {child};
      while (!stack.empty()) {
        const xmlNode* n = stack.back();
        stack.pop_back();
        for (const xmlNode* c = n->children; c; c = c->next) {
          if (books::isElement(c, "li")) {
            std::string v = trimWhite(books::textOf(c));
            if (!v.empty()) values.push_back(v);
          } else if (c->type == XML_ELEMENT_NODE) {
            stack.push_back(c);
          }
        }
      }
      if (values.empty()) {
        std::string v = trimWhite(books::textOf(child));
        if (!v.empty()) values.push_back(v);
      }
      // An empty slot is filled and a filled one kept, so a repeated element never overrides the
      // first value list.
      auto& slot = out.dc[name];
      if (slot.empty()) slot = values;
      continue;
    }
    if (name == "CreateDate" && ns.find("ns.adobe.com/xap") != std::string::npos &&
        out.createDate.empty()) {
      out.createDate = trimWhite(books::textOf(child));
    }
    if (name == "CreateDate" && out.createDate.empty()) {
      // rdf:Description may carry it as an attribute too.
    }
    collectXmp(child, out, depth + 1);
    // Attributes of every element are checked, because rdf:Description may carry xmp:CreateDate as
    // an attribute instead of a child element.
    if (const xmlAttr* attr = child->properties; attr) {
      for (; attr; attr = attr->next) {
        const std::string attrName = reinterpret_cast<const char*>(attr->name);
        const std::string attrNs = attr->ns && attr->ns->href
                                       ? reinterpret_cast<const char*>(attr->ns->href)
                                       : std::string();
        if (attrName == "CreateDate" && attrNs.find("ns.adobe.com/xap") != std::string::npos &&
            out.createDate.empty() && attr->children && attr->children->content) {
          out.createDate = trimWhite(reinterpret_cast<const char*>(attr->children->content));
        }
      }
    }
  }
}

// Returns empty values for an empty packet, one over 8 MiB (8 << 20 bytes) or one that does not
// parse; XMP is optional, so none of these is an error.
XmpValues readXmp(const std::string& packet) {
  XmpValues values;
  if (packet.empty() || packet.size() > (8u << 20)) return values;
  books::XmlDoc doc = books::parseXml(packet);
  if (doc) {
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode holder{};
    holder.children = const_cast<xmlNode*>(root);
    collectXmp(&holder, values, 0);
  }
  return values;
}

// Maps "page-0001.png" to 0. The digits must be exactly what pdfPagePath would write:
// "page-00001.png" is refused because pdfPagePath(0) writes "0001", and "page-0000.png" because
// page numbers start at 1.
std::optional<int> pageIndexOf(std::string_view path, std::string_view extension) {
  // "page-" + four or more digits + extension, nothing else.
  if (path.size() < 5 + 4 + extension.size() || path.substr(0, 5) != "page-" ||
      path.substr(path.size() - extension.size()) != extension) {
    return std::nullopt;
  }
  const std::string_view digits = path.substr(5, path.size() - 5 - extension.size());
  // At most nine digits keeps std::stoi inside the int range.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int n = std::stoi(std::string(digits));
  // pdfPagePath is used only for its digits: for n = 12345 it writes "page-12345.xhtml", whose
  // five digits must match the five given.
  if (n < 1 || pdfPagePath(n - 1).substr(5, digits.size()) != digits) return std::nullopt;
  return n - 1;
}

}  // namespace

// Holds the two readers of one PDF and the state shared between members; pages is set once in
// finishOpening and read without the lock afterwards.
struct PdfDocument::Impl {
  // Null when opened from a file; otherwise keeps the buffer alive as long as doc and structure,
  // which were given it.
  std::shared_ptr<const Bytes> bytes;
  std::unique_ptr<poppler::document> doc;
  std::unique_ptr<PdfStructure> structure;  // a second reader of the same file
  int pages = 0;
  mutable std::mutex mutex;  // poppler documents are not safe to share between threads

  // Range-checks the index before asking poppler, so a bad index is kInvalidArgument rather than a
  // format error; a page poppler cannot create is a format error.
  std::unique_ptr<poppler::page> page(int index) const {
    if (index < 0 || index >= pages) throw Error(kInvalidArgument, "No such page");
    std::unique_ptr<poppler::page> p(doc->create_page(index));
    if (!p) invalid("page " + std::to_string(index + 1) + " cannot be read");
    return p;
  }

  // Width and height in points as displayed (the page's own rotation applied).
  static std::pair<double, double> displaySize(const poppler::page& p) {
    // The crop box is the visible page; a landscape or seascape orientation (a quarter turn either
    // way) swaps its sides, so a 612 × 792 box turned shows as 792 × 612.
    const poppler::rectf box = p.page_rect(poppler::crop_box);
    const auto o = p.orientation();
    const bool turned = o == poppler::page::landscape || o == poppler::page::seascape;
    return turned ? std::pair{box.height(), box.width()} : std::pair{box.width(), box.height()};
  }
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;

// Checks order matters: no bytes is "not found" before poppler is called, and the size limit
// exists because load_from_raw_data takes an int length.
std::shared_ptr<PdfDocument> PdfDocument::open(std::shared_ptr<const Bytes> bytes) {
  quietPoppler();
  if (!bytes || bytes->empty()) throw books::notFoundError();
  if (bytes->size() > static_cast<std::size_t>(INT_MAX)) {
    throw Error(books::kBookTooLarge, "The PDF is too large");
  }
  auto impl = std::make_unique<Impl>();
  impl->bytes = bytes;
  impl->doc.reset(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(impl->bytes->data()), static_cast<int>(impl->bytes->size())));
  // The structure reader is opened only for a loaded, unlocked document; finishOpening reports
  // whichever failure applies.
  if (impl->doc && !impl->doc->is_locked()) impl->structure = PdfStructure::open(impl->bytes);
  return finishOpening(std::move(impl));
}

// is_regular_file with an error_code turns a missing or unreadable path into "not found" instead
// of a filesystem exception.
std::shared_ptr<PdfDocument> PdfDocument::openFile(const std::filesystem::path& path) {
  quietPoppler();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw books::notFoundError();
  auto impl = std::make_unique<Impl>();
  impl->doc.reset(poppler::document::load_from_file(path.string()));
  if (impl->doc && !impl->doc->is_locked()) impl->structure = PdfStructure::openFile(path);
  return finishOpening(std::move(impl));
}

// Shared tail of open and openFile. Failures are reported in a fixed order: not loaded,
// password-protected, no pages, then the structure reader missing or counting differently.
std::shared_ptr<PdfDocument> PdfDocument::finishOpening(std::unique_ptr<Impl> impl) {
  if (!impl->doc) invalid("the file is damaged or not a PDF");
  if (impl->doc->is_locked()) {
    throw Error(kPdfEncrypted, "This PDF is password-protected and can’t be opened.");
  }
  impl->pages = impl->doc->pages();
  if (impl->pages <= 0) invalid("the document has no pages");
  // Both readers parse the same bytes with the same library, so they agree;
  // a disagreement would mean images and hrefs for the wrong pages.
  if (!impl->structure || impl->structure->pageCount() != impl->pages) {
    invalid("the document cannot be read");
  }
  // std::make_shared cannot reach the private constructor, hence the explicit new.
  return std::shared_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
}

int PdfDocument::pageCount() const { return impl_->pages; }

std::pair<double, double> PdfDocument::pageSize(int index) const {
  std::lock_guard lock(impl_->mutex);
  return Impl::displaySize(*impl_->page(index));
}

books::RawMetadata PdfDocument::metadata() const {
  std::lock_guard lock(impl_->mutex);
  // Info dictionary values, trimmed; a missing key gives an empty string.
  auto info = [&](const char* key) { return trimWhite(utf8(impl_->doc->info_key(key))); };
  const XmpValues xmp = readXmp(utf8(impl_->doc->metadata()));
  auto dc = [&](std::string_view name) -> std::vector<std::string> {
    auto it = xmp.dc.find(name);
    return it == xmp.dc.end() ? std::vector<std::string>() : it->second;
  };
  // The first XMP value when there is one, otherwise the Info fallback.
  auto first = [](const std::vector<std::string>& values, const std::string& fallback) {
    return values.empty() ? fallback : values.front();
  };

  books::RawMetadata m;
  m.title = first(dc("title"), info("Title"));
  std::vector<std::string> creators = dc("creator");
  // The Info Author becomes a single author only when XMP names no creator.
  if (creators.empty() && !info("Author").empty()) creators.push_back(info("Author"));
  for (auto& name : creators) m.authors.push_back({name, "", {"aut"}});
  for (auto& name : dc("contributor")) m.contributors.push_back({name, "", {}});
  m.description = first(dc("description"), info("Subject"));
  std::string language = first(dc("language"), info("Language"));
  if (!language.empty()) m.languages.push_back(language);
  m.publishers = dc("publisher");
  // Date sources in order: dc:date, xmp:CreateDate, then the Info CreationDate reduced to year,
  // month and day.
  std::string date = first(dc("date"), "");
  if (date.empty()) date = xmp.createDate;
  if (date.empty()) date = reducePdfDate(info("CreationDate"));
  m.published = date;
  std::vector<std::string> subjects = dc("subject");
  // Info Keywords may use commas or semicolons: "maps, atlas; travel" gives three subjects.
  if (subjects.empty()) subjects = splitList(info("Keywords"), ",;");
  m.subjects = subjects;
  m.identifier = first(dc("identifier"), "");
  m.source = first(dc("source"), "");
  m.rights = first(dc("rights"), "");
  return m;
}

std::vector<books::TocItem> PdfDocument::outline() const {
  std::lock_guard lock(impl_->mutex);
  // A generic lambda cannot name itself, so it receives itself as self to recurse into children.
  auto convert = [](auto& self,
                    const std::vector<PdfOutlineEntry>& entries) -> std::vector<books::TocItem> {
    std::vector<books::TocItem> items;
    for (const PdfOutlineEntry& entry : entries) {
      books::TocItem item;
      item.label = entry.label;
      // A negative page means the entry leads to no page; its href stays empty while its label and
      // children are kept.
      if (entry.page >= 0) item.href = pdfPagePath(entry.page);
      item.subitems = self(self, entry.children);
      items.push_back(std::move(item));
    }
    return items;
  };
  return convert(convert, impl_->structure->outline());
}

Bytes PdfDocument::renderPng(int index, double scale) const {
  // Checked before taking the lock and before the page index, so a bad scale is refused even for a
  // bad page.
  if (!std::isfinite(scale) || scale <= 0 || scale > kPdfMaxScale) {
    throw Error(kInvalidArgument, "The scale must be above 0 and at most 8");
  }
  std::lock_guard lock(impl_->mutex);
  auto p = impl_->page(index);
  const auto [width, height] = Impl::displaySize(*p);
  // Each side is rounded up as the render will be: 612 × 792 at scale 2 gives 1224 × 1584 =
  // 1,938,816 pixels, far under the 40,000,000 cap, while a 14,400 pt square at scale 1 gives
  // 207,360,000 and is refused.
  const double pixels = std::ceil(width * scale) * std::ceil(height * scale);
  if (!std::isfinite(pixels) || pixels < 1) invalid("the page has no size");
  if (pixels > static_cast<double>(kPdfMaxPixels)) {
    throw Error(kPdfPageTooLarge, "The page is too large to render at this scale");
  }
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  // Opaque white, so transparent areas of the page render white rather than black.
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_rgb24);
  // 72 dpi is one pixel per point, so the resolution is the scale times 72.
  poppler::image image = renderer.render_page(p.get(), 72.0 * scale, 72.0 * scale);
  if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
    invalid("page " + std::to_string(index + 1) + " cannot be rendered");
  }
  const auto w = static_cast<std::uint32_t>(image.width());
  const auto h = static_cast<std::uint32_t>(image.height());
  const int stride = image.bytes_per_row();
  const auto* data = reinterpret_cast<const std::uint8_t*>(image.const_data());
  // The copy below reads w × 3 bytes from every row, so a narrower stride or another format is
  // refused first.
  if (image.format() != poppler::image::format_rgb24 || stride < static_cast<int>(w) * 3) {
    invalid("page " + std::to_string(index + 1) + " cannot be rendered");
  }
  // format_rgb24 rows are packed R, G, B bytes, padded to `stride`.
  Bytes rgb(std::size_t(w) * h * 3);
  // Rows are copied without their padding into a tightly packed buffer, the layout encodePngRgb
  // receives.
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = data + std::size_t(y) * static_cast<std::size_t>(stride);
    std::copy(row, row + std::size_t(w) * 3, rgb.begin() + std::size_t(y) * w * 3);
  }
  return encodePngRgb(rgb, w, h);
}

PdfPageText PdfDocument::pageText(int index) const {
  std::lock_guard lock(impl_->mutex);
  auto p = impl_->page(index);
  PdfPageText out;
  std::tie(out.width, out.height) = Impl::displaySize(*p);
  // A page without positive size keeps no spans and no images; the negated comparisons also catch
  // NaN.
  if (!(out.width > 0) || !(out.height > 0)) return out;
  for (const auto& box : p->text_list(poppler::page::text_list_include_font)) {
    PdfTextSpan span;
    span.text = utf8(box.text());
    if (span.text.empty()) continue;
    const poppler::rectf r = box.bbox();
    // Boxes are divided by the displayed size so they are fractions of the page: x = 72 pt on a
    // 612 pt page gives 0.1176.
    span.box = {r.x() / out.width, r.y() / out.height, r.width() / out.width,
                r.height() / out.height};
    span.fontSize = box.get_font_size();
    span.spaceAfter = box.has_space_after();
    out.spans.push_back(std::move(span));
  }
  // The structure reader's rectangles for the same index; finishOpening made sure both readers
  // count the same pages.
  out.images = impl_->structure->imageRects(index);
  return out;
}

// Field names here are the ones the page document and its readers expect.
nlohmann::json toJson(const PdfPageText& page) {
  nlohmann::json spans = nlohmann::json::array();
  for (const auto& s : page.spans) {
    spans.push_back({{"text", s.text},
                     {"x", s.box.x},
                     {"y", s.box.y},
                     {"w", s.box.w},
                     {"h", s.box.h},
                     {"fontSize", s.fontSize},
                     {"spaceAfter", s.spaceAfter}});
  }
  nlohmann::json images = nlohmann::json::array();
  for (const auto& r : page.images)
    images.push_back({{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
  return {{"width", page.width}, {"height", page.height}, {"spans", spans}, {"images", images}};
}

std::string pdfPagePath(int index) {
  char buffer[32];
  // Four digits minimum, widening past 9999: index 9999 gives "page-10000.xhtml".
  std::snprintf(buffer, sizeof buffer, "page-%04d.xhtml", index + 1);
  return buffer;
}

std::string pdfImagePath(int index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "page-%04d.png", index + 1);
  return buffer;
}

// Builds the XHTML for one page: a box the page's size in CSS pixels, the page image stretched
// over it, and a transparent text layer whose spans sit at percentages of the box, so text can be
// selected over the picture.
std::string pdfPageDocument(int index, const PdfPageText& page) {
  nlohmann::json images = nlohmann::json::array();
  for (const auto& r : page.images)
    images.push_back({{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
  // The image rectangles are JSON escaped into an attribute; the title is the 1-based page number.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" data-mirel-images=\"" +
      escapeXml(images.dump()) + "\">\n<head><meta charset=\"utf-8\"/><title>" +
      std::to_string(index + 1) +
      "</title>\n<style>html,body{margin:0;padding:0}"
      ".page{position:relative;width:" +
      number(page.width) + "px;height:" + number(page.height) +
      "px}.page>img{position:absolute;left:0;top:0;width:100%;height:100%}"
      ".text{position:absolute;inset:0;color:transparent;line-height:1}"
      ".text>span{position:absolute;white-space:pre}</style></head>\n"
      "<body><div class=\"page\"><img src=\"" +
      pdfImagePath(index) +
      "\" alt=\"\"/>"
      "<div class=\"text\">";
  for (const auto& s : page.spans) {
    // Fractions become percentages (0.1176 gives "11.76%"); the font size is in points used as
    // pixels, matching the box. A following space goes inside the span, as in "Hello ".
    out += "<span style=\"left:" + number(s.box.x * 100) + "%;top:" + number(s.box.y * 100) +
           "%;width:" + number(s.box.w * 100) + "%;height:" + number(s.box.h * 100) +
           "%;font-size:" + number(s.fontSize) + "px\">" + escapeXml(s.text) +
           (s.spaceAfter ? " " : "") + "</span>";
  }
  out += "</div></div></body>\n</html>\n";
  return out;
}

std::string reducePdfDate(std::string_view text) {
  std::string_view s = text;
  // The "D:" prefix is optional, so plain "2019" also reduces.
  if (s.substr(0, 2) == "D:") s.remove_prefix(2);
  auto digits = [&](std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (s[at + i] < '0' || s[at + i] > '9') return false;
    }
    return true;
  };
  // Without four leading digits there is no year and the result is empty: "D:19" gives "".
  if (!digits(0, 4)) return {};
  std::string out(s.substr(0, 4));
  // The day is added only after a month, so "2019" + "05" never reads as a day.
  if (digits(4, 2)) {
    out += "-" + std::string(s.substr(4, 2));
    if (digits(6, 2)) out += "-" + std::string(s.substr(6, 2));
  }
  return out;
}

books::OpenedBook openPdfBook(std::span<const std::uint8_t> bytes) {
  // Copies the caller's bytes into a shared buffer the document keeps.
  return openPdfBook(PdfDocument::open(std::make_shared<const Bytes>(bytes.begin(), bytes.end())));
}

books::OpenedBook openPdfBook(std::shared_ptr<PdfDocument> doc) {
  books::OpenedBook opened;
  books::Book& book = opened.book;
  book.format = "PDF";
  book.metadata = doc->metadata();
  book.rendition.layout = "pre-paginated";
  book.toc = doc->outline();
  book.coverHref = "cover.png";
  for (int i = 0; i < doc->pageCount(); ++i) {
    books::Section section;
    section.href = pdfPagePath(i);
    // The id is the href without ".xhtml" (six characters): "page-0001".
    section.id = section.href.substr(0, section.href.size() - 6);
    section.mediaType = "application/xhtml+xml";
    section.size = kPdfSectionSize;
    // Page i is the (i + 1)th even step: index 1 gives "/6/4".
    section.cfi = "/6/" + std::to_string((i + 1) * 2);
    book.sections.push_back(std::move(section));
  }
  // Captures the document by shared pointer, so it lives as long as the callback. Any Error while
  // serving becomes "no resource", the same answer as an unknown path.
  opened.read = [doc](std::string_view path) -> std::optional<books::Resource> {
    try {
      if (path == "cover.png") {
        const auto [width, height] = doc->pageSize(0);
        // The cover is page 1 at scale 1, made smaller when that is absurd.
        double scale = 1.0;
        // Scale 1 over the cap is shrunk to just under it: a 14,400 pt square gives sqrt(40M /
        // 207.36M) × 0.99 ≈ 0.4348, 6262 pixels a side, 39,212,644 pixels; the 0.99 leaves room
        // for rounding each side up.
        const double pixels = width * height;
        if (pixels > static_cast<double>(kPdfMaxPixels)) {
          scale = std::sqrt(static_cast<double>(kPdfMaxPixels) / pixels) * 0.99;
        }
        return books::Resource{"image/png", doc->renderPng(0, scale)};
      }
      if (auto index = pageIndexOf(path, ".png"); index && *index < doc->pageCount()) {
        const auto [width, height] = doc->pageSize(*index);
        double scale = kServedPageScale;
        // The same shrink as for the cover, applied when scale 2 would exceed the cap.
        if (width * height * scale * scale > static_cast<double>(kPdfMaxPixels)) {
          scale = std::sqrt(static_cast<double>(kPdfMaxPixels) / (width * height)) * 0.99;
        }
        return books::Resource{"image/png", doc->renderPng(*index, scale)};
      }
      // A well-formed path past the last page is refused here: "page-0003.xhtml" for a two-page
      // book.
      if (auto index = pageIndexOf(path, ".xhtml"); index && *index < doc->pageCount()) {
        const std::string page = pdfPageDocument(*index, doc->pageText(*index));
        return books::Resource{"application/xhtml+xml", Bytes(page.begin(), page.end())};
      }
    } catch (const Error&) {
    }
    return std::nullopt;
  };
  return opened;
}

}  // namespace mirel::importer
