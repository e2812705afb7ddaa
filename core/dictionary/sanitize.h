// Making dictionary HTML (MDict records, StarDict "h" entries) safe to show
// inside the application before it leaves the core.
//
// The text is parsed as an HTML fragment in a <div> (the way the page will
// insert it) and rebuilt from an allow-list: known presentational elements
// and attributes survive, everything else is dropped. Elements that carry
// code or load things (script, style, iframe, object, svg, media, forms'
// controls, ...) go with their content; other unknown elements are replaced
// by their content. Event handlers never survive; links keep only http,
// https, mailto and in-page "#" targets (cross-references are href="#" with
// data-entry); images keep only inlined data:image/png|jpeg|gif|webp sources
// and are dropped otherwise; a style attribute that could load anything
// (url(, image-set, image(, cross-fade, element(, expression, @import,
// javascript:, behavior, -moz-binding, or any backslash escape) is dropped.
// Links that leave the entry get target="_blank" rel="noopener noreferrer".
//
// Deep nesting is bounded before parsing (beyond kSanitizeMaxDepth open
// elements further start tags are left out, their text kept), and neither
// the walk nor the parser's clean-up recurses per level, so hostile depth
// cannot exhaust the stack or take quadratic time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirel::dict {

inline constexpr std::size_t kSanitizeMaxDepth = 256;

std::string sanitizeMdxHtml(std::string_view html);

}  // namespace mirel::dict
