/*
 * Table-driven checks of the page policy. Each case passes one raw reference, srcset or stylesheet
 * through the cleaning function with one of three contexts and compares the whole result, so any
 * change in rewriting, percent-encoding or quoting shows up as a mismatch. The three contexts
 * share one base document and route and differ only in the scripts and remote-image flags. The
 * last test pins the exact Content-Security-Policy text for both script-free cases and spot-checks
 * the scripted one.
 */
#include "core/books/page_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirel::books {
namespace {

// The base document sits in OEBPS/text/, so relative references resolve from that folder.
// "../images/a b.png" climbs to OEBPS/ and becomes the route plus "OEBPS/images/a%20b.png". Three
// "../" steps already climb above the book's root, so that reference is dropped.
const ReferenceContext kPage{"OEBPS/text/c.xhtml", "/__mirel/book/h/", false, false};
// This is the same page with remote images allowed. Only image loads gain from it: the https frame
// case is still dropped under this context.
const ReferenceContext kRemote{"OEBPS/text/c.xhtml", "/__mirel/book/h/", false, true};
// This is the same page with scripts allowed, the one context under which a "javascript:"
// reference survives. It is trimmed of its leading space but keeps its case.
const ReferenceContext kScripts{"OEBPS/text/c.xhtml", "/__mirel/book/h/", true, false};

TEST(PagePolicy, References) {
  struct Case {
    std::string raw;
    LoadKind kind;
    // A pointer lets each case name one of the shared contexts without copying it.
    const ReferenceContext* context;
    // std::nullopt means the reference must be dropped. An engaged empty string, as for "", means
    // it stays as written.
    std::optional<std::string> expected;
  };
  const auto nav = LoadKind::kNavigation;
  const auto image = LoadKind::kImage;
  const auto resource = LoadKind::kResource;
  // The cases pin details a rewrite could lose: the query "?v=1" is stripped, and backslashes are
  // percent-encoded and kept inside the book rather than read as a host. A leading "/" names the
  // book's root, yet "/__mirel/ipc" is dropped, and so is "/%5F%5Fmirel/events", so the route
  // check sees the decoded path. A tab inside "java\tscript:" does not get it through as a
  // relative link.
  for (const Case& c : std::vector<Case>{
           // Inside the book: rewritten onto the route.
           {"../images/a b.png", image, &kPage, "/__mirel/book/h/OEBPS/images/a%20b.png"},
           {" notes.xhtml#n1 ", nav, &kPage, "/__mirel/book/h/OEBPS/text/notes.xhtml#n1"},
           {"/OEBPS/s.css?v=1", resource, &kPage, "/__mirel/book/h/OEBPS/s.css"},
           {"\\\\evil.example/x", resource, &kPage,
            "/__mirel/book/h/OEBPS/text/%5C%5Cevil.example/x"},
           {"#n1", nav, &kPage, "#n1"},
           {"", image, &kPage, ""},
           // Leaving the book's route.
           {"../../../x.png", image, &kPage, std::nullopt},
           {"/__mirel/ipc", resource, &kPage, std::nullopt},
           {"../../__mirel/book/other/x.png", image, &kPage, std::nullopt},
           {"/%5F%5Fmirel/events", resource, &kPage, std::nullopt},
           // Links the reader follows.
           {"https://example.org/", nav, &kPage, "https://example.org/"},
           {"mailto:a@example.org", nav, &kPage, "mailto:a@example.org"},
           {"data:text/html,<script>1</script>", nav, &kPage, std::nullopt},
           {"file:///etc/passwd", nav, &kPage, std::nullopt},
           {"java\tscript:alert(1)", nav, &kPage, std::nullopt},
           {" JavaScript:alert(1)", resource, &kScripts, "JavaScript:alert(1)"},
           // Loads: never the network, except images when allowed.
           {"http://evil.example/t.png", image, &kPage, std::nullopt},
           {"//evil.example/t.png", image, &kPage, std::nullopt},
           {"http://evil.example/t.png", image, &kRemote, "http://evil.example/t.png"},
           {"//evil.example/t.png", image, &kRemote, "//evil.example/t.png"},
           {"https://evil.example/f.html", resource, &kRemote, std::nullopt},
           {"data:image/png;base64,AAAA", image, &kPage, "data:image/png;base64,AAAA"},
           {"data:text/html,x", resource, &kPage, std::nullopt},
           {"blob:https://evil.example/1", image, &kPage, std::nullopt},
       }) {
    // SCOPED_TRACE tags a failure with its raw input, since every case in the loop reports from
    // the same line.
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(cleanReference(c.raw, c.kind, *c.context), c.expected);
  }
}

TEST(PagePolicy, Srcset) {
  struct Case {
    std::string srcset;
    const ReferenceContext* context;
    std::optional<std::string> expected;
  };
  // The first case mixes one good candidate with three that must go: a climb to a route name, a
  // remote image, and another book. Only "a.png 1x" remains. Output is rebuilt with ", " between
  // candidates and one space before each descriptor, whatever white space the input had, and a
  // data URL keeps its own commas.
  for (const Case& c : std::vector<Case>{
           {"a.png 1x, ../../../../__mirel/ipc 2x, http://evil.example/t.png 3x,"
            "/__mirel/book/other/x.png 4x",
            &kPage, "/__mirel/book/h/OEBPS/text/a.png 1x"},
           {"  a.png, b.png  640w ,\nc.png", &kPage,
            "/__mirel/book/h/OEBPS/text/a.png, /__mirel/book/h/OEBPS/text/b.png 640w, "
            "/__mirel/book/h/OEBPS/text/c.png"},
           // A URL runs to white space, commas and all.
           {"a.png,b.png 1x", &kPage, "/__mirel/book/h/OEBPS/text/a.png%2Cb.png 1x"},
           {"data:image/png;base64,AA,BB 1x, d.png 2x", &kPage,
            "data:image/png;base64,AA,BB 1x, /__mirel/book/h/OEBPS/text/d.png 2x"},
           {"http://evil.example/a.png 1x", &kRemote, "http://evil.example/a.png 1x"},
           {"http://evil.example/a.png 1x, //evil.example/b.png 2x", &kPage, std::nullopt},
           {"", &kPage, std::nullopt},
       }) {
    SCOPED_TRACE(c.srcset);
    // Empty input and a srcset whose every candidate goes both give std::nullopt rather than an
    // empty string.
    EXPECT_EQ(cleanSrcset(c.srcset, *c.context), c.expected);
  }
}

TEST(PagePolicy, Stylesheets) {
  struct Case {
    std::string css;
    const ReferenceContext* context;
    std::string expected;
  };
  // A kept url() is written back double-quoted, with the function's case and the spaces inside its
  // parentheses kept. A dropped url() becomes "none" and a dropped string "about:invalid". Hex
  // escapes, each ended by an optional space, are read before the check. Unquoted url() with a
  // space or quote inside, or left unterminated, becomes "none", while "url(#grad)" stays as a
  // fragment.
  for (const Case& c : std::vector<Case>{
           {"p{background:url(../img/a.png) no-repeat}", &kPage,
            "p{background:url(\"/__mirel/book/h/OEBPS/img/a.png\") no-repeat}"},
           {"p{background:URL( 'a.png' )}", &kPage,
            "p{background:URL( \"/__mirel/book/h/OEBPS/text/a.png\" )}"},
           {"p{background:url(/__mirel/ipc)}", &kPage, "p{background:none}"},
           {"p{background:url(../../../x.png)}", &kPage, "p{background:none}"},
           {"p{background:url(http://evil.example/t.png)}", &kPage, "p{background:none}"},
           {"p{background:url(http://evil.example/t.png)}", &kRemote,
            "p{background:url(\"http://evil.example/t.png\")}"},
           // Escapes spell the same function and URL for the browser.
           {"p{background:u\\72l(http://evil.example/t.png)}", &kPage, "p{background:none}"},
           {"p{background:\\75 \\52 \\4c(h\\74tp://evil.example/)}", &kPage, "p{background:none}"},
           {"p{background:url(\\68ttp://evil.example/)}", &kPage, "p{background:none}"},
           {"p{background:url(a\\20 b.png)}", &kPage,
            "p{background:url(\"/__mirel/book/h/OEBPS/text/a%20b.png\")}"},
           // Strings that are URLs.
           {"@import \"http://evil.example/s.css\";p{}", &kPage, "@import \"about:invalid\";p{}"},
           {"@IMPORT 'a.css' screen;", &kPage,
            "@IMPORT \"/__mirel/book/h/OEBPS/text/a.css\" screen;"},
           {"@import url(data:text/css,p{}) ;", &kPage, "@import none ;"},
           {"p{background:-webkit-image-set(\"http://evil.example/a.png\" 1x, url(b.png) 2x)}",
            &kPage,
            "p{background:-webkit-image-set(\"about:invalid\" 1x, "
            "url(\"/__mirel/book/h/OEBPS/text/b.png\") 2x)}"},
           {"@font-face{src:url(data:font/woff2;base64,AA) format(\"woff2\"),local(\"X\")}", &kPage,
            "@font-face{src:url(\"data:font/woff2;base64,AA\") format(\"woff2\"),local(\"X\")}"},
           // Not URLs: copied as they are.
           {"p::before{content:\"url(http://x)\"}/* url(http://y) */", &kPage,
            "p::before{content:\"url(http://x)\"}/* url(http://y) */"},
           {"p{font-family:\"a\\\"b\";quotes:'\\201C' '\\201D'}", &kPage,
            "p{font-family:\"a\\\"b\";quotes:'\\201C' '\\201D'}"},
           {"#url(x){}", &kPage, "#url(\"/__mirel/book/h/OEBPS/text/x\"){}"},
           // Broken url tokens load nothing and stay broken.
           {"p{background:url(a b.png)}", &kPage, "p{background:none}"},
           {"p{background:url(a\"b)}", &kPage, "p{background:none}"},
           {"p{background:url(http://evil.example/", &kPage, "p{background:none"},
           {"p{background:url(#grad)}", &kPage, "p{background:url(\"#grad\")}"},
       }) {
    SCOPED_TRACE(c.css);
    // The stylesheet result is a plain string, so a dropped URL shows in the text rather than as a
    // missing value.
    EXPECT_EQ(cleanStylesheet(c.css, *c.context), c.expected);
  }
}

// Exact strings fix directive order and spacing, so any reordering fails here even when the policy
// means the same. Allowing remote images adds only "http: https:" to img-src.
TEST(PagePolicy, ContentPolicy) {
  const std::string strict = bookContentPolicy(false, false);
  EXPECT_EQ(strict,
            "default-src 'self'; script-src 'none'; object-src 'none'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "font-src 'self' data:; media-src 'self'; frame-src 'self'; connect-src 'none'; "
            "form-action 'none'; base-uri 'none'");
  EXPECT_EQ(bookContentPolicy(false, true),
            "default-src 'self'; script-src 'none'; object-src 'none'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: http: https:; "
            "font-src 'self' data:; media-src 'self'; frame-src 'self'; connect-src 'none'; "
            "form-action 'none'; base-uri 'none'");
  // Only fragments of the scripted policy are checked: script-src gains 'self' 'unsafe-inline'
  // while connect-src stays 'none'.
  EXPECT_NE(bookContentPolicy(true, false).find("script-src 'self' 'unsafe-inline'"),
            std::string::npos);
  EXPECT_NE(bookContentPolicy(true, false).find("connect-src 'none'"), std::string::npos);
}

}  // namespace
}  // namespace mirel::books
