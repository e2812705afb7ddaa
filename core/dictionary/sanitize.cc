/*
 * Rewrites untrusted HTML into markup built only from an allow-list, in three stages that must run
 * in order. `boundDepth` copies the text while dropping start tags beyond a nesting limit, so the
 * parser never sees deep trees. Gumbo then parses the result as the content of a `<div>`, and
 * every block it allocates goes through an `Arena` that frees the whole tree at once. `serialise`
 * walks the tree with its own stack, emitting kept elements with filtered attributes and escaped
 * text. The arena must outlive the walk, since the tree lives in its blocks.
 */
#include "core/dictionary/sanitize.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"

namespace mirel::dict {
namespace {

// ASCII letters only; a '<' followed by anything else is copied as plain text.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// --- Bounding the depth before the parser sees the text --------------------
//
// The tree builder checks scopes by walking its stack of open elements, so
// thousands of nested elements cost it quadratic time. A rough tokenizer
// keeps its own stack and leaves out start tags (and their end tags) beyond
// the limit; what it gets wrong only changes markup the parser then rebuilds
// and the allow-list filters, never what is considered safe.

// Elements that never stay open (void) or that close their own kind (optional
// end tags): they do not deepen the tree.
bool deepens(std::string_view name) {
  // Names arrive lowercased from `boundDepth`, so the list is lowercase only.
  return !oneOf(name, {"area",     "base",  "br",     "col",   "embed",    "hr",     "img",
                       "image",    "input", "keygen", "link",  "meta",     "param",  "source",
                       "track",    "wbr",   "p",      "li",    "dt",       "dd",     "option",
                       "optgroup", "rb",    "rt",     "rtc",   "rp",       "tr",     "td",
                       "th",       "thead", "tbody",  "tfoot", "colgroup", "caption"});
}

// Elements whose content is text up to their end tag.
bool rawText(std::string_view name) {
  return oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                      "noframes", "noscript", "plaintext"});
}

// An end tag does not close anything past these.
bool scopeBoundary(std::string_view name) {
  return oneOf(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object",
                      "template", "button"});
}

// The end of the tag starting at `at` (after its '>'), honouring quoted
// attribute values; npos when the text ends first.
std::size_t tagEnd(std::string_view html, std::size_t at) {
  // A quote opens a quoted value only right after '=', possibly with whitespace between. For
  // example, the whole of `<p title="a>b">` is one tag, while a quote inside an unquoted value is
  // an ordinary character.
  std::size_t i = at;
  bool afterEquals = false;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '>') return i + 1;
    if (c == '=') {
      afterEquals = true;
      ++i;
      continue;
    }
    if (afterEquals && (c == '"' || c == '\'')) {
      const auto close = html.find(c, i + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 1;
      afterEquals = false;
      continue;
    }
    // Whitespace keeps `afterEquals` set, so `= "x>"` is still treated as quoted.
    if (!isAsciiWhitespace(c, kHtmlWhitespace)) afterEquals = false;
    ++i;
  }
  return std::string_view::npos;
}

