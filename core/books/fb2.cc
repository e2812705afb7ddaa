// FictionBook 2 (and FB2 inside a ZIP): the XML is turned into one XHTML
// document per top-level section; binaries become images at "binary/<id>".

#include <map>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/books/archive.h"
#include "core/books/book.h"
#include "core/books/paths.h"
#include "core/books/reader_util.h"
#include "core/books/section_document.h"
#include "core/books/xml.h"

namespace mirel::books {
namespace {

// The whole book is one document: twice a section's node cap holds
// collected works, and its tree stays within about 200 MB.
constexpr std::size_t kMaxFb2Nodes = 2 * kMaxSectionNodes;

// Builds a part's file name from its zero-based index, numbered from one and zero-padded to four
// digits: index 0 gives "section-0001.xhtml" and index 41 gives "section-0042.xhtml". From index
// 9999 on, the number grows to five digits.
std::string sectionHref(std::size_t index) {
  std::string number = std::to_string(index + 1);
  return "section-" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number +
         ".xhtml";
}

// Feeds six bits per character into a bit buffer and emits a byte whenever eight or more bits are
// waiting. bits is below eight after each step, so only the buffer's low bits are ever read.
std::optional<Bytes> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    // Padding ends the data. Four characters give 24 bits and three bytes; two characters before
    // "==" give 12 bits, so one byte is written and four bits are dropped.
    if (c == '=') break;
    int v = value(c);
    // Any other character outside the alphabet is skipped the same way, so decoding never fails on
    // stray characters.
    if (v < 0) continue;  // white space between lines
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// Joins the non-empty first, middle and last names with single spaces. When all three are empty it
// uses the nickname, and the result can still be empty, which callers treat as no person.
std::string personName(const xmlNode* person) {
  std::string name;
  for (const char* part : {"first-name", "middle-name", "last-name"}) {
    std::string text = collapseSpace(textOf(firstChild(person, part)));
    if (text.empty()) continue;
    if (!name.empty()) name += ' ';
    name += text;
  }
  if (name.empty()) name = collapseSpace(textOf(firstChild(person, "nickname")));
  return name;
}

// Builds a sort key: last-name "Y" with first-name "X" gives "Y, X", and no first name gives "Y".
// With no last name the key is empty even when a first name exists.
std::string personSort(const xmlNode* person) {
  std::string last = collapseSpace(textOf(firstChild(person, "last-name")));
  std::string first = collapseSpace(textOf(firstChild(person, "first-name")));
  if (last.empty()) return {};
  return first.empty() ? last : last + ", " + first;
}

std::string linkTarget(const xmlNode* node) {
  // l:href or xlink:href: the local name is "href" in either namespace.
  return attribute(node, "href");
}

// Writes FB2 body markup as XHTML into a caller's string, recursing through children. It keeps
// each element's id so links and CFIs can target it, and uses idToFile to send internal links to
// the section file that holds their target.
class Renderer {
 public:
  // Only a reference is kept. The map is filled completely before rendering, so links into later
  // parts resolve too.
  Renderer(const std::map<std::string, std::string>& idToFile) : idToFile_(idToFile) {}

  void children(const xmlNode* node, std::string& out, int level) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      render(child, out, level);
    }
  }

