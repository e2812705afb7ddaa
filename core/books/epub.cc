// EPUB 2 and 3: container, package document, navigation (nav or NCX).

#include <algorithm>
#include <map>
#include <sstream>

#include "core/books/archive.h"
#include "core/books/book.h"
#include "core/books/paths.h"
#include "core/books/reader_util.h"
#include "core/books/section_document.h"
#include "core/books/xml.h"

namespace mirel::books {
namespace {

// Splits on whitespace; used for space-separated attribute lists such as properties and types.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

std::string hrefString(const ResolvedHref& r) { return r.path + r.fragment; }

// An href that does not resolve becomes an empty string rather than dropping the item.
std::string resolvedOrEmpty(std::string_view base, std::string_view href) {
  auto r = resolveHref(base, href);
  return r ? hrefString(*r) : std::string();
}

// A <nav> list: ol > li > (a | span) [ol].
std::vector<TocItem> parseNavList(const xmlNode* ol, std::string_view base, int depth = 0) {
  std::vector<TocItem> items;
  if (ol == nullptr || depth > 32) return items;
  for (const xmlNode* li = ol->children; li != nullptr; li = li->next) {
    if (!isElement(li, "li")) continue;
    TocItem item;
    for (const xmlNode* child = li->children; child != nullptr; child = child->next) {
      if (isElement(child, "a") || isElement(child, "span")) {
        // Only the first a or span in an li sets the label and href; later ones are ignored. The
        // title attribute serves when the text is empty.
        if (item.label.empty()) {
          item.label = collapseSpace(textOf(child));
          if (item.label.empty()) item.label = collapseSpace(attribute(child, "title"));
          std::string href = attribute(child, "href");
          if (!href.empty()) item.href = resolvedOrEmpty(base, href);
        }
      } else if (isElement(child, "ol")) {
        item.subitems = parseNavList(child, base, depth + 1);
      }
    }
    // An li is kept even when it has no label or href, so the list shape is preserved.
    items.push_back(std::move(item));
  }
  return items;
}

// Walks elements up to depth 64 without descending into nav elements. Each of toc, page-list and
// landmarks is filled only by the first nav of that kind. Because of the else-if chain, a nav
// typed both "toc" and "page-list" fills only the toc.
void findNavs(const xmlNode* node, std::string_view base, Book& book, int depth = 0) {
  if (depth > 64) return;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (isElement(child, "nav")) {
      std::vector<std::string> types = words(attribute(child, "type"));
      const xmlNode* ol = firstChild(child, "ol");
      auto has = [&](std::string_view t) {
        return std::find(types.begin(), types.end(), t) != types.end();
      };
      if (has("toc") && book.toc.empty()) {
        book.toc = parseNavList(ol, base);
      } else if (has("page-list") && book.pageList.empty()) {
        book.pageList = parseNavList(ol, base);
      } else if (has("landmarks") && book.landmarks.empty() && ol != nullptr) {
        // Only an a that is a direct child of an li counts; an li without one is skipped.
        for (const xmlNode* li = ol->children; li != nullptr; li = li->next) {
          const xmlNode* a = firstChild(li, "a");
          if (a == nullptr) continue;
          book.landmarks.push_back({collapseSpace(textOf(a)),
                                    resolvedOrEmpty(base, attribute(a, "href")),
                                    words(attribute(a, "type"))});
        }
      }
      continue;
    }
    findNavs(child, base, book, depth + 1);
  }
}

// Reads NCX lists. pointName is "navPoint" under navMap or "pageTarget" under pageList, and nested
// points are read from each point's own children.
std::vector<TocItem> parseNavPoints(const xmlNode* parent, std::string_view base,
                                    std::string_view pointName, int depth = 0) {
  std::vector<TocItem> items;
  if (parent == nullptr || depth > 32) return items;
  for (const xmlNode* point = parent->children; point != nullptr; point = point->next) {
    if (!isElement(point, pointName)) continue;
    TocItem item;
    if (const xmlNode* label = firstChild(point, "navLabel")) {
      item.label = collapseSpace(textOf(firstChild(label, "text")));
    }
    if (const xmlNode* content = firstChild(point, "content")) {
      item.href = resolvedOrEmpty(base, attribute(content, "src"));
    }
    item.subitems = parseNavPoints(point, base, pointName, depth + 1);
    items.push_back(std::move(item));
  }
  return items;
}

// EPUB 3 refinements: "#id" targets are stored without the "#". get returns one value for the
// property, or an empty string when there is none.
struct MetaRefines {
  std::map<std::string, std::multimap<std::string, std::string>> byId;  // id → property → value
  std::string get(const std::string& id, const std::string& property) const {
    auto it = byId.find(id);
    if (it == byId.end()) return {};
    auto found = it->second.find(property);
    return found == it->second.end() ? std::string() : found->second;
  }
};

// Makes two passes. The first collects every meta, including refinements, so that the second pass
// over the Dublin Core elements can look up refinements whatever their order in the document.
void parseMetadata(const xmlNode* metadata, const std::string& uniqueId, Book& book,
                   std::string& coverId) {
  RawMetadata& m = book.metadata;
  MetaRefines refines;
  struct Collection {
    std::string id, name;
  };
  std::vector<Collection> collections;
  std::string calibreSeries, calibreIndex;
  for (const xmlNode* node = metadata->children; node != nullptr; node = node->next) {
    if (!isElement(node, "meta")) continue;
    std::string refinesAttr = attribute(node, "refines");
    std::string property = attribute(node, "property");
    std::string value = collapseSpace(textOf(node));
    // Only refines values starting with "#" are stored. A meta with any other refines value is
    // handled as a plain meta below.
    if (!refinesAttr.empty() && refinesAttr.front() == '#') {
      refines.byId[refinesAttr.substr(1)].emplace(property, value);
      continue;
    }
    std::string name = attribute(node, "name");
    std::string content = attribute(node, "content");
    if (name == "cover")
      coverId = content;
    else if (name == "calibre:series")
      calibreSeries = collapseSpace(content);
    else if (name == "calibre:series_index")
      calibreIndex = collapseSpace(content);
    else if (name == "calibre:title_sort")
      m.titleSortAs = content;
    // This chain is independent of the name chain above, so a single meta can set values in both.
    if (property == "rendition:layout")
      book.rendition.layout = value;
    else if (property == "rendition:spread")
      book.rendition.spread = value;
    else if (property == "rendition:orientation")
      book.rendition.orientation = value;
    else if (property == "dcterms:modified")
      m.modified = value;
    else if (property == "media:duration")
      book.media.duration = value;
    else if (property == "media:narrator")
      book.media.narrator = value;
    else if (property == "media:active-class")
      book.media.activeClass = value;
    else if (property == "media:playback-active-class")
      book.media.playbackActiveClass = value;
    else if (property == "belongs-to-collection")
      collections.push_back({attribute(node, "id"), value});
  }
  for (const xmlNode* node = metadata->children; node != nullptr; node = node->next) {
    std::string_view local = localName(node);
    if (local.empty()) continue;
    std::string value = collapseSpace(textOf(node));
    std::string id = attribute(node, "id");
    // The first subtitle wins. A title typed "main" overwrites an earlier one: titles "A"
    // (untyped) then "B" (main) give "B". A file-as refinement replaces the calibre title_sort.
    if (local == "title") {
      std::string type = refines.get(id, "title-type");
      if (type == "subtitle") {
        if (m.subtitle.empty()) m.subtitle = value;
      } else if (m.title.empty() || type == "main") {
        m.title = value;
        std::string sortAs = refines.get(id, "file-as");
        if (!sortAs.empty()) m.titleSortAs = sortAs;
      }
    } else if (local == "creator" || local == "contributor") {
      // The file-as and role attributes come first; the refinements are used only when these are
      // empty.
      Contributor c{value, attribute(node, "file-as"), {}};
      if (c.sortAs.empty()) c.sortAs = refines.get(id, "file-as");
      std::string role = attribute(node, "role");
      if (role.empty()) role = refines.get(id, "role");
      if (!role.empty()) c.roles.push_back(role);
      // An entry with an empty name is dropped after its role has been worked out.
      if (c.name.empty()) continue;
      if (role == "trl")
        m.translators.push_back(c);
      else if (role == "ill")
        m.illustrators.push_back(c);
      else if (role == "nrt")
        m.narrators.push_back(c);
      else if (role == "aut" || (role.empty() && local == "creator"))
        m.authors.push_back(c);
      else
        m.contributors.push_back(c);
    } else if (local == "language") {
      if (!value.empty()) m.languages.push_back(value);
    } else if (local == "publisher") {
      if (!value.empty()) m.publishers.push_back(value);
    } else if (local == "date") {
      std::string event = attribute(node, "event");
      // The first date with no event, or with the event "publication", becomes the published date.
      if (m.published.empty() && (event.empty() || event == "publication")) m.published = value;
    } else if (local == "subject") {
      if (!value.empty()) m.subjects.push_back(value);
    } else if (local == "description") {
      if (m.description.empty()) m.description = value;
    } else if (local == "rights") {
      if (m.rights.empty()) m.rights = value;
    } else if (local == "source") {
      if (m.source.empty()) m.source = value;
    } else if (local == "identifier") {
      std::string scheme = attribute(node, "scheme");
      if (scheme.empty()) scheme = refines.get(id, "identifier-type");
      // The identifier whose id matches unique-identifier always wins, even over an earlier one.
      // Without a unique-identifier, the first identifier wins. Every non-empty identifier, the
      // main one included, is also added to altIdentifiers.
      if (!uniqueId.empty() && id == uniqueId) {
        m.identifier = value;
      } else if (m.identifier.empty() && uniqueId.empty()) {
        m.identifier = value;
      }
      if (!value.empty()) m.altIdentifiers.push_back({scheme, value});
    }
  }
  for (const Collection& c : collections) {
    // A collection with no id, or with collection-type "series", becomes a series whose position
    // comes from its group-position refinement. The calibre series is appended after these.
    if (c.id.empty() || refines.get(c.id, "collection-type") == "series") {
      m.series.push_back({c.name, refines.get(c.id, "group-position")});
    }
  }
  if (!calibreSeries.empty()) m.series.push_back({calibreSeries, calibreIndex});
}

Bytes requireEntry(const ZipArchive& zip, std::string_view name, const char* what) {
  // The read is capped at kMaxMarkupBytes; when it yields nothing, opening fails with kBookFormat.
  auto bytes = zip.read(name, kMaxMarkupBytes);
  if (!bytes) throw Error(kBookFormat, std::string("Invalid EPUB: missing ") + what);
  return *bytes;
}

// A section beyond the cap is refused before it is unpacked: unpacking
// alone would take its full size.
void refuseOversizedMarkup(const ZipArchive& zip, std::string_view path,
                           const std::map<std::string, std::string>& types) {
  // Entries missing from the archive, or within kMaxSectionBytes, pass. Above the cap, only XHTML
  // or HTML types throw. The manifest type is used first, falling back to a guess from the path.
  const ZipEntry* entry = zip.find(path);
  if (entry == nullptr || entry->size <= kMaxSectionBytes) return;
  auto it = types.find(std::string(path));
  std::string type = it != types.end() && !it->second.empty() ? it->second : mediaTypeFor(path);
  if (type == "application/xhtml+xml" || type == "text/html") {
    throw Error(kBookTooLarge, kSectionTooLarge);
  }
}

}  // namespace

