// EPUB CFIs over a parsed section document.
//
// The location node filter: an element with `data-mirel-rt` or
// `data-mirel-ww-rt` is invisible with its content; an element with
// `data-mirel-ruby` or `data-mirel-ww` is passed through (its children count
// as children of its parent); comments and processing instructions are
// invisible. So a CFI does not change when reading aids are added or removed.
//
// Steps: element children get even indices 2, 4, …; each run of text and
// CDATA nodes between them is one odd-indexed chunk, and an offset counts
// UTF-16 code units over the whole chunk. An element with an id gets "[id]".
// Paths start below the root element ("/4" is the body of an XHTML page).
// Ranges are written "epubcfi(<section>!<parent>,<start>,<end>)", the parent
// being the longest shared prefix that leaves a step on each side.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/text.h"

namespace mirel::books {

// A position: a text or CDATA node and a UTF-16 offset into it; or an
// element and 0 (its start).
struct DomPoint {
  const xmlNode* node = nullptr;
  std::size_t offset = 0;
};

struct DomRange {
  DomPoint start;
  DomPoint end;
};

// Whether the filter hides the node (with its content).
bool cfiIgnored(const xmlNode* node);
// Whether the filter passes through the element (its children count as its parent's).
bool cfiPassedThrough(const xmlNode* node);

// "epubcfi(/6/4!/4/2/1:0,/1:5)" for a range in `doc`; `sectionCfi` is the
// section's step ("/6/4"). Nothing when a point is not inside the root element.
std::optional<std::string> cfiFromRange(const xmlDoc* doc, std::string_view sectionCfi,
                                        const DomRange& range);
// "epubcfi(/6/4!/4/2/1:3)" for one point.
std::optional<std::string> cfiFromPoint(const xmlDoc* doc, std::string_view sectionCfi,
                                        const DomPoint& point);

struct ParsedCfi {
  std::string section;  // "/6/4" (the part before "!"); may be the whole CFI
  std::string parent;   // the in-document path of a range's parent, or the point's path
  std::string start;    // range start (relative to parent), empty for a point
  std::string end;      // range end
  bool isRange = false;
};
std::optional<ParsedCfi> parseCfi(std::string_view cfi);

// The spine index of "/6/N…" ((N / 2) − 1), or nothing.
std::optional<std::size_t> cfiSectionIndex(std::string_view cfi);

// Resolves the in-document part of a CFI (a point gives an empty range).
// Id assertions are not needed; nothing when a step does not exist.
std::optional<DomRange> resolveCfi(const xmlDoc* doc, std::string_view cfi);

// The visible text (filter applied) between the two points, as UTF-8.
std::string rangeText(const xmlDoc* doc, const DomRange& range);

// UTF-8 ↔ UTF-16 (offsets between tiers are UTF-16 units).
using lang::toUtf16;
using lang::toUtf8;

// Every visible text node under `root`, in document order, with the filter.
std::vector<const xmlNode*> visibleTextNodes(const xmlNode* root);

}  // namespace mirel::books
