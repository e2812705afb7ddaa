/*
 * Turns a section's bytes into a cleaned XHTML tree. The bytes are parsed as XML, or else as
 * lenient HTML whose elements are then put in the XHTML namespace. The internal DTD and top-level
 * xml-stylesheet instructions are removed, and Canonicalizer walks the tree: it replaces entity
 * references with text, removes barred elements, and rewrites or drops attributes through the
 * page_policy cleaners. canonicalSectionDocument serialises the result under the larger canonical
 * cap, and cleanSvgDocument applies the same cleaning to SVG parsed as XML only.
 */
#include "core/books/section_document.h"

#include <libxml/HTMLparser.h>

#include <cctype>
#include <optional>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/books/page_policy.h"
#include "core/books/paths.h"

namespace mirel::books {
namespace {

std::string encodeUtf8(unsigned int cp) {
  std::string out;
  appendUtf8(out, static_cast<char32_t>(cp));
  return out;
}

// Cleans one document. It holds the section path and a reference to the caller's options, so it
// must not outlive them, and context() turns these into the ReferenceContext each URL cleaner
// takes.
class Canonicalizer {
 public:
  Canonicalizer(std::string_view path, const SectionDocumentOptions& options)
      : path_(path), options_(options) {}

  void run(xmlNode* node, int depth) {
    std::vector<xmlNode*> remove;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      // An entity reference gets a text node holding its character, inserted before it. An unknown
      // name is still removed, with nothing in its place.
      if (child->type == XML_ENTITY_REF_NODE) {
        const htmlEntityDesc* entity = htmlEntityLookup(child->name);
        if (entity != nullptr) {
          std::string text = encodeUtf8(entity->value);
          xmlNode* replacement =
              xmlNewDocTextLen(child->doc, reinterpret_cast<const xmlChar*>(text.data()),
                               static_cast<int>(text.size()));
          xmlAddPrevSibling(child, replacement);
        }
        // Nodes are only freed after the loop, because freeing one now would leave child->next
        // pointing into freed memory.
        remove.push_back(child);
        continue;
      }
      if (child->type != XML_ELEMENT_NODE) continue;
      // Names are compared lower-cased, so "animateTransform" matches "animatetransform" in
      // animatesScript and "SCRIPT" matches "script".
      std::string name = asciiLower(localName(child));
      // Past depth 512 an element is removed with its subtree instead of walked. <base> always
      // goes, scripts go unless allowed, and script-setting animations go even when scripts are
      // allowed.
      if (depth > 512 || name == "base" || (!options_.allowScripts && isScripted(child, name)) ||
          animatesScript(child, name)) {
        remove.push_back(child);
        continue;
      }
      cleanAttributes(child);
      if (name == "style") cleanStyleElement(child);
      run(child, depth + 1);
    }
    for (xmlNode* n : remove) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    }
  }

  bool isScripted(const xmlNode* element, const std::string& name) const {
    if (name == "script") return true;
    // A refresh meta can navigate the page by itself. The value is lower-cased, so "Refresh"
    // matches.
    if (name == "meta" && asciiLower(attribute(element, "http-equiv")) == "refresh") return true;
    return false;
  }

  // run only visits children, so the root element's own attributes are cleaned here. The root
  // itself is never removed.
  void cleanRoot(xmlNode* element) { cleanAttributes(element); }

 private:
  ReferenceContext context() const {
    return {path_, options_.routeBase, options_.allowScripts, options_.allowRemoteImages};
  }

  void cleanAttributes(xmlNode* element) {
    const std::string elementName = asciiLower(localName(element));
    std::vector<xmlAttr*> drop;
    for (xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
      std::string name = asciiLower(reinterpret_cast<const char*>(attr->name));
      // Passing 1 expands entity references, so a URL written with character references is checked
      // in its decoded form.
      xmlChar* raw = xmlNodeListGetString(element->doc, attr->children, 1);
      std::string value = raw != nullptr ? reinterpret_cast<const char*>(raw) : "";
      xmlFree(raw);
      std::optional<std::string> cleaned = cleanAttribute(elementName, attr, name, value);
      if (!cleaned) {
        drop.push_back(attr);
      } else if (*cleaned != value) {
        // The attribute is set again with its own namespace, so xlink:href stays xlink:href. It is
        // only written when the cleaner changed it.
        xmlSetNsProp(element, attr->ns, attr->name,
                     reinterpret_cast<const xmlChar*>(cleaned->c_str()));
      }
    }
    // Removal waits for the loop to end, because freeing attr here would break the attr->next
    // step.
    for (xmlAttr* attr : drop) xmlRemoveProp(attr);
  }