// `open` mirrors the elements the tokenizer believes are open. `left` counts, per name, the start
// tags dropped at the limit, so the same number of matching end tags can be swallowed. For
// example, with a limit of 256 and 266 nested divs, 10 `<div>` are dropped and the first 10
// `</div>` are swallowed, so the output stays balanced.
std::string boundDepth(std::string_view html, std::size_t maxDepth) {
  std::string out;
  out.reserve(html.size());
  std::vector<std::string> open;
  std::map<std::string, std::size_t> left;  // start tags left out, by name
  std::size_t i = 0;
  while (i < html.size()) {
    const auto lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(html.substr(i));
      break;
    }
    out.append(html.substr(i, lt - i));
    // Comments are copied whole, so tags inside them never touch the stack. An unterminated
    // comment runs to the end of the text.
    if (html.substr(lt).starts_with("<!--")) {
      const auto end = html.find("-->", lt + 4);
      const std::size_t stop = end == std::string_view::npos ? html.size() : end + 3;
      out.append(html.substr(lt, stop - lt));
      i = stop;
      continue;
    }
    const bool endTag = lt + 2 < html.size() && html[lt + 1] == '/' && isAlpha(html[lt + 2]);
    const bool startTag = lt + 1 < html.size() && isAlpha(html[lt + 1]);
    if (!endTag && !startTag) {
      out += '<';
      i = lt + 1;
      continue;
    }
    std::size_t n = lt + (endTag ? 2 : 1);
    const std::size_t nameStart = n;
    while (n < html.size() && !isAsciiWhitespace(html[n], kHtmlWhitespace) && html[n] != '/' &&
           html[n] != '>')
      ++n;
    // Lowercasing makes `DIV` and `div` match in both `open` and `left`.
    const std::string name = asciiLower(html.substr(nameStart, n - nameStart));
    const std::size_t end = tagEnd(html, n);
    // When a tag runs off the end of the text, the rest is copied verbatim for the parser to
    // handle.
    if (end == std::string_view::npos) {
      out.append(html.substr(lt));
      break;
    }
    const std::string_view token = html.substr(lt, end - lt);
    i = end;
    if (endTag) {
      // One swallowed end tag for each start tag left out under this name.
      if (auto it = left.find(name); it != left.end() && it->second > 0) {
        --it->second;
        continue;
      }
      // Searches from the top for the name, stopping at a scope boundary. Everything above the
      // match is popped too. A `</div>` inside a table therefore leaves the outer div counted as
      // open, which is what the parser does.
      for (std::size_t k = open.size(); k-- > 0;) {
        if (open[k] == name) {
          open.resize(k);
          break;
        }
        if (scopeBoundary(open[k])) break;
      }
      out.append(token);
      continue;
    }
    // Raw-text content is copied without tokenizing, so '<' inside a script or textarea is never
    // counted as a tag. `plaintext` never ends, so the rest of the text is copied.
    if (rawText(name)) {
      out.append(token);
      if (name == "plaintext") {
        out.append(html.substr(i));
        break;
      }
      // The content runs to the first "</name" in any case.
      std::size_t close = i;
      while (true) {
        close = html.find("</", close);
        if (close == std::string_view::npos ||
            asciiLower(html.substr(close + 2, name.size())) == name) {
          break;
        }
        close += 2;
      }
      const std::size_t stop = close == std::string_view::npos ? html.size() : close;
      out.append(html.substr(i, stop - i));
      i = stop;
      continue;
    }
    // Void and self-closing kinds pass through without touching the stack.
    if (!deepens(name)) {
      out.append(token);
      continue;
    }
    // At the limit the start tag is dropped but its text still follows, because only the tag token
    // is skipped.
    if (open.size() >= maxDepth) {
      ++left[name];
      continue;
    }
    open.push_back(name);
    out.append(token);
  }
  return out;
}

// --- The parser's memory -----------------------------------------------------
//
// The parser frees its tree recursively, one call per level. Every block it
// allocates is kept on a list instead, and the whole list is released at
// once, so the tree is never walked to free it.

struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
};

// A circular doubly linked list of blocks with `head` as a sentinel; an empty list has `head`
// pointing to itself. The destructor frees whatever the parser did not free itself.
struct Arena {
  BlockHeader head{&head, &head};

  ~Arena() {
    for (BlockHeader* b = head.next; b != &head;) {
      BlockHeader* next = b->next;
      std::free(b);
      b = next;
    }
  }
};

// Each block is a `BlockHeader` followed by `size` bytes, and the caller gets the bytes after the
// header. `alignas(std::max_align_t)` on the header keeps that pointer suitably aligned.
void* arenaAllocate(void* userdata, std::size_t size) {
  auto* arena = static_cast<Arena*>(userdata);
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!block) std::abort();  // the parser cannot be told; it would crash on null anyway
  block->prev = &arena->head;
  block->next = arena->head.next;
  arena->head.next->prev = block;
  arena->head.next = block;
  return block + 1;
}

