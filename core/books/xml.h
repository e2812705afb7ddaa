// Parsing untrusted XML and HTML with libxml2.
//
// Network access, DTD loading and entity substitution are off. A document
// that declares entities is refused outright: expanding them later (reading a
// node's text) is how billion-laughs documents hurt, and books never need them.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mirel::books {

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Caps on what one parse may build and one serialisation may write. A node
// costs over a hundred bytes however little markup made it, so a few
// megabytes of "<p>a</p>" would take gigabytes: past `maxNodes` (elements,
// attributes, namespaces, texts, comments, processing instructions and
// references, as the parser reports them) the parse stops, and an element
// with over a thousand attributes (which the parser checks against each
// other in quadratic time) is not parsed at all. Past `maxBytes`
// the input is not parsed, or the output not finished. Either way
// Error(kBookTooLarge, tooLarge) is thrown. Zero: no cap.
struct XmlLimits {
  std::size_t maxNodes = 0;
  std::size_t maxBytes = 0;
  const char* tooLarge = "The document is too large";
};

// Null when the bytes are not well-formed XML or declare entities. The
// encoding is the one the document declares (UTF-8 by default).
XmlDoc parseXml(std::string_view bytes, const XmlLimits& limits = {});

// Lenient HTML parsing for section documents that are not well-formed XML.
// Null only when nothing could be parsed.
XmlDoc parseHtml(std::string_view bytes, const XmlLimits& limits = {});

// The local name of an element (no prefix), or "" for other nodes.
std::string_view localName(const xmlNode* node);
bool isElement(const xmlNode* node, std::string_view name);
// The attribute by local name, in any namespace; "" when absent.
std::string attribute(const xmlNode* node, std::string_view name);
bool hasAttribute(const xmlNode* node, std::string_view name);
// The text content of a node (entity references stay unexpanded).
std::string textOf(const xmlNode* node);
// The first child element with this local name, or null.
xmlNode* firstChild(const xmlNode* node, std::string_view name);

// Serialises a document as UTF-8 XML (only `maxBytes` of `limits` applies).
std::string serialize(xmlDoc* doc, const XmlLimits& limits = {});

}  // namespace mirel::books
