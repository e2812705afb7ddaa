/*
 * Converts between positions in a parsed XHTML section and EPUB CFI strings, in both directions,
 * counting text offsets in UTF-16 units. Elements marked by cfiIgnored are left out entirely, and
 * elements marked by cfiPassedThrough are flattened into their parent. The CFI path therefore
 * matches the document without the markup those attributes tag. stepsTo and walk are inverses over
 * this filtered child list: the first builds the even and odd steps from a node up to the root,
 * the second follows parsed steps down from the root. parseCfi and parseSteps split the
 * "epubcfi(section!path)" text, and rangeText extracts the visible text between two resolved
 * points.
 */
#include "core/books/cfi.h"

#include <charconv>
#include <functional>

#include "core/books/xml.h"

namespace mirel::books {
namespace {

// Bounds recursion; content nested more deeply is silently left out of child lists and traversals.
constexpr int kMaxDepth = 512;

// CDATA sections count as text, so they take part in offsets and chunk numbering.
bool isText(const xmlNode* node) {
  return node != nullptr && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE);
}

// Appends visible children in document order. Ignored elements are dropped together with their
// content, and the children of pass-through elements are spliced in as if they belonged to
// `parent`.
void collectChildren(const xmlNode* parent, std::vector<const xmlNode*>& out, int depth) {
  if (depth > kMaxDepth) return;
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      if (cfiIgnored(child)) continue;
      if (cfiPassedThrough(child)) {
        collectChildren(child, out, depth + 1);
      } else {
        out.push_back(child);
      }
    } else if (isText(child)) {
      out.push_back(child);
    }
  }
}

std::vector<const xmlNode*> effectiveChildren(const xmlNode* parent) {
  std::vector<const xmlNode*> out;
  collectChildren(parent, out, 0);
  return out;
}

// Null when the node is hidden by the filter.
const xmlNode* effectiveParent(const xmlNode* node) {
  const xmlNode* parent = node->parent;
  while (parent != nullptr && parent->type == XML_ELEMENT_NODE && cfiPassedThrough(parent)) {
    parent = parent->parent;
  }
  return parent;
}

// The first loop stops at once for a text node, because it is not an element; the second loop then
// checks its element ancestors.
bool hiddenByFilter(const xmlNode* node) {
  for (const xmlNode* n = node; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
    if (cfiIgnored(n)) return true;
  }
  for (const xmlNode* n = node->parent; n != nullptr && n->type == XML_ELEMENT_NODE;
       n = n->parent) {
    if (cfiIgnored(n)) return true;
  }
  return false;
}

// Skips UTF-8 continuation bytes and counts each lead byte once. Four-byte sequences start at 0xF0
// or above and count twice, since they need a surrogate pair. For example, "a" followed by one
// four-byte character gives 3.
std::size_t utf16Length(const xmlNode* text) {
  if (text->content == nullptr) return 0;
  std::size_t n = 0;
  for (const xmlChar* p = text->content; *p != 0; ++p) {
    unsigned char c = *p;
    if ((c & 0xC0) == 0x80) continue;
    n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

// Puts "^" before each CFI special character, so an id "a,b" becomes "a^,b" and does not split a
// range.
std::string escapeAssertion(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '^' || c == '[' || c == ']' || c == '(' || c == ')' || c == ',' || c == ';' ||
        c == '=') {
      out.push_back('^');
    }
    out.push_back(c);
  }
  return out;
}

// One CFI step: even indexes address elements, odd indexes address the text chunk between
// elements.
struct Step {
  std::size_t index = 0;
  std::string assertion;  // "[id]" or ""
  std::optional<std::size_t> offset;
  std::string text() const {
    std::string out = "/" + std::to_string(index) + assertion;
    if (offset) out += ":" + std::to_string(*offset);
    return out;
  }
};