  // Text and CDATA are escaped and copied. Elements map to XHTML by local name, and any unknown
  // element becomes a span, so its text still appears.
  void render(const xmlNode* node, std::string& out, int level) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) out += escapeXml(reinterpret_cast<const char*>(node->content));
      return;
    }
    // Elements more than 64 levels deep are dropped with all their text, which bounds the
    // recursion. Comments and processing instructions produce nothing.
    if (node->type != XML_ELEMENT_NODE || level > 64) return;
    std::string_view name = localName(node);
    std::string id = attribute(node, "id");
    std::string idAttr = id.empty() ? "" : " id=\"" + escapeXml(id) + "\"";
    auto wrap = [&](const char* tag, const char* extra = "") {
      out += std::string("<") + tag + idAttr + extra + ">";
      children(node, out, level + 1);
      out += std::string("</") + tag + ">";
    };
    if (name == "section") {
      wrap("section");
    } else if (name == "title") {
      // Heading depth follows nesting. A top-level section is rendered at level 1, so its title is
      // at level 2 and becomes h3. A title directly in a body becomes h2, and from level 5 down
      // the heading stays h6.
      int h = std::min(level + 1, 6);
      std::string tag = "h" + std::to_string(std::max(h, 1));
      out += "<" + tag + idAttr + ">";
      bool first = true;
      for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (isElement(child, "p")) {
          if (!first) out += "<br/>";
          first = false;
          children(child, out, level + 1);
        } else if (isElement(child, "empty-line")) {
          out += "<br/>";
        }
      }
      out += "</" + tag + ">";
    } else if (name == "p") {
      wrap("p");
    } else if (name == "v") {
      wrap("p", " class=\"v\"");
    } else if (name == "subtitle") {
      wrap("p", " class=\"subtitle\"");
    } else if (name == "text-author") {
      wrap("p", " class=\"text-author\"");
    } else if (name == "empty-line") {
      out += "<p><br/></p>";
    } else if (name == "epigraph") {
      wrap("blockquote", " class=\"epigraph\"");
    } else if (name == "cite") {
      wrap("blockquote");
    } else if (name == "poem" || name == "stanza" || name == "annotation") {
      out += "<div" + idAttr + " class=\"" + std::string(name) + "\">";
      children(node, out, level + 1);
      out += "</div>";
    } else if (name == "emphasis") {
      wrap("em");
    } else if (name == "strong") {
      wrap("strong");
    } else if (name == "strikethrough") {
      wrap("s");
    } else if (name == "sub" || name == "sup" || name == "code" || name == "table" ||
               name == "tr" || name == "td" || name == "th") {
      std::string tag(name);
      wrap(tag.c_str());
    } else if (name == "a") {
      // A "#id" link gets the file that holds the id in front: "#n1" found in the fourth part
      // becomes "section-0004.xhtml#n1". An unknown id stays a same-file fragment. Any other
      // non-external target loses its href, but the link text is kept.
      std::string href = linkTarget(node);
      if (href.starts_with("#")) {
        auto it = idToFile_.find(href.substr(1));
        href = it != idToFile_.end() ? it->second + href : href;
      } else if (!isExternal(href)) {
        href.clear();
      }
      std::string extra = href.empty() ? "" : " href=\"" + escapeXml(href) + "\"";
      wrap("a", extra.c_str());
    } else if (name == "image") {
      // Only images that refer to an embedded binary by "#id" are drawn, pointing at the
      // "binary/<id>" resource; other references produce no output.
      std::string href = linkTarget(node);
      if (href.starts_with("#")) {
        out += "<img" + idAttr + " src=\"binary/" + escapeXml(percentEncodePath(href.substr(1))) +
               "\" alt=\"" + escapeXml(attribute(node, "alt")) + "\"/>";
      }
    } else {
      wrap("span");
    }
  }

 private:
  const std::map<std::string, std::string>& idToFile_;
};

std::string xhtmlPage(std::string_view title, std::string_view lang, const std::string& body) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"";
  if (!lang.empty()) {
    out += " lang=\"" + escapeXml(lang) + "\" xml:lang=\"" + escapeXml(lang) + "\"";
  }
  out += "><head><meta charset=\"utf-8\"/><title>" + escapeXml(title) + "</title></head><body>" +
         body + "</body></html>\n";
  return out;
}

// emplace keeps the first file recorded for an id, so when ids repeat, links go to the earliest
// part.
void collectIds(const xmlNode* node, const std::string& file,
                std::map<std::string, std::string>& ids) {
  forEachElement(node, [&](const xmlNode* element) {
    std::string id = attribute(element, "id");
    if (!id.empty()) ids.emplace(id, file);
  });
}

}  // namespace

