#include "core/import/pdf_structure.h"

#include <Catalog.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <Link.h>
#include <Outline.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <goo/GooString.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "core/import/book_formats.h"

namespace mirel::importer {
namespace {

void ignorePopplerError(ErrorCategory, Goffset, const char*) {
  // Syntax problems of hostile files would otherwise go to stderr; the
  // caller sees a missing image or destination instead.
}

void appendUtf8(std::string& out, Unicode c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string titleOf(const OutlineItem& item) {
  std::string out;
  const Unicode* title = item.getTitle();
  for (int i = 0; title && i < item.getTitleLength(); ++i) {
    // Control characters (line breaks inside titles, stray NULs) read as spaces.
    appendUtf8(out, title[i] < 0x20 ? Unicode(' ') : title[i]);
  }
  return trimWhite(out);
}

// Records where images land on the page; draws nothing. Tiling patterns and
// shadings are declared handled so that their (possibly huge) expansion is
// skipped: images inside pattern cells are fills, not pictures of the page.
class ImageBoxDevice final : public OutputDev {
 public:
  std::vector<PdfRect> rects;

  bool upsideDown() override { return true; }  // device y grows downwards, like the text spans
  bool useDrawChar() override { return false; }
  bool interpretType3Chars() override { return false; }
  bool useTilingPatternFill() override { return true; }
  bool useShadedFills(int) override { return true; }
  bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern*, const double*, int, int, int,
                         int, double, double) override {
    return true;
  }
  bool functionShadedFill(GfxState*, GfxFunctionShading*) override { return true; }
  bool axialShadedFill(GfxState*, GfxAxialShading*, double, double) override { return true; }
  bool radialShadedFill(GfxState*, GfxRadialShading*, double, double) override { return true; }
  bool gouraudTriangleShadedFill(GfxState*, GfxGouraudTriangleShading*) override { return true; }
  bool patchMeshShadedFill(GfxState*, GfxPatchMeshShading*) override { return true; }

  // The base versions read past inline image data so that the content
  // stream parser resumes after it; they are called for that alone.
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override {
    record(state);
    OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  }
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                 bool inlineImg) override {
    record(state);
    OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                         inlineImg);
  }
  void drawMaskedImage(GfxState* state, Object*, Stream*, int, int, GfxImageColorMap*, bool,
                       Stream*, int, int, bool, bool) override {
    record(state);
  }
  void drawSoftMaskedImage(GfxState* state, Object*, Stream*, int, int, GfxImageColorMap*, bool,
                           Stream*, int, int, GfxImageColorMap*, bool) override {
    record(state);
  }

 private:
  void record(const GfxState* state) {
    if (rects.size() >= kPdfMaxPageImages) return;
    const double pageW = state->getPageWidth();
    const double pageH = state->getPageHeight();
    if (!(pageW > 0) || !(pageH > 0)) return;
    // An image fills the unit square of its user space.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& [ux, uy] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
      double dx = 0, dy = 0;
      state->transform(ux, uy, &dx, &dy);
      if (!std::isfinite(dx) || !std::isfinite(dy)) return;
      x0 = std::min(x0, dx);
      y0 = std::min(y0, dy);
      x1 = std::max(x1, dx);
      y1 = std::max(y1, dy);
    }
    x0 = std::clamp(x0, 0.0, pageW);
    x1 = std::clamp(x1, 0.0, pageW);
    y0 = std::clamp(y0, 0.0, pageH);
    y1 = std::clamp(y1, 0.0, pageH);
    if (!(x1 > x0) || !(y1 > y0)) return;
    rects.push_back({x0 / pageW, y0 / pageH, (x1 - x0) / pageW, (y1 - y0) / pageH});
  }
};

bool skipAnnotations(Annot*, void*) { return false; }

}  // namespace

struct PdfStructure::Impl {
  // Keeps poppler's process-wide settings alive while the document is.
  GlobalParamsIniter params{ignorePopplerError};
  std::shared_ptr<const Bytes> bytes;
  std::unique_ptr<PDFDoc> doc;

  int pageOf(const LinkDest& dest) const {
    const int number = dest.isPageRef() ? doc->findPage(dest.getPageRef()) : dest.getPageNum();
    return number >= 1 && number <= doc->getNumPages() ? number - 1 : -1;
  }