// Climbs from the point's node to the root, building one step per level. Siblings are counted in
// the filtered list, and the climb skips pass-through parents. It fails when the node is hidden or
// cannot be found under its effective parent. For <p>ab<b/>cd</p>, <b> is "/2" and "cd" at offset
// 1 is "/3:1".
std::optional<std::vector<Step>> stepsTo(const xmlDoc* doc, const DomPoint& point) {
  const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  if (root == nullptr || point.node == nullptr || hiddenByFilter(point.node)) return std::nullopt;
  std::vector<Step> steps;
  const xmlNode* current = point.node;
  // Only the innermost step carries a character offset; the steps for enclosing elements never do.
  bool terminal = true;
  while (current != root) {
    const xmlNode* parent = effectiveParent(current);
    if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return std::nullopt;
    std::size_t elementsBefore = 0;
    std::size_t chunkOffset = 0;
    bool found = false;
    for (const xmlNode* child : effectiveChildren(parent)) {
      if (child == current) {
        found = true;
        break;
      }
      if (child->type == XML_ELEMENT_NODE) {
        ++elementsBefore;
        chunkOffset = 0;
      } else {
        // Text nodes of the same chunk before the target add their length, so the offset counts
        // from the start of the chunk rather than from the start of the node.
        chunkOffset += utf16Length(child);
      }
    }
    if (!found) return std::nullopt;
    Step step;
    if (current->type == XML_ELEMENT_NODE) {
      // The k-th preceding element gives index (k + 1) * 2; an element's id is added as an escaped
      // assertion.
      step.index = (elementsBefore + 1) * 2;
      std::string id = attribute(current, "id");
      if (!id.empty()) step.assertion = "[" + escapeAssertion(id) + "]";
    } else {
      // Text after k elements lies in chunk 2k + 1, for example "/1" before any element and "/3"
      // after the first.
      step.index = elementsBefore * 2 + 1;
      if (terminal) step.offset = chunkOffset + point.offset;
    }
    // Steps are found from the inside out, so each one is put at the front to keep root-first
    // order.
    steps.insert(steps.begin(), std::move(step));
    terminal = false;
    current = parent;
  }
  return steps;
}

std::string join(const std::vector<Step>& steps, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += steps[i].text();
  return out;
}

// Reads "/N[assertion]" steps with an optional terminal ":offset".
std::optional<std::vector<Step>> parseSteps(std::string_view path) {
  std::vector<Step> steps;
  std::size_t i = 0;
  auto skipAssertion = [&]() -> std::optional<std::string> {
    if (i >= path.size() || path[i] != '[') return std::string();
    std::string value;
    ++i;
    while (i < path.size() && path[i] != ']') {
      if (path[i] == '^' && i + 1 < path.size()) ++i;
      value.push_back(path[i]);
      ++i;
    }
    if (i >= path.size()) return std::nullopt;
    ++i;
    return value;
  };
  // Parses decimal digits at `i` and advances past them; fails when there is no digit.
  auto number = [&]() -> std::optional<std::size_t> {
    std::size_t value = 0;
    auto [ptr, ec] = std::from_chars(path.data() + i, path.data() + path.size(), value);
    if (ec != std::errc() || ptr == path.data() + i) return std::nullopt;
    i = static_cast<std::size_t>(ptr - path.data());
    return value;
  };
  while (i < path.size()) {
    if (path[i] != '/') return std::nullopt;
    ++i;
    auto index = number();
    if (!index) return std::nullopt;
    Step step;
    step.index = *index;
    auto assertion = skipAssertion();
    if (!assertion) return std::nullopt;
    // The assertion value is stored with its "^" escapes removed.
    if (!assertion->empty()) step.assertion = "[" + *assertion + "]";
    // An offset ends the path: after it only an assertion and spatial or temporal parts may
    // follow, and any further "/" step fails.
    if (i < path.size() && path[i] == ':') {
      ++i;
      step.offset = number();
      if (!step.offset) return std::nullopt;
      if (!skipAssertion()) return std::nullopt;
      // Spatial or temporal parts ("~", "@") are not used for text.
      while (i < path.size() && path[i] != '/') ++i;
      if (i < path.size()) return std::nullopt;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// Follows root-first steps over the filtered children. An even index N picks the (N / 2)-th
// element, and an odd index must be the last step, picking a text chunk. With no steps the root
// itself is returned at offset 0.
std::optional<DomPoint> walk(const xmlDoc* doc, const std::vector<Step>& steps) {
  const xmlNode* current = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  if (current == nullptr) return std::nullopt;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const Step& step = steps[s];
    std::vector<const xmlNode*> children = effectiveChildren(current);
    if (step.index % 2 == 0) {
      std::size_t wanted = step.index / 2;
      std::size_t seen = 0;
      const xmlNode* next = nullptr;
      for (const xmlNode* child : children) {
        if (child->type == XML_ELEMENT_NODE && ++seen == wanted) {
          next = child;
          break;
        }
      }
      if (next == nullptr) return std::nullopt;
      current = next;
      continue;
    }
    if (s + 1 != steps.size()) return std::nullopt;
    // Chunk (index - 1) / 2 is the run of text after that many elements; its text nodes are
    // collected, and the element ending the run is kept.
    std::size_t chunk = (step.index - 1) / 2;
    std::size_t elements = 0;
    std::vector<const xmlNode*> texts;
    const xmlNode* following = nullptr;
    for (const xmlNode* child : children) {
      if (child->type == XML_ELEMENT_NODE) {
        if (elements == chunk) {
          following = child;
          break;
        }
        ++elements;
      } else if (elements == chunk) {
        texts.push_back(child);
      }
    }
    std::size_t offset = step.offset.value_or(0);
    std::size_t base = 0;
    for (const xmlNode* text : texts) {
      std::size_t length = utf16Length(text);
      // A boundary offset goes to the earlier node. For texts "cd" and "ef", offset 2 gives the
      // end of "cd" and offset 3 gives offset 1 in "ef".
      if (offset <= base + length) return DomPoint{text, offset - base};
      base += length;
    }
    // An offset beyond the chunk's total length is clamped to the end of its last text node.
    if (!texts.empty()) return DomPoint{texts.back(), utf16Length(texts.back())};
    // A chunk without text accepts only offset 0.
    if (offset != 0) return std::nullopt;
    // An empty chunk: the position before the following element's content.
    return DomPoint{following != nullptr ? following : current, 0};
  }
  return DomPoint{current, 0};
}

// Calls `visit` for every visible text node in document order, and `enter`
// for every visible element before its content.
void traverse(const xmlNode* node, const std::function<void(const xmlNode*)>& visit,
              const std::function<void(const xmlNode*)>& enter, int depth) {
  if (depth > kMaxDepth) return;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      if (cfiIgnored(child)) continue;
      enter(child);
      traverse(child, visit, enter, depth + 1);
    } else if (isText(child)) {
      visit(child);
    }
  }
}

}  // namespace

