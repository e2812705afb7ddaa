// Parsing untrusted XML and HTML with libxml2.
//
// Network access, DTD loading and entity substitution are off. A document
// that declares entities is refused outright: expanding them later (reading a
// node's text) is how billion-laughs documents hurt, and books never need them.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace mirel::books {

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Null when the bytes are not well-formed XML or declare entities. The
// encoding is the one the document declares (UTF-8 by default).
XmlDoc parseXml(std::string_view bytes);

// Lenient HTML parsing for section documents that are not well-formed XML.
// Null only when nothing could be parsed.
XmlDoc parseHtml(std::string_view bytes);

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

// Serialises a document as UTF-8 XML.
std::string serialize(xmlDoc* doc);

}  // namespace mirel::books
