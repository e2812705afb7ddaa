#include "core/import/mobi_book.h"

#include <mobi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/books/xml.h"
#include "core/error.h"
#include "core/import/book_formats.h"

namespace mirel::importer {
namespace {

[[noreturn]] void invalid(const std::string& why) {
  throw Error(books::kBookFormat, "Invalid MOBI: " + why);
}

[[noreturn]] void drm() {
  throw Error(kDrmProtected, "This book is protected by DRM and can’t be opened.");
}

struct MobiDeleter {
  void operator()(MOBIData* m) const { mobi_free(m); }
};
struct RawmlDeleter {
  void operator()(MOBIRawml* r) const { mobi_free_rawml(r); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

std::string take(char* text) {
  if (!text) return {};
  std::string out = trimWhite(text);
  std::free(text);
  return out;
}

std::string name(const char* prefix, std::size_t uid, const char* extension) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%05zu.%s", prefix, uid, extension);
  return buffer;
}

// The NCX that libmobi builds from the book's navigation index; its
// targets already use the part names above.
std::vector<books::TocItem> tocFromNcx(const xmlNode* parent, const books::Book& book,
                                       int depth = 0) {
  std::vector<books::TocItem> items;
  if (parent == nullptr || depth > 32) return items;
  for (const xmlNode* point = parent->children; point != nullptr; point = point->next) {
    if (!books::isElement(point, "navPoint")) continue;
    books::TocItem item;
    if (const xmlNode* label = books::firstChild(point, "navLabel")) {
      item.label = trimWhite(books::textOf(books::firstChild(label, "text")));
    }
    if (const xmlNode* content = books::firstChild(point, "content")) {
      std::string src = books::attribute(content, "src");
      // A target outside the text parts cannot be followed; keep the label.
      if (book.sectionIndexOf(src)) item.href = std::move(src);
    }
    item.subitems = tocFromNcx(point, book, depth + 1);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<books::TocItem> readNcx(const MOBIRawml* rawml, const books::Book& book) {
  for (const MOBIPart* part = rawml->resources; part; part = part->next) {
    if (part->type != T_NCX) continue;
    books::XmlDoc doc =
        books::parseXml(std::string_view(reinterpret_cast<const char*>(part->data), part->size));
    if (!doc) return {};
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    return tocFromNcx(books::firstChild(root, "navMap"), book);
  }
  return {};
}

struct Parsed {
  std::unique_ptr<MOBIData, MobiDeleter> data;
  std::unique_ptr<MOBIRawml, RawmlDeleter> rawml;
  std::map<std::string, std::pair<std::string, const MOBIPart*>, std::less<>> files;
};

}  // namespace

bool mobiRecordListFits(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kCountAt = 76;
  constexpr std::size_t kListAt = 78;
  constexpr std::size_t kEntrySize = 8;
  if (bytes.size() < kListAt) return false;
  const std::size_t count = std::size_t{bytes[kCountAt]} << 8 | bytes[kCountAt + 1];
  if (count > (bytes.size() - kListAt) / kEntrySize) return false;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = bytes.data() + kListAt + i * kEntrySize;
    const std::uint64_t offset = std::uint64_t{entry[0]} << 24 | std::uint64_t{entry[1]} << 16 |
                                 std::uint64_t{entry[2]} << 8 | entry[3];
    if (offset < previous || offset > bytes.size()) return false;
    previous = offset;
  }
  return true;
}

std::vector<std::string> splitMobiList(std::string_view joined) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find(';', start);
    if (end == std::string_view::npos) end = joined.size();
    std::string item = trimWhite(joined.substr(start, end - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = end + 1;
  }
  return out;
}

books::OpenedBook openMobiBook(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw books::notFoundError();
  if (bytes.size() > kMobiMaxFileSize) throw Error(books::kBookTooLarge, "The book is too large");

  if (!mobiRecordListFits(bytes)) invalid("the file is damaged or not a MOBI book");

  auto parsed = std::make_shared<Parsed>();
  parsed->data.reset(mobi_init());
  if (!parsed->data) throw Error(kInternal, "Out of memory");
  {
    // libmobi reads from a FILE; this one is a view of the bytes, not a file on disk.
    std::unique_ptr<FILE, FileCloser> file(
        fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));
    if (!file) throw Error(kInternal, "Could not read the book");
    const MOBI_RET rc = mobi_load_file(parsed->data.get(), file.get());
    if (rc == MOBI_FILE_ENCRYPTED || (rc >= MOBI_DRM_PIDINV && rc <= MOBI_DRM_RANDOM_ERR)) drm();
    if (rc != MOBI_SUCCESS) invalid("the file is damaged or not a MOBI book");
  }
  if (mobi_is_encrypted(parsed->data.get())) drm();