  // The attribute's value as served, or nothing when it goes.
  std::optional<std::string> cleanAttribute(const std::string& element, const xmlAttr* attr,
                                            const std::string& name,
                                            const std::string& value) const {
    // Names are lower-cased, so any attribute beginning "on" (ONCLICK, onbegin) is treated as a
    // handler.
    if (!options_.allowScripts && name.starts_with("on")) return std::nullopt;
    // xml:base would move every rewritten path elsewhere; the others load or
    // report something without the reader asking (srcdoc is a whole page).
    bool xmlBase = name == "xml:base" || (name == "base" && attr->ns != nullptr);
    if (xmlBase || name == "srcdoc" || name == "ping" || name == "manifest" || name == "lowsrc" ||
        name == "dynsrc") {
      return std::nullopt;
    }
    // Each srcset candidate is a URL of its own, so the whole list goes to cleanSrcset rather than
    // cleanReference.
    if (name == "srcset" || name == "imagesrcset") return cleanSrcset(value, context());
    if (name == "src" || name == "href" || name == "poster" || name == "action" ||
        name == "formaction" || name == "data" || name == "background") {
      // The same attribute can be a navigation, an image or another resource depending on its
      // element, and the kind decides which rule cleanReference applies.
      return cleanReference(value, referenceKind(element, name), context());
    }
    // Style attributes and SVG presentation attributes are parsed as CSS, so every url() inside
    // them is cleaned.
    if (name == "style" || carriesCssUrls(name)) return cleanStylesheet(value, context());
    // Any other attribute passes unchanged.
    return value;
  }

  static LoadKind referenceKind(const std::string& element, const std::string& name) {
    // For example, src on <img> is an image, but src on <iframe> falls through to kResource. This
    // lets a remote image stay when remote images are allowed while the frame is still dropped.
    if (name == "href" && (element == "a" || element == "area")) return LoadKind::kNavigation;
    if (name == "poster" || name == "background") return LoadKind::kImage;
    if (name == "src" && (element == "img" || element == "input")) return LoadKind::kImage;
    if (name == "href" && (element == "image" || element == "feimage")) return LoadKind::kImage;
    return LoadKind::kResource;
  }

  // SVG presentation attributes that take url(…), and the animation values
  // that may set them.
  static bool carriesCssUrls(const std::string& name) {
    // values, to, from and by are included because an animation can set a presentation attribute
    // to a url().
    for (const char* css :
         {"fill", "stroke", "filter", "clip-path", "mask", "marker", "marker-start", "marker-mid",
          "marker-end", "cursor", "values", "to", "from", "by"}) {
      if (name == css) return true;
    }
    return false;
  }

  // SVG animation that sets a link or an event handler, or carries a script
  // URL, runs script in the page whatever the attribute rules say.
  static bool animatesScript(const xmlNode* element, const std::string& name) {
    // Only these five animation elements are checked. run passes their names already lower-cased.
    if (name != "animate" && name != "set" && name != "animatetransform" &&
        name != "animatemotion" && name != "animatecolor") {
      return false;
    }
    for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
      std::string key = asciiLower(reinterpret_cast<const char*>(attr->name));
      xmlChar* raw = xmlNodeListGetString(element->doc, attr->children, 1);
      std::string value = asciiLower(raw != nullptr ? reinterpret_cast<const char*>(raw) : "");
      xmlFree(raw);
      std::string compact;
      for (char c : value) {
        // Every byte at or below 0x20 is dropped, so " onbegin" still starts with "on" and
        // "JavaScript :alert" compacts to "javascript:alert".
        if (static_cast<unsigned char>(c) > 0x20) compact += c;
      }
      if (key == "attributename") {
        // Everything up to the first colon is cut, so "xlink:href" tests as "href". With no colon,
        // npos + 1 wraps to 0 and the whole name is kept.
        std::string target = compact.substr(compact.find(':') + 1);
        if (target == "href" || target == "src" || target.starts_with("on")) return true;
      } else if (key == "values" || key == "to" || key == "from" || key == "by") {
        if (compact.find("javascript:") != std::string::npos ||
            compact.find("vbscript:") != std::string::npos) {
          return true;
        }
      }
    }
    return false;
  }

  // The style sheet is the element's text as one piece: a URL may be split
  // across text and CDATA nodes.
  void cleanStyleElement(xmlNode* element) const {
    // The pieces are joined before cleaning, so "ur" in text and "l(…)" in CDATA are read as one
    // url().
    std::string css;
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
      if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
          child->content != nullptr) {
        css += reinterpret_cast<const char*>(child->content);
      }
    }
    std::string cleaned = cleanStylesheet(css, context());
    // If nothing changed, the original child nodes, CDATA included, stay as they are.
    if (cleaned == css) return;
    // Every child is freed and the cleaned sheet is added back as one text node, so no half of a
    // split URL survives.
    while (xmlNode* child = element->children) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    }
    xmlNodeAddContentLen(element, reinterpret_cast<const xmlChar*>(cleaned.data()),
                         static_cast<int>(cleaned.size()));
  }

  std::string path_;
  const SectionDocumentOptions& options_;
};