// Frees made by the parser while it works unlink just that block, so the destructor never sees it
// again.
void arenaFree(void*, void* ptr) {
  if (!ptr) return;
  BlockHeader* block = static_cast<BlockHeader*>(ptr) - 1;
  block->prev->next = block->next;
  block->next->prev = block->prev;
  std::free(block);
}

// --- The allow-list ----------------------------------------------------------

enum class Keep { kElement, kContent, kNothing };

// `kElement` keeps the tag, filters its attributes and walks its children. `kContent` drops the
// tag but walks its children. `kNothing` drops the whole subtree. Anything outside the HTML
// namespace (SVG, MathML content) is dropped with its subtree.
Keep policyFor(const GumboNode& node) {
  const GumboElement& e = node.v.element;
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return Keep::kNothing;
  switch (e.tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BDI:
    case GUMBO_TAG_BDO:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_WBR:
      return Keep::kElement;
    // Code, styles, embedded documents and media, form controls, the head.
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
      return Keep::kNothing;
    default:
      return Keep::kContent;  // unknown and merely structural elements
  }
}

// `data-` names need a non-empty suffix of lowercase letters, digits, '-', '_' or '.', so a bare
// `data-` is refused. `href` and `src` are absent here: they survive only through the `a` and
// `img` branches of `appendStartTag`. Event handlers and `target`/`rel` are absent too.
bool allowedAttribute(std::string_view name) {
  if (name.starts_with("data-")) {
    return name.size() > 5 && std::all_of(name.begin() + 5, name.end(), [](char c) {
             return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                    c == '.';
           });
  }
  return oneOf(name, {"class",  "title",  "lang",        "dir",         "style",   "align",
                      "valign", "width",  "height",      "bgcolor",     "color",   "face",
                      "size",   "border", "cellpadding", "cellspacing", "colspan", "rowspan",
                      "span",   "start",  "reversed",    "type",        "value",   "headers",
                      "scope",  "nowrap", "datetime",    "open",        "alt"});
}

bool safeHref(const std::string& url) {
  if (url.starts_with("#")) return true;
  const auto colon = url.find(':');
  if (colon == std::string::npos || url.find_first_of("/?#") < colon) return false;  // relative
  const std::string scheme = asciiLower(url.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Only the first 32 characters are inspected. The type must be followed by ';' or ',', so
// `data:image/pngx` fails.
bool inlinedImage(const std::string& url) {
  const std::string l = asciiLower(url.substr(0, 32));
  for (std::string_view type : {"png", "jpeg", "gif", "webp"}) {
    const std::string prefix = "data:image/" + std::string(type);
    if (l.starts_with(prefix) && l.size() > prefix.size() &&
        (l[prefix.size()] == ';' || l[prefix.size()] == ',')) {
      return true;
    }
  }
  return false;
}

// Plain substring checks on the lowercased text. Refusing every backslash stops CSS escapes from
// spelling a blocked word, and "binding" also catches `-moz-binding`.
bool safeStyle(std::string_view style) {
  const std::string l = asciiLower(style);
  if (l.find('\\') != std::string::npos) return false;
  for (std::string_view bad : {"url(", "image-set", "image(", "cross-fade", "element(",
                               "expression", "@import", "javascript:", "behavior", "binding"}) {
    if (l.find(bad) != std::string::npos) return false;
  }
  return true;
}

// Values are always double-quoted and escaped in attribute mode.
void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendHtmlEscaped(out, value, true);
  out += '"';
}

// The start tag of a kept element; false when the element itself must go
// (an image without an inlined source).
bool appendStartTag(std::string& out, const GumboElement& e, const char* name) {
  // Namespaced attributes (such as `xlink:href`) are skipped. Attributes are collected first,
  // because an `img` may still be refused after all of them are seen. `target` and `rel` are never
  // copied from the input, so the pair added for outside links cannot be duplicated.
  // Cross-references, marked by `data-entry`, get no `target`.
  std::string attrs;
  bool hasHref = false;
  bool crossReference = false;
  bool hasSrc = false;
  for (unsigned k = 0; k < e.attributes.length; ++k) {
    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[k]);
    if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
    const std::string_view attr = a->name;
    const std::string_view value = a->value;
    if (e.tag == GUMBO_TAG_A && attr == "href") {
      const std::string url = urlAsParsed(value);
      if (!safeHref(url)) continue;
      hasHref = true;
      appendAttribute(attrs, attr, url);
    } else if (e.tag == GUMBO_TAG_IMG && attr == "src") {
      const std::string url = urlAsParsed(value);
      if (!inlinedImage(url)) continue;
      hasSrc = true;
      appendAttribute(attrs, attr, url);
    } else if (allowedAttribute(attr)) {
      if (attr == "style" && !safeStyle(value)) continue;
      if (attr == "data-entry") crossReference = true;
      appendAttribute(attrs, attr, value);
    }
  }
  if (e.tag == GUMBO_TAG_IMG && !hasSrc) return false;
  if (hasHref && !crossReference) {
    appendAttribute(attrs, "target", "_blank");
    appendAttribute(attrs, "rel", "noopener noreferrer");
  }
  out += '<';
  out += name;
  out += attrs;
  out += '>';
  return true;
}

