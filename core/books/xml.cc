#include "core/books/xml.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>

#include "core/books/book.h"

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

// The parser checks each attribute of an element against all the others
// before it reports the element, so one element with hundreds of thousands
// of attributes takes minutes however the nodes are counted. Real elements
// carry a handful; this many is only ever a bomb.
constexpr std::size_t kMaxAttributesPerElement = 1000;

// Whether some tag holds more attributes than the cap, by a scan of the
// bytes: outside quoted values, each word that follows white space inside a
// start tag is an attribute.
bool hasCrowdedTag(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while ((i = bytes.find('<', i)) != std::string_view::npos) {
    // Start tags only: comments, CDATA and declarations hold free text.
    if (i + 1 >= n || !std::isalpha(static_cast<unsigned char>(bytes[i + 1]))) {
      ++i;
      continue;
    }
    std::size_t attributes = 0;
    char quote = 0;
    bool afterSpace = false;
    for (++i; i < n; ++i) {
      char c = bytes[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>' || c == '<') {
        break;
      } else if (space(c)) {
        afterSpace = true;
      } else {
        if (afterSpace && c != '=' && c != '/' && ++attributes > kMaxAttributesPerElement) {
          return true;
        }
        afterSpace = false;
      }
    }
  }
  return false;
}

struct ParserContextDeleter {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using ParserContext = std::unique_ptr<xmlParserCtxt, ParserContextDeleter>;

// Stands between the parser and its tree builder, counting the nodes the
// builder is asked to make, and stops the parser once they pass the cap;
// from then on nothing reaches the builder. Within the cap the builder's own
// handlers do the work.
class NodeBudget {
 public:
  NodeBudget(xmlParserCtxt* ctxt, std::size_t maxNodes) : left_(maxNodes), builder_(*ctxt->sax) {
    ctxt->_private = this;
    xmlSAXHandler* sax = ctxt->sax;
    if (sax->startElementNs != nullptr) sax->startElementNs = startElementNs;
    if (sax->startElement != nullptr) sax->startElement = startElement;
    if (sax->endElementNs != nullptr) sax->endElementNs = endElementNs;
    if (sax->endElement != nullptr) sax->endElement = endElement;
    if (sax->characters != nullptr) sax->characters = characters;
    if (sax->ignorableWhitespace != nullptr) sax->ignorableWhitespace = ignorableWhitespace;
    if (sax->cdataBlock != nullptr) sax->cdataBlock = cdataBlock;
    if (sax->comment != nullptr) sax->comment = comment;
    if (sax->processingInstruction != nullptr) sax->processingInstruction = instruction;
    if (sax->reference != nullptr) sax->reference = reference;
  }

  bool exceeded = false;

 private:
  static NodeBudget& of(void* ctx) {
    return *static_cast<NodeBudget*>(static_cast<xmlParserCtxt*>(ctx)->_private);
  }

  // Whether `nodes` more fit; the first time they do not, the parser stops.
  static bool spend(void* ctx, std::size_t nodes) {
    NodeBudget& budget = of(ctx);
    if (budget.exceeded) return false;
    if (nodes > budget.left_) {
      budget.exceeded = true;
      xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
      return false;
    }
    budget.left_ -= nodes;
    return true;
  }

  // An attribute counts twice: it holds its value as a text node.
  static void startElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaultedCount, const xmlChar** attributes) {
    std::size_t nodes = 1 + static_cast<std::size_t>(std::max(namespaceCount, 0)) +
                        2 * static_cast<std::size_t>(std::max(attributeCount, 0));
    if (!spend(ctx, nodes)) return;
    of(ctx).builder_.startElementNs(ctx, localname, prefix, uri, namespaceCount, namespaces,
                                    attributeCount, defaultedCount, attributes);
  }
  static void startElement(void* ctx, const xmlChar* name, const xmlChar** attributes) {
    std::size_t nodes = 1;
    for (const xmlChar** a = attributes; a != nullptr && *a != nullptr; a += 2) {
      nodes += 2;
      if (a[1] == nullptr) break;
    }
    if (spend(ctx, nodes)) of(ctx).builder_.startElement(ctx, name, attributes);
  }
  static void endElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar* uri) {
    if (!of(ctx).exceeded) of(ctx).builder_.endElementNs(ctx, localname, prefix, uri);
  }
  static void endElement(void* ctx, const xmlChar* name) {
    if (!of(ctx).exceeded) of(ctx).builder_.endElement(ctx, name);
  }
  static void characters(void* ctx, const xmlChar* text, int length) {
    if (spend(ctx, 1)) of(ctx).builder_.characters(ctx, text, length);
  }
  static void ignorableWhitespace(void* ctx, const xmlChar* text, int length) {
    if (spend(ctx, 1)) of(ctx).builder_.ignorableWhitespace(ctx, text, length);
  }
  static void cdataBlock(void* ctx, const xmlChar* text, int length) {
    if (spend(ctx, 1)) of(ctx).builder_.cdataBlock(ctx, text, length);
  }
  static void comment(void* ctx, const xmlChar* text) {
    if (spend(ctx, 1)) of(ctx).builder_.comment(ctx, text);
  }
  static void instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    if (spend(ctx, 1)) of(ctx).builder_.processingInstruction(ctx, target, data);
  }
  static void reference(void* ctx, const xmlChar* name) {
    if (spend(ctx, 1)) of(ctx).builder_.reference(ctx, name);
  }

  std::size_t left_;
  xmlSAXHandler builder_;  // the tree builder's handlers, as the context had them
};

}  // namespace