// Only elements without a namespace receive ns, and descent stops below 512 levels, matching the
// depth bound in run.
void setNamespace(xmlNode* node, xmlNs* ns, int depth) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (node->ns == nullptr) xmlSetNs(node, ns);
    if (depth < 512) setNamespace(node->children, ns, depth + 1);
  }
}

// Style sheet instructions (xml-stylesheet) would load XSLT or CSS from
// anywhere; books link their styles from the head.
void dropStylesheetInstructions(xmlDoc* doc) {
  std::vector<xmlNode*> remove;
  for (xmlNode* node = doc->children; node != nullptr; node = node->next) {
    if (node->type == XML_PI_NODE && node->name != nullptr &&
        std::string_view(reinterpret_cast<const char*>(node->name)) == "xml-stylesheet") {
      remove.push_back(node);
    }
  }
  for (xmlNode* node : remove) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
  }
}

void cleanParsedDocument(xmlDoc* doc, std::string_view path,
                         const SectionDocumentOptions& options) {
  // The internal subset holds the doctype and entity declarations. It is freed here and intSubset
  // is cleared so the document does not point at freed memory.
  if (xmlDtd* dtd = doc->intSubset) {
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
    xmlFreeDtd(dtd);
    doc->intSubset = nullptr;
  }
  // Only the document's top-level children are searched for xml-stylesheet instructions.
  dropStylesheetInstructions(doc);
  Canonicalizer canonicalizer(path, options);
  xmlNode* root = xmlDocGetRootElement(doc);
  // The rest of the document's own top level (processing instructions,
  // comments) stays as it is.
  canonicalizer.cleanRoot(root);
  // cleanRoot has already handled the root's attributes, so run starts at its children with depth
  // 0.
  canonicalizer.run(root, 0);
}

}  // namespace

XmlLimits sectionLimits() { return {kMaxSectionNodes, kMaxSectionBytes, kSectionTooLarge}; }

XmlLimits canonicalSectionLimits() {
  return {kMaxSectionNodes, kMaxCanonicalSectionBytes, kSectionTooLarge};
}

XmlDoc canonicalSectionTree(std::string_view bytes, std::string_view path,
                            const SectionDocumentOptions& options) {
  // XML is tried first. The HTML parser only runs when XML parsing yields nothing.
  XmlDoc doc = parseXml(bytes, sectionLimits());
  if (!doc) {
    doc = parseHtml(bytes, sectionLimits());
    if (!doc) return nullptr;
    // Written back as XML: the page is served as XHTML.
    doc->type = XML_DOCUMENT_NODE;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // One default XHTML namespace is declared on the root and then given to every element that has
    // none.
    xmlNs* ns = xmlNewNs(root, reinterpret_cast<const xmlChar*>(kXhtmlNamespace), nullptr);
    setNamespace(root, ns, 0);
  }
  cleanParsedDocument(doc.get(), path, options);
  return doc;
}

std::string canonicalSectionDocument(std::string_view bytes, std::string_view path,
                                     const SectionDocumentOptions& options) {
  XmlDoc doc = canonicalSectionTree(bytes, path, options);
  // Bytes that neither parser accepts give an empty string, which the server reports as
  // unreadable.
  if (!doc) return {};
  // Serialisation uses the larger canonical byte cap, since escaping and rewritten URLs can make
  // the output bigger than its source.
  return serialize(doc.get(), canonicalSectionLimits());
}

std::string cleanSvgDocument(std::string_view bytes, std::string_view path,
                             const SectionDocumentOptions& options) {
  // SVG has no HTML fallback, so markup that is not well-formed gives an empty string.
  XmlDoc doc = parseXml(bytes);
  if (!doc) return {};
  cleanParsedDocument(doc.get(), path, options);
  return serialize(doc.get());
}

}  // namespace mirel::books