  int destinationPage(const LinkAction* action) const {
    if (!action || action->getKind() != actionGoTo || !action->isOk()) return -1;
    const auto* goTo = static_cast<const LinkGoTo*>(action);
    if (const LinkDest* dest = goTo->getDest()) return dest->isOk() ? pageOf(*dest) : -1;
    if (const GooString* name = goTo->getNamedDest()) {
      std::unique_ptr<LinkDest> dest = doc->findDest(name);
      if (dest && dest->isOk()) return pageOf(*dest);
      return namedTreePage(name->toStr());
    }
    return -1;
  }

  // Catalog::findDest gives up on a name missing from the catalog's /Dests
  // dictionary without trying the /Names tree when a document has both.
  int namedTreePage(const std::string& name) const {
    if (!treePages) {
      treePages.emplace();
      Catalog* catalog = doc->getCatalog();
      const int count = catalog ? catalog->numDestNameTree() : 0;
      for (int i = 0; i < count; ++i) {
        const GooString* key = catalog->getDestNameTreeName(i);
        if (!key) continue;
        std::unique_ptr<LinkDest> dest = catalog->getDestNameTreeDest(i);
        treePages->emplace(key->toStr(), dest && dest->isOk() ? pageOf(*dest) : -1);
      }
    }
    auto it = treePages->find(name);
    return it == treePages->end() ? -1 : it->second;
  }

  mutable std::optional<std::map<std::string, int>> treePages;
};

PdfStructure::PdfStructure(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfStructure::~PdfStructure() = default;

std::unique_ptr<PdfStructure> PdfStructure::open(std::shared_ptr<const Bytes> bytes) {
  if (!bytes || bytes->empty() || bytes->size() > static_cast<std::size_t>(INT_MAX)) {
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  // The document owns the stream; the stream only borrows the bytes.
  auto* stream = new MemStream(reinterpret_cast<const char*>(impl->bytes->data()), 0,
                               static_cast<Goffset>(impl->bytes->size()), Object(objNull));
  impl->doc = std::make_unique<PDFDoc>(stream);
  if (!impl->doc->isOk() || impl->doc->getNumPages() <= 0) return nullptr;
  return std::unique_ptr<PdfStructure>(new PdfStructure(std::move(impl)));
}

std::unique_ptr<PdfStructure> PdfStructure::openFile(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path.string()));
  if (!impl->doc->isOk() || impl->doc->getNumPages() <= 0) return nullptr;
  return std::unique_ptr<PdfStructure>(new PdfStructure(std::move(impl)));
}

int PdfStructure::pageCount() const { return impl_->doc->getNumPages(); }

std::vector<PdfRect> PdfStructure::imageRects(int index) const {
  if (index < 0 || index >= pageCount()) return {};
  ImageBoxDevice device;
  // 72 dpi keeps device units in points; the crop box and the page's own
  // rotation give the same frame as the rendered page image.
  impl_->doc->displayPage(&device, index + 1, 72, 72, 0, false, true, false, nullptr, nullptr,
                          skipAnnotations, nullptr);
  return std::move(device.rects);
}

std::vector<PdfOutlineEntry> PdfStructure::outline() const {
  std::vector<PdfOutlineEntry> out;
  Outline* outline = impl_->doc->getOutline();
  const std::vector<OutlineItem*>* top = outline ? outline->getItems() : nullptr;
  if (!top) return out;
  std::size_t count = 0;
  std::set<int> seen;  // object numbers: an item reached twice is a loop or a shared child
  auto walk = [&](auto& self, const std::vector<OutlineItem*>& items,
                  std::vector<PdfOutlineEntry>& into, int depth) -> void {
    if (depth > kPdfMaxOutlineDepth) return;
    for (OutlineItem* item : items) {
      if (!item || count >= kPdfMaxOutlineEntries) return;
      if (!seen.insert(item->getRefNum()).second) continue;
      ++count;
      PdfOutlineEntry entry;
      entry.label = titleOf(*item);
      entry.page = impl_->destinationPage(item->getAction());
      if (item->hasKids()) {
        item->open();
        if (const auto* kids = item->getKids()) self(self, *kids, entry.children, depth + 1);
      }
      into.push_back(std::move(entry));
    }
  };
  walk(walk, *top, out, 0);
  return out;
}

}  // namespace mirel::importer