OpenedBook makeFb2Book(std::span<const std::uint8_t> xml, std::string format) {
  // Parses the whole book at once under the kMaxFb2Nodes cap. A larger book is refused with "The
  // book is too large".
  XmlDoc doc = parseXml(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()),
                        {kMaxFb2Nodes, 0, "The book is too large"});
  if (!doc) throw Error(kBookFormat, "Invalid FB2: not well-formed XML");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!isElement(root, "FictionBook")) throw Error(kBookFormat, "Invalid FB2: no FictionBook");

  OpenedBook opened;
  Book& book = opened.book;
  book.format = std::move(format);
  book.rendition.layout = "reflowable";
  RawMetadata& m = book.metadata;
  const xmlNode* description = firstChild(root, "description");
  const xmlNode* titleInfo = firstChild(description, "title-info");
  // Reads title-info in element order. A later annotation or date replaces an earlier one, while
  // authors, translators, genres and languages accumulate.
  if (titleInfo != nullptr) {
    m.title = collapseSpace(textOf(firstChild(titleInfo, "book-title")));
    for (const xmlNode* n = titleInfo->children; n != nullptr; n = n->next) {
      if (isElement(n, "author")) {
        std::string name = personName(n);
        if (!name.empty()) m.authors.push_back({name, personSort(n), {"aut"}});
      } else if (isElement(n, "translator")) {
        std::string name = personName(n);
        if (!name.empty()) m.translators.push_back({name, personSort(n), {"trl"}});
      } else if (isElement(n, "genre")) {
        std::string genre = collapseSpace(textOf(n));
        if (!genre.empty()) m.subjects.push_back(genre);
      } else if (isElement(n, "lang")) {
        std::string lang = collapseSpace(textOf(n));
        if (!lang.empty()) m.languages.push_back(lang);
      } else if (isElement(n, "sequence") && m.series.empty()) {
        std::string series = collapseSpace(attribute(n, "name"));
        if (!series.empty()) m.series.push_back({series, collapseSpace(attribute(n, "number"))});
      } else if (isElement(n, "annotation")) {
        m.description = collapseSpace(textOf(n));
      } else if (isElement(n, "date")) {
        std::string value = attribute(n, "value");
        m.published = value.empty() ? collapseSpace(textOf(n)) : value;
      } else if (isElement(n, "coverpage")) {
        const xmlNode* image = firstChild(n, "image");
        std::string href = linkTarget(image);
        if (href.starts_with("#")) book.coverHref = "binary/" + href.substr(1);
      }
    }
  }
  if (const xmlNode* publish = firstChild(description, "publish-info")) {
    std::string publisher = collapseSpace(textOf(firstChild(publish, "publisher")));
    if (!publisher.empty()) m.publishers.push_back(publisher);
    if (m.published.empty()) m.published = collapseSpace(textOf(firstChild(publish, "year")));
    std::string isbn = collapseSpace(textOf(firstChild(publish, "isbn")));
    if (!isbn.empty()) m.altIdentifiers.push_back({"ISBN", isbn});
  }
  if (const xmlNode* documentInfo = firstChild(description, "document-info")) {
    m.identifier = collapseSpace(textOf(firstChild(documentInfo, "id")));
  }

  // Sections: each top-level <section> of the main body; each further body
  // (notes, comments) as one section of its own.
  struct Part {
    std::vector<const xmlNode*> nodes;
    std::string label;
  };
  std::vector<Part> parts;
  bool mainBody = true;
  for (const xmlNode* body = root->children; body != nullptr; body = body->next) {
    if (!isElement(body, "body")) continue;
    if (mainBody) {
      mainBody = false;
      std::vector<const xmlNode*> leading;
      // Non-section elements of the main body, such as its title or epigraph, are held and placed
      // in front of the next section, so a body title lands on the first chapter's page. Text
      // between elements is ignored.
      for (const xmlNode* n = body->children; n != nullptr; n = n->next) {
        if (isElement(n, "section")) {
          Part part{leading, collapseSpace(textOf(firstChild(n, "title")))};
          part.nodes.push_back(n);
          leading.clear();
          parts.push_back(std::move(part));
        } else if (n->type == XML_ELEMENT_NODE) {
          leading.push_back(n);
        }
      }
      // Elements after the last section join the last part. A body with no section becomes a
      // single part named after the book.
      if (!leading.empty()) {
        if (parts.empty())
          parts.push_back({leading, m.title});
        else
          parts.back().nodes.insert(parts.back().nodes.end(), leading.begin(), leading.end());
      }
    } else {
      std::string label = collapseSpace(textOf(firstChild(body, "title")));
      if (label.empty()) label = attribute(body, "name");
      parts.push_back({{body}, label});
    }
  }
  if (parts.empty()) throw Error(kBookFormat, "Invalid FB2: no body");
  // Ids are mapped to files for every part before any part is rendered, so a chapter's link to a
  // note in a later body already resolves.
  std::map<std::string, std::string> idToFile;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (const xmlNode* n : parts[i].nodes) collectIds(n, sectionHref(i), idToFile);
  }
  auto documents = std::make_shared<std::map<std::string, Resource>>();
  Renderer renderer(idToFile);
  std::string lang = m.languages.empty() ? "" : m.languages.front();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string body;
    for (const xmlNode* n : parts[i].nodes) {
      if (isElement(n, "body"))
        renderer.children(n, body, 1);
      else
        renderer.render(n, body, 1);
    }
    // A part without a title takes the book title for its page, but its contents entry keeps the
    // empty label.
    std::string page = xhtmlPage(parts[i].label.empty() ? m.title : parts[i].label, lang, body);
    Section section;
    section.id = "s" + std::to_string(i + 1);
    section.href = sectionHref(i);
    section.mediaType = "application/xhtml+xml";
    section.size = page.size();
    // Section steps are even numbers counted from one: part 0 gets "/6/2" and part 2 gets "/6/6".
    section.cfi = "/6/" + std::to_string((i + 1) * 2);
    book.sections.push_back(section);
    book.toc.push_back({parts[i].label, section.href, {}});
    (*documents)[section.href] = Resource{section.mediaType, Bytes(page.begin(), page.end())};
  }
  for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
    if (!isElement(n, "binary")) continue;
    std::string id = attribute(n, "id");
    auto data = decodeBase64(textOf(n));
    // Binaries without an id are skipped, and a later binary with the same id replaces an earlier
    // one.
    if (id.empty() || !data) continue;
    std::string type = attribute(n, "content-type");
    std::string path = "binary/" + id;
    if (type.empty()) type = mediaTypeFor(path, *data);
    (*documents)[path] = Resource{type, std::move(*data)};
  }
  // Clears a cover that names no stored binary. This runs after all binaries are stored, because
  // the cover was recorded before any of them.
  if (!book.coverHref.empty() && documents->find(book.coverHref) == documents->end()) {
    book.coverHref.clear();
  }
  // The reader shares ownership of the resource map, so every document and binary stays in memory
  // as long as the reader does. Each call returns a copy of the resource it finds.
  opened.read = [documents](std::string_view path) -> std::optional<Resource> {
    auto it = documents->find(std::string(path));
    if (it == documents->end()) return std::nullopt;
    return it->second;
  };
  return opened;
}

// Opens an FB2 stored in a ZIP. It reads the first entry ending in ".fb2" in any letter case, or
// else the first entry of any name. An empty archive or an unreadable entry is refused.
OpenedBook makeFbzBook(std::shared_ptr<const Bytes> bytes) {
  auto zip = ZipArchive::open(std::move(bytes));
  const ZipEntry* chosen = nullptr;
  for (const ZipEntry& entry : zip->entries()) {
    const std::string name = asciiLower(entry.name);
    if (name.size() >= 4 && name.substr(name.size() - 4) == ".fb2") {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr && !zip->entries().empty()) chosen = &zip->entries().front();
  if (chosen == nullptr) throw Error(kBookFormat, "Invalid FBZ: empty archive");
  auto xml = zip->read(chosen->name);
  if (!xml) throw Error(kBookFormat, "Invalid FBZ: unreadable entry");
  return makeFb2Book(*xml, "FBZ");
}

}  // namespace mirel::books