  parsed->rawml.reset(mobi_init_rawml(parsed->data.get()));
  if (!parsed->rawml) invalid("the book's text cannot be read");
  const MOBI_RET rc = mobi_parse_rawml(parsed->rawml.get(), parsed->data.get());
  if (rc == MOBI_FILE_ENCRYPTED) drm();
  if (rc != MOBI_SUCCESS) invalid("the book's text cannot be reconstructed");

  const MOBIData* m = parsed->data.get();
  const MOBIRawml* rawml = parsed->rawml.get();
  const bool kf8 = mobi_is_kf8(m);

  books::OpenedBook opened;
  books::Book& book = opened.book;
  book.format = kf8 ? "AZW3" : "MOBI";
  book.rendition.layout = "reflowable";

  books::RawMetadata& meta = book.metadata;
  meta.title = take(mobi_meta_get_title(m));
  for (auto& author : splitMobiList(take(mobi_meta_get_author(m)))) {
    meta.authors.push_back({author, "", {"aut"}});
  }
  for (auto& contributor : splitMobiList(take(mobi_meta_get_contributor(m)))) {
    meta.contributors.push_back({contributor, "", {}});
  }
  if (auto publisher = take(mobi_meta_get_publisher(m)); !publisher.empty()) {
    meta.publishers.push_back(publisher);
  }
  meta.description = take(mobi_meta_get_description(m));
  meta.subjects = splitMobiList(take(mobi_meta_get_subject(m)));
  meta.published = take(mobi_meta_get_publishdate(m));
  if (auto language = take(mobi_meta_get_language(m)); !language.empty()) {
    meta.languages.push_back(language);
  }
  meta.rights = take(mobi_meta_get_copyright(m));
  if (auto isbn = take(mobi_meta_get_isbn(m)); !isbn.empty()) {
    meta.altIdentifiers.push_back({"ISBN", isbn});
  }
  meta.identifier = take(mobi_meta_get_asin(m));

  std::uint64_t total = 0;
  auto count = [&](const MOBIPart* part) {
    total += part->size;
    if (total > kMobiMaxTextSize) throw Error(books::kBookTooLarge, "The book is too large");
  };
  int index = 0;
  for (const MOBIPart* part = rawml->markup; part; part = part->next) {
    count(part);
    const std::string path = name("part", part->uid, "html");
    parsed->files[path] = {kf8 ? "application/xhtml+xml" : "text/html", part};
    books::Section section;
    section.id = path.substr(0, path.size() - 5);
    section.href = path;
    section.mediaType = kf8 ? "application/xhtml+xml" : "text/html";
    section.size = part->size;
    section.cfi = "/6/" + std::to_string((++index) * 2);
    book.sections.push_back(std::move(section));
    book.toc.push_back({"", path, {}});
  }
  if (book.sections.empty()) invalid("the book has no text");
  // The first flow is the text itself (already in the parts); the rest are styles and SVG.
  for (const MOBIPart* part = rawml->flow ? rawml->flow->next : nullptr; part; part = part->next) {
    count(part);
    const MOBIFileMeta fm = mobi_get_filemeta_by_type(part->type);
    parsed->files[name("flow", part->uid, fm.extension)] = {fm.mime_type, part};
  }
  for (const MOBIPart* part = rawml->resources; part; part = part->next) {
    count(part);
    const MOBIFileMeta fm = mobi_get_filemeta_by_type(part->type);
    parsed->files[name("resource", part->uid, fm.extension)] = {fm.mime_type, part};
  }
  if (const MOBIExthHeader* cover = mobi_get_exthrecord_by_tag(m, EXTH_COVEROFFSET)) {
    const std::uint32_t offset =
        mobi_decode_exthvalue(static_cast<const unsigned char*>(cover->data), cover->size);
    if (const MOBIPart* image = mobi_get_resource_by_uid(rawml, offset)) {
      const MOBIFileMeta fm = mobi_get_filemeta_by_type(image->type);
      book.coverHref = name("resource", image->uid, fm.extension);
    }
  }
  if (auto toc = readNcx(rawml, book); !toc.empty()) {
    book.toc = std::move(toc);
  } else {
    // Without a table of contents of its own, each part is an entry.
    for (std::size_t i = 0; i < book.toc.size(); ++i) {
      const bool single = book.toc.size() == 1 && !meta.title.empty();
      book.toc[i].label = single ? meta.title : std::to_string(i + 1);
    }
  }

  opened.read = [parsed](std::string_view path) -> std::optional<books::Resource> {
    auto it = parsed->files.find(path);
    if (it == parsed->files.end()) return std::nullopt;
    const MOBIPart* part = it->second.second;
    return books::Resource{it->second.first, Bytes(part->data, part->data + part->size)};
  };
  return opened;
}

}  // namespace mirel::importer