// Elements carrying either data-mirel rt attribute are treated as absent, together with their
// content.
bool cfiIgnored(const xmlNode* node) {
  return hasAttribute(node, "data-mirel-rt") || hasAttribute(node, "data-mirel-ww-rt");
}

// Elements carrying the data-mirel ruby or ww attribute are not counted as steps; their children
// count as children of the enclosing element.
bool cfiPassedThrough(const xmlNode* node) {
  return hasAttribute(node, "data-mirel-ruby") || hasAttribute(node, "data-mirel-ww");
}

// Gives "epubcfi(section!path)", or nothing when the point cannot be reached in the filtered tree.
std::optional<std::string> cfiFromPoint(const xmlDoc* doc, std::string_view sectionCfi,
                                        const DomPoint& point) {
  auto steps = stepsTo(doc, point);
  if (!steps) return std::nullopt;
  return "epubcfi(" + std::string(sectionCfi) + "!" + join(*steps, 0, steps->size()) + ")";
}

std::optional<std::string> cfiFromRange(const xmlDoc* doc, std::string_view sectionCfi,
                                        const DomRange& range) {
  auto start = stepsTo(doc, range.start);
  auto end = stepsTo(doc, range.end);
  // Both ends must resolve to at least one step.
  if (!start || !end || start->empty() || end->empty()) return std::nullopt;
  std::size_t shared = 0;
  // The shared parent stops one step short of the shorter path, so each end keeps at least one
  // step. Steps carrying an offset are never shared. Only indexes are compared, so differing
  // assertions at the same index still merge.
  std::size_t limit = std::min(start->size(), end->size()) - 1;
  while (shared < limit && (*start)[shared].index == (*end)[shared].index &&
         !(*start)[shared].offset && !(*end)[shared].offset) {
    ++shared;
  }
  // For start /4/2/1:3 and end /4/2/3:5 the parent is "/4/2", giving "epubcfi(S!/4/2,/1:3,/3:5)".
  return "epubcfi(" + std::string(sectionCfi) + "!" + join(*start, 0, shared) + "," +
         join(*start, shared, start->size()) + "," + join(*end, shared, end->size()) + ")";
}

