// What a book page may load, and the header that holds it to that.
//
// A book's pages are shown from the book route (section_server.h) and must
// reach nothing but the files of the same book: not the application's other
// routes ("/__mirel/…"), not another book, and not the network, which would
// tell a stranger what is being read. The canonical section document
// (section_document.h) and the served stylesheets rewrite every reference
// through `cleanReference`:
//
// - in-book references (relative, or "/" for the book's root) become
//   `routeBase` + percent-encoded path (+ fragment); one that climbs above
//   the book's root, or names the application's routes, is dropped;
// - "#fragment" and "" stay as written;
// - links the reader follows (a, area) keep http, https, mailto and tel
//   targets; every other scheme goes;
// - things a page loads by itself never leave the book: external sources are
//   dropped, except images (http, https, "//") when the user allows remote
//   images; inlined "data:" sources stay for images, fonts and backgrounds,
//   never for frames, stylesheets, objects or media;
// - "javascript:" and "vbscript:" survive only where scripts are allowed.
//
// `bookContentPolicy` is the Content-Security-Policy every answer of the book
// route carries: everything from the page's own origin only, no scripts
// (unless allowed for the book), no plugins, no network connections, no form
// submissions, inline styles (books use style attributes) and "data:" fonts
// and images, and remote images only when allowed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirel::books {

enum class LoadKind {
  kNavigation,  // a link the reader follows
  kImage,       // an image, background, poster, or a stylesheet's font or image
  kResource,    // anything else a page loads by itself: frames, stylesheets, objects, media
};

struct ReferenceContext {
  std::string_view basePath;   // the document or stylesheet in the book that holds the reference
  std::string_view routeBase;  // "/__mirel/book/<hash>/"
  bool allowScripts = false;
  bool allowRemoteImages = false;
};

// The reference as the served page may hold it, or nothing when it must go.
std::optional<std::string> cleanReference(std::string_view raw, LoadKind kind,
                                          const ReferenceContext& context);

// A srcset (or imagesrcset) with every candidate's URL cleaned as an image;
// candidates whose URL must go are left out, and nothing is left when none
// remains.
std::optional<std::string> cleanSrcset(std::string_view srcset, const ReferenceContext& context);

// A stylesheet, a <style> element's text or a style attribute with every
// URL in it cleaned: url(…), the strings of @import and of image-set(),
// image() and src(). A url() that must go becomes `none`, a string
// "about:invalid"; CSS escapes are read the way the browser reads them, so a
// URL cannot hide behind them. Everything else is copied unchanged.
std::string cleanStylesheet(std::string_view css, const ReferenceContext& context);

std::string bookContentPolicy(bool allowScripts, bool allowRemoteImages);

}  // namespace mirel::books