XmlDoc parseXml(std::string_view bytes, const XmlLimits& limits) {
  initOnce();
  int size = clampedSize(bytes);
  if (size < 0) return nullptr;
  if (limits.maxBytes != 0 && bytes.size() > limits.maxBytes) {
    throw Error(kBookTooLarge, limits.tooLarge);
  }
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  XmlDoc doc;
  if (limits.maxNodes == 0) {
    doc.reset(xmlReadMemory(bytes.data(), size, nullptr, nullptr, kOptions));
  } else {
    if (hasCrowdedTag(bytes)) throw Error(kBookTooLarge, limits.tooLarge);
    ParserContext ctxt(xmlNewParserCtxt());
    if (!ctxt) return nullptr;
    NodeBudget budget(ctxt.get(), limits.maxNodes);
    doc.reset(xmlCtxtReadMemory(ctxt.get(), bytes.data(), size, nullptr, nullptr, kOptions));
    if (budget.exceeded) throw Error(kBookTooLarge, limits.tooLarge);
  }
  if (!doc || declaresEntities(doc.get()) || xmlDocGetRootElement(doc.get()) == nullptr) {
    return nullptr;
  }
  return doc;
}

XmlDoc parseHtml(std::string_view bytes, const XmlLimits& limits) {
  initOnce();
  int size = clampedSize(bytes);
  if (size < 0) return nullptr;
  if (limits.maxBytes != 0 && bytes.size() > limits.maxBytes) {
    throw Error(kBookTooLarge, limits.tooLarge);
  }
  constexpr int kOptions =
      HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
  XmlDoc doc;
  if (limits.maxNodes == 0) {
    doc.reset(htmlReadMemory(bytes.data(), size, nullptr, "UTF-8", kOptions));
  } else {
    if (hasCrowdedTag(bytes)) throw Error(kBookTooLarge, limits.tooLarge);
    ParserContext ctxt(htmlNewParserCtxt());
    if (!ctxt) return nullptr;
    NodeBudget budget(ctxt.get(), limits.maxNodes);
    doc.reset(htmlCtxtReadMemory(ctxt.get(), bytes.data(), size, nullptr, "UTF-8", kOptions));
    if (budget.exceeded) throw Error(kBookTooLarge, limits.tooLarge);
  }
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

std::string serialize(xmlDoc* doc, const XmlLimits& limits) {
  // Written straight into the answer: no second copy of a large document.
  struct Sink {
    std::string out;
    std::size_t maxBytes = 0;
    bool exceeded = false;
  } sink{{}, limits.maxBytes, false};
  auto write = [](void* context, const char* data, int length) -> int {
    auto& s = *static_cast<Sink*>(context);
    // Past the cap the rest is dropped, quietly: a failed write would be
    // reported on standard error.
    if (s.exceeded ||
        (s.maxBytes != 0 && s.out.size() + static_cast<std::size_t>(length) > s.maxBytes)) {
      s.exceeded = true;
      std::string().swap(s.out);
      return length;
    }
    s.out.append(data, static_cast<std::size_t>(length));
    return length;
  };
  xmlOutputBuffer* buffer = xmlOutputBufferCreateIO(write, nullptr, &sink, nullptr);
  if (buffer == nullptr) return {};
  xmlSaveFormatFileTo(buffer, doc, "UTF-8", 0);  // closes the buffer
  if (sink.exceeded) throw Error(kBookTooLarge, limits.tooLarge);
  return std::move(sink.out);
}

}  // namespace mirel::books