std::optional<ParsedCfi> parseCfi(std::string_view cfi) {
  if (cfi.starts_with("epubcfi(")) {
    if (!cfi.ends_with(")")) return std::nullopt;
    // Drops the 8-character "epubcfi(" prefix and the closing parenthesis; a bare path without the
    // wrapper is also accepted.
    cfi = cfi.substr(8, cfi.size() - 9);
  }
  ParsedCfi parsed;
  std::size_t bang = cfi.find('!');
  std::string_view inner;
  // Without "!" the whole string is the section part and no in-document path is set.
  if (bang == std::string_view::npos) {
    parsed.section = std::string(cfi);
    return parsed;
  }
  parsed.section = std::string(cfi.substr(0, bang));
  inner = cfi.substr(bang + 1);
  // Commas inside assertions are escaped with "^".
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '^' && i + 1 < inner.size()) {
      parts.back() += inner.substr(i, 2);
      ++i;
    } else if (inner[i] == ',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(inner[i]);
    }
  }
  if (parts.size() == 1) {
    parsed.parent = parts[0];
  } else if (parts.size() == 3) {
    parsed.parent = parts[0];
    parsed.start = parts[1];
    parsed.end = parts[2];
    parsed.isRange = true;
  } else {
    return std::nullopt;
  }
  return parsed;
}

// The section path must start with "/6" and continue with an even step N of at least 2, which maps
// to spine index N / 2 - 1. For example, "/6/6" gives 2.
std::optional<std::size_t> cfiSectionIndex(std::string_view cfi) {
  auto parsed = parseCfi(cfi);
  if (!parsed) return std::nullopt;
  auto steps = parseSteps(parsed->section);
  if (!steps || steps->size() < 2 || (*steps)[0].index != 6) return std::nullopt;
  std::size_t n = (*steps)[1].index;
  if (n < 2 || n % 2 != 0) return std::nullopt;
  return n / 2 - 1;
}

std::optional<DomRange> resolveCfi(const xmlDoc* doc, std::string_view cfi) {
  auto parsed = parseCfi(cfi);
  if (!parsed) return std::nullopt;
  if (!parsed->isRange) {
    auto steps = parseSteps(parsed->parent);
    if (!steps) return std::nullopt;
    auto point = walk(doc, *steps);
    if (!point) return std::nullopt;
    return DomRange{*point, *point};
  }
  // Each end is resolved from the shared parent joined with its own steps.
  auto startSteps = parseSteps(parsed->parent + parsed->start);
  auto endSteps = parseSteps(parsed->parent + parsed->end);
  if (!startSteps || !endSteps) return std::nullopt;
  auto start = walk(doc, *startSteps);
  auto end = walk(doc, *endSteps);
  if (!start || !end) return std::nullopt;
  return DomRange{*start, *end};
}

// Lists visible text nodes in document order, including those inside pass-through elements and
// excluding those under ignored elements.
std::vector<const xmlNode*> visibleTextNodes(const xmlNode* root) {
  std::vector<const xmlNode*> out;
  if (root == nullptr) return out;
  traverse(
      root, [&](const xmlNode* text) { out.push_back(text); }, [](const xmlNode*) {}, 0);
  return out;
}

// Concatenates all visible text as UTF-16 and maps each end to an offset in it. A text point maps
// to its node's start plus its offset, and an element point maps to the position just before the
// element's content. Reversed, unresolved or out-of-range ends give an empty string.
std::string rangeText(const xmlDoc* doc, const DomRange& range) {
  const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  if (root == nullptr) return {};
  std::u16string all;
  std::optional<std::size_t> start;
  std::optional<std::size_t> end;
  auto locate = [&](const xmlNode* node, const DomPoint& point, std::optional<std::size_t>& out,
                    std::size_t base) {
    // Only the first match is kept, so the same point seen again later does not move the offset.
    if (!out && point.node == node) out = base + point.offset;
  };
  traverse(
      root,
      [&](const xmlNode* text) {
        std::size_t base = all.size();
        locate(text, range.start, start, base);
        locate(text, range.end, end, base);
        // Converted to UTF-16 so that offsets match those counted by utf16Length; a null content
        // adds nothing.
        all += toUtf16(
            reinterpret_cast<const char*>(text->content != nullptr ? text->content : BAD_CAST ""));
      },
      [&](const xmlNode* element) {
        locate(element, range.start, start, all.size());
        locate(element, range.end, end, all.size());
      },
      0);
  if (!start || !end || *start > *end || *end > all.size()) return {};
  return toUtf8(std::u16string_view(all).substr(*start, *end - *start));
}

}  // namespace mirel::books
