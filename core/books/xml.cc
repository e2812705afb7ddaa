#include "core/books/xml.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace mirel::books {
namespace {

bool declaresEntities(const xmlDoc* doc) {
  const xmlDtd* dtds[] = {doc->intSubset, doc->extSubset};
  for (const xmlDtd* dtd : dtds) {
    if (dtd != nullptr && (dtd->entities != nullptr || dtd->pentities != nullptr)) return true;
  }
  return false;
}

// libxml2's global state must be set up once before threads parse at once.
void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

int clampedSize(std::string_view bytes) {
  return bytes.size() > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(bytes.size());
}

}  // namespace

XmlDoc parseXml(std::string_view bytes) {
  initOnce();
  int size = clampedSize(bytes);
  if (size < 0) return nullptr;
  XmlDoc doc(xmlReadMemory(bytes.data(), size, nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || declaresEntities(doc.get()) || xmlDocGetRootElement(doc.get()) == nullptr) {
    return nullptr;
  }
  return doc;
}

XmlDoc parseHtml(std::string_view bytes) {
  initOnce();
  int size = clampedSize(bytes);
  if (size < 0) return nullptr;
  XmlDoc doc(htmlReadMemory(
      bytes.data(), size, nullptr, "UTF-8",
      HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER));
  if (!doc || declaresEntities(doc.get()) || xmlDocGetRootElement(doc.get()) == nullptr) {
    return nullptr;
  }
  return doc;
}

std::string_view localName(const xmlNode* node) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE || node->name == nullptr) return {};
  return reinterpret_cast<const char*>(node->name);
}

bool isElement(const xmlNode* node, std::string_view name) { return localName(node) == name; }

std::string attribute(const xmlNode* node, std::string_view name) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
  for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
    if (attr->name != nullptr && name == reinterpret_cast<const char*>(attr->name)) {
      std::string value;
      for (const xmlNode* child = attr->children; child != nullptr; child = child->next) {
        if (child->content != nullptr) value += reinterpret_cast<const char*>(child->content);
      }
      return value;
    }
  }
  return {};
}

bool hasAttribute(const xmlNode* node, std::string_view name) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return false;
  for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
    if (attr->name != nullptr && name == reinterpret_cast<const char*>(attr->name)) return true;
  }
  return false;
}

namespace {
void appendText(const xmlNode* node, std::string& out) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content != nullptr) out += reinterpret_cast<const char*>(child->content);
    } else if (child->type == XML_ELEMENT_NODE) {
      appendText(child, out);
    }
  }
}
}  // namespace

std::string textOf(const xmlNode* node) {
  std::string out;
  if (node == nullptr) return out;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    if (node->content != nullptr) out = reinterpret_cast<const char*>(node->content);
    return out;
  }
  appendText(node, out);
  return out;
}

xmlNode* firstChild(const xmlNode* node, std::string_view name) {
  if (node == nullptr) return nullptr;
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (isElement(child, name)) return child;
  }
  return nullptr;
}

std::string serialize(xmlDoc* doc) {
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &buffer, &size, "UTF-8");
  std::string out;
  if (buffer != nullptr) {
    out.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    xmlFree(buffer);
  }
  return out;
}

}  // namespace mirel::books