// The kept elements that never have children: they get no end tag and no frame.
bool isVoid(GumboTag tag) {
  return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG ||
         tag == GUMBO_TAG_WBR || tag == GUMBO_TAG_COL;
}

struct Frame {
  const GumboNode* node;
  unsigned next = 0;            // the child to visit next
  const char* close = nullptr;  // the end tag to write when done, if any
};

// An explicit stack replaces recursion. The root frame has no `close`, so the fragment's wrapping
// element is never written; `kContent` frames likewise emit only their children.
std::string serialise(const GumboNode* root) {
  std::string out;
  std::vector<Frame> stack{{root}};
  while (!stack.empty()) {
    // `top` is not used after a push in the same pass, since `push_back` may move the frames.
    Frame& top = stack.back();
    const GumboVector& children = top.node->v.element.children;
    if (top.next >= children.length) {
      if (top.close) {
        out += "</";
        out += top.close;
        out += '>';
      }
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
        // Text is escaped in text mode, so markup characters inside it cannot form tags.
        appendHtmlEscaped(out, child->v.text.text, false);
        break;
      case GUMBO_NODE_ELEMENT: {
        const Keep keep = policyFor(*child);
        if (keep == Keep::kNothing) break;
        if (keep == Keep::kContent) {
          stack.push_back({child});
          break;
        }
        const GumboElement& e = child->v.element;
        const char* name = gumbo_normalized_tagname(e.tag);
        // A refused `img` writes nothing and, being void, has no children to skip.
        if (!appendStartTag(out, e, name)) break;
        if (!isVoid(e.tag)) stack.push_back({child, 0, name});
        break;
      }
      default:
        break;  // comments, CDATA (foreign content only), templates, documents
    }
  }
  return out;
}

}  // namespace

// `arena` is declared before the parse and is destroyed only after `serialise` has returned its
// string. With `max_errors` at 0, no parse errors are recorded. The fragment context makes the
// parser treat the text as the content of a `<div>`. A null output yields an empty string.
std::string sanitizeMdxHtml(std::string_view html) {
  const std::string bounded = boundDepth(html, kSanitizeMaxDepth);
  Arena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = arenaAllocate;
  options.deallocator = arenaFree;
  options.userdata = &arena;
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  GumboOutput* output = gumbo_parse_with_options(&options, bounded.data(), bounded.size());
  if (!output) return {};
  return serialise(output->root);
  // The arena frees the tree; gumbo_destroy_output would recurse through it.
}

}  // namespace mirel::dict
