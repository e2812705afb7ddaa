#include "core/books/section_document.h"

#include <libxml/HTMLparser.h>

#include <cctype>
#include <vector>

#include "core/books/paths.h"
#include "core/text_codec.h"

namespace mirel::books {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isJavascriptUrl(std::string_view value) {
  std::string compact;
  for (char c : value) {
    if (!std::isspace(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) >= 0x20) {
      compact.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return compact.starts_with("javascript:") || compact.starts_with("vbscript:");
}

std::string encodeUtf8(unsigned int cp) {
  std::string out;
  appendUtf8(out, static_cast<char32_t>(cp));
  return out;
}

class Canonicalizer {
 public:
  Canonicalizer(std::string_view path, const SectionDocumentOptions& options)
      : path_(path), options_(options) {}

  void run(xmlNode* node, int depth) {
    std::vector<xmlNode*> remove;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type == XML_ENTITY_REF_NODE) {
        const htmlEntityDesc* entity = htmlEntityLookup(child->name);
        if (entity != nullptr) {
          std::string text = encodeUtf8(entity->value);
          xmlNode* replacement =
              xmlNewDocTextLen(child->doc, reinterpret_cast<const xmlChar*>(text.data()),
                               static_cast<int>(text.size()));
          xmlAddPrevSibling(child, replacement);
        }
        remove.push_back(child);
        continue;
      }
      if (child->type != XML_ELEMENT_NODE) continue;
      std::string name = lower(localName(child));
      if (depth > 512 || name == "base" || (!options_.allowScripts && isScripted(child, name))) {
        remove.push_back(child);
        continue;
      }
      cleanAttributes(child);
      run(child, depth + 1);
    }
    for (xmlNode* n : remove) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    }
  }

  bool isScripted(const xmlNode* element, const std::string& name) const {
    if (name == "script") return true;
    if (name == "meta" && lower(attribute(element, "http-equiv")) == "refresh") return true;
    return false;
  }

  void cleanRoot(xmlNode* element) { cleanAttributes(element); }

 private:
  void cleanAttributes(xmlNode* element) {
    std::vector<xmlAttr*> drop;
    for (xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
      std::string name = lower(reinterpret_cast<const char*>(attr->name));
      xmlChar* raw = xmlNodeListGetString(element->doc, attr->children, 1);
      std::string value = raw != nullptr ? reinterpret_cast<const char*>(raw) : "";
      xmlFree(raw);
      if (!options_.allowScripts && name.starts_with("on")) {
        drop.push_back(attr);
        continue;
      }
      if (name == "src" || name == "href" || name == "poster" || name == "action" ||
          name == "formaction" || name == "data") {
        if (isJavascriptUrl(value)) {
          if (!options_.allowScripts) drop.push_back(attr);
          continue;
        }
        if (name == "action" || name == "formaction" || name == "data") continue;
        std::string trimmed = value;
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) {
          trimmed.erase(trimmed.begin());
        }
        if (trimmed.empty() || trimmed.front() == '#' || isExternal(trimmed)) continue;
        auto resolved = resolveHref(path_, trimmed);
        if (!resolved) {
          drop.push_back(attr);
          continue;
        }
        std::string url =
            options_.routeBase + percentEncodePath(resolved->path) + resolved->fragment;
        xmlSetNsProp(element, attr->ns, attr->name, reinterpret_cast<const xmlChar*>(url.c_str()));
      }
    }
    for (xmlAttr* attr : drop) xmlRemoveProp(attr);
  }

  std::string path_;
  const SectionDocumentOptions& options_;
};

void setNamespace(xmlNode* node, xmlNs* ns, int depth) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (node->ns == nullptr) xmlSetNs(node, ns);
    if (depth < 512) setNamespace(node->children, ns, depth + 1);
  }
}

}  // namespace

XmlLimits sectionLimits() { return {kMaxSectionNodes, kMaxSectionBytes, kSectionTooLarge}; }

XmlLimits canonicalSectionLimits() {
  return {kMaxSectionNodes, kMaxCanonicalSectionBytes, kSectionTooLarge};
}

XmlDoc canonicalSectionTree(std::string_view bytes, std::string_view path,
                            const SectionDocumentOptions& options) {
  XmlDoc doc = parseXml(bytes, sectionLimits());
  if (!doc) {
    doc = parseHtml(bytes, sectionLimits());
    if (!doc) return nullptr;
    // Written back as XML: the page is served as XHTML.
    doc->type = XML_DOCUMENT_NODE;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNs* ns = xmlNewNs(root, reinterpret_cast<const xmlChar*>(kXhtmlNamespace), nullptr);
    setNamespace(root, ns, 0);
  }
  if (xmlDtd* dtd = doc->intSubset) {
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
    xmlFreeDtd(dtd);
    doc->intSubset = nullptr;
  }
  Canonicalizer canonicalizer(path, options);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  // The document's own top level (processing instructions, comments) stays as it is.
  canonicalizer.cleanRoot(root);
  canonicalizer.run(root, 0);
  return doc;
}

std::string canonicalSectionDocument(std::string_view bytes, std::string_view path,
                                     const SectionDocumentOptions& options) {
  XmlDoc doc = canonicalSectionTree(bytes, path, options);
  if (!doc) return {};
  return serialize(doc.get(), canonicalSectionLimits());
}

}  // namespace mirel::books