OpenedBook makeEpubBook(std::shared_ptr<const Bytes> bytes) {
  std::shared_ptr<const ZipArchive> zip = ZipArchive::open(std::move(bytes));
  Bytes containerBytes = requireEntry(*zip, "META-INF/container.xml", "META-INF/container.xml");
  XmlDoc container = parseXml(asText(containerBytes));
  if (!container) throw Error(kBookFormat, "Invalid EPUB: unreadable container.xml");
  std::string opfPath;
  // The first rootfile in document order gives the package path.
  forEachElement(xmlDocGetRootElement(container.get()), [&](const xmlNode* node) {
    if (opfPath.empty() && isElement(node, "rootfile")) opfPath = attribute(node, "full-path");
  });
  if (opfPath.empty()) throw Error(kBookFormat, "Invalid EPUB: no package document");
  // Resolving against an empty base normalizes the path; a path that does not resolve aborts
  // opening.
  auto resolvedOpf = resolveHref("", opfPath);
  if (!resolvedOpf) throw Error(kBookFormat, "Invalid EPUB: bad package path");
  opfPath = resolvedOpf->path;
  Bytes opfBytes = requireEntry(*zip, opfPath, "package document");
  XmlDoc opf = parseXml(asText(opfBytes));
  if (!opf) throw Error(kBookFormat, "Invalid EPUB: unreadable package document");
  const xmlNode* package = xmlDocGetRootElement(opf.get());

  OpenedBook opened;
  Book& book = opened.book;
  book.format = "EPUB";
  book.packagePath = opfPath;
  std::string coverId;
  if (const xmlNode* metadata = firstChild(package, "metadata")) {
    parseMetadata(metadata, attribute(package, "unique-identifier"), book, coverId);
  }
  // Maps ids to indices rather than pointers because book.manifest grows while it is filled.
  // emplace keeps the first item when ids repeat.
  std::map<std::string, std::size_t> itemIndex;
  if (const xmlNode* manifest = firstChild(package, "manifest")) {
    for (const xmlNode* item = manifest->children; item != nullptr; item = item->next) {
      if (!isElement(item, "item")) continue;
      auto href = resolveHref(opfPath, attribute(item, "href"));
      if (!href) continue;
      ManifestItem entry{attribute(item, "id"), href->path, attribute(item, "media-type"),
                         words(attribute(item, "properties")), attribute(item, "media-overlay")};
      itemIndex.emplace(entry.id, book.manifest.size());
      book.manifest.push_back(std::move(entry));
    }
  }
  // The returned pointer stays valid because book.manifest is not changed after the manifest loop.
  auto itemById = [&](const std::string& id) -> const ManifestItem* {
    auto it = itemIndex.find(id);
    return it == itemIndex.end() ? nullptr : &book.manifest[it->second];
  };
  std::string ncxId;
  if (const xmlNode* spine = firstChild(package, "spine")) {
    ncxId = attribute(spine, "toc");
    std::string direction = attribute(spine, "page-progression-direction");
    if (direction == "rtl" || direction == "ltr") book.dir = direction;
    for (const xmlNode* ref = spine->children; ref != nullptr; ref = ref->next) {
      if (!isElement(ref, "itemref")) continue;
      const ManifestItem* item = itemById(attribute(ref, "idref"));
      // An itemref with an unknown idref is skipped before its CFI is assigned. Steps follow kept
      // sections only, so the third kept section gets "/6/6".
      if (item == nullptr) continue;
      Section section;
      section.id = item->id;
      section.href = item->href;
      section.mediaType = item->mediaType;
      const ZipEntry* entry = zip->find(item->href);
      section.size = entry != nullptr ? entry->size : 0;
      // A section is linear unless linear is exactly "no".
      section.linear = attribute(ref, "linear") != "no";
      section.cfi = "/6/" + std::to_string((book.sections.size() + 1) * 2);
      section.properties = words(attribute(ref, "properties"));
      if (const ManifestItem* smil = itemById(item->mediaOverlay))
        section.mediaOverlay = smil->href;
      book.sections.push_back(std::move(section));
    }
  }
  // A spine with no resolvable itemref rejects the book.
  if (book.sections.empty()) throw Error(kBookFormat, "Invalid EPUB: empty spine");
  if (book.rendition.layout.empty()) book.rendition.layout = "reflowable";

  // The first item with the cover-image property sets the cover. A nav document is parsed as XML
  // first and as HTML when that fails.
  for (const ManifestItem& item : book.manifest) {
    auto has = [&](std::string_view p) {
      return std::find(item.properties.begin(), item.properties.end(), p) != item.properties.end();
    };
    if (has("cover-image") && book.coverHref.empty()) book.coverHref = item.href;
    if (has("nav")) {
      if (auto navBytes = zip->read(item.href, kMaxMarkupBytes)) {
        XmlDoc nav = parseXml(asText(*navBytes));
        if (!nav) nav = parseHtml(asText(*navBytes));
        if (nav) findNavs(xmlDocGetRootElement(nav.get()), item.href, book);
      }
    }
  }
  // The EPUB 2 cover, a meta named "cover" that gives a manifest id, is used only when no
  // cover-image item exists.
  if (book.coverHref.empty()) {
    if (const ManifestItem* item = itemById(coverId)) book.coverHref = item->href;
  }
  const ManifestItem* ncx = itemById(ncxId);
  // Without a spine toc id, the last manifest item with the NCX media type is used, since the loop
  // keeps overwriting.
  if (ncx == nullptr) {
    for (const ManifestItem& item : book.manifest) {
      if (item.mediaType == "application/x-dtbncx+xml") ncx = &item;
    }
  }
  // The NCX fills only the toc or page list that the nav document left empty.
  if (ncx != nullptr && (book.toc.empty() || book.pageList.empty())) {
    if (auto ncxBytes = zip->read(ncx->href, kMaxMarkupBytes)) {
      if (XmlDoc doc = parseXml(asText(*ncxBytes))) {
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        if (book.toc.empty())
          book.toc = parseNavPoints(firstChild(root, "navMap"), ncx->href, "navPoint");
        if (book.pageList.empty()) {
          book.pageList = parseNavPoints(firstChild(root, "pageList"), ncx->href, "pageTarget");
        }
      }
    }
  }
  // The guide is read only when no nav landmarks were found.
  if (book.landmarks.empty()) {
    if (const xmlNode* guide = firstChild(package, "guide")) {
      for (const xmlNode* ref = guide->children; ref != nullptr; ref = ref->next) {
        if (!isElement(ref, "reference")) continue;
        book.landmarks.push_back({collapseSpace(attribute(ref, "title")),
                                  resolvedOrEmpty(opfPath, attribute(ref, "href")),
                                  words(attribute(ref, "type"))});
      }
    }
  }

  // Keyed by resolved href, which is the form read receives as its path.
  std::map<std::string, std::string> types;
  for (const ManifestItem& item : book.manifest) types[item.href] = item.mediaType;
  // Each read first refuses an oversized section, before unpacking it. The type comes from the
  // manifest when it is non-empty, and otherwise from the path and bytes.
  opened.read = [zip, types](std::string_view path) -> std::optional<Resource> {
    refuseOversizedMarkup(*zip, path, types);
    auto data = zip->read(path);
    if (!data) return std::nullopt;
    auto it = types.find(std::string(path));
    std::string type =
        it != types.end() && !it->second.empty() ? it->second : mediaTypeFor(path, *data);
    return Resource{type, std::move(*data)};
  };
  return opened;
}

}  // namespace mirel::books
