// Canonical section documents: what the reader engine loads and what the
// headless book reads, so that both see the same tree (and the same CFIs).
//
// A section's bytes are parsed as XML (or, failing that, leniently as HTML)
// and written back as UTF-8 XHTML with:
// - no DTD; HTML named entities (&nbsp;) replaced by their characters;
// - unless scripts are allowed: no <script>, no on* attributes, no
//   "javascript:" URLs, no <meta http-equiv="refresh">;
// - no SVG animation that sets a link (href, xlink:href, src) or an event
//   handler, or whose values carry "javascript:";
// - no <base>, xml:base, srcdoc, ping, manifest, and no xml-stylesheet
//   instruction;
// - every URL in src, href, xlink:href, poster, background, data, action,
//   formaction and each srcset candidate, and every url() in style
//   attributes, <style> elements and SVG presentation attributes, cleaned by
//   page_policy.h: references inside the book rewritten to `routeBase` +
//   percent-encoded path (+ fragment), references that leave the book's
//   route dropped (external images only stay when remote images are
//   allowed), links the reader follows to http, https, mailto and tel kept.
//
// Remote images only change attributes, never the tree, so a page's CFIs do
// not depend on that setting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/books/xml.h"

namespace mirel::books {

inline constexpr const char* kXhtmlNamespace = "http://www.w3.org/1999/xhtml";

// Caps on one section, far above any real book and always reached by a
// bomb. Reading systems have long asked for section files of a few hundred
// kilobytes, and a whole book in one file is a few megabytes and a few
// hundred thousand nodes. Markup costs some fifty times its size once
// parsed, so the node cap is what keeps a parse small: at the cap the tree
// takes about 100 MB. The canonical form may outgrow its source (escaped
// characters, rewritten URLs), by at most `kMaxCanonicalSectionBytes`.
// Past a cap: Error(kBookTooLarge, kSectionTooLarge).
inline constexpr std::size_t kMaxSectionBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxCanonicalSectionBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxSectionNodes = 500000;
inline constexpr const char* kSectionTooLarge = "The section is too large";

// The caps for parsing a section's source (kMaxSectionBytes) and its
// canonical form (kMaxCanonicalSectionBytes).
XmlLimits sectionLimits();
XmlLimits canonicalSectionLimits();

struct SectionDocumentOptions {
  std::string routeBase;  // "/__mirel/book/<hash>/"
  bool allowScripts = false;
  bool allowRemoteImages = false;
};

// Null when the bytes cannot be parsed at all; Error(kBookTooLarge) past the
// caps above.
XmlDoc canonicalSectionTree(std::string_view bytes, std::string_view path,
                            const SectionDocumentOptions& options);

// The serialised canonical document; empty when it cannot be parsed.
std::string canonicalSectionDocument(std::string_view bytes, std::string_view path,
                                     const SectionDocumentOptions& options);

// An SVG file of the book cleaned by the same rules (parsed as XML only:
// a browser shows nothing else as SVG); empty when it cannot be parsed.
std::string cleanSvgDocument(std::string_view bytes, std::string_view path,
                             const SectionDocumentOptions& options);

}  // namespace mirel::books
