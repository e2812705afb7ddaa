/*
 * End-to-end tests of section cleaning: pages of an EPUB fixture, a table of hostile XHTML and tag
 * soup, SVG files, and fuzz seed files. Each output is reparsed as XML where checked and passed to
 * expectNoTrace, which rejects scripts, srcdoc, the hostile host and any route but this book's.
 * Per-case lists of substrings that must be gone or kept then pin down the exact rewriting. The
 * route base is "/__mirel/book/h/" and scripts and remote images are off unless a test says
 * otherwise.
 */
#include "core/books/section_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/books/book.h"
#include "core/books/page_policy.h"
#include "core/books/test_support.h"

namespace mirel::books {
namespace {

// The page is opened through makeBook and read by its path inside the archive, as the server does.
// The options brace sets route and scripts and leaves remote images off.
std::string canonicalPage(const std::string& fixture, const std::string& path, bool scripts) {
  Bytes bytes = testing::readFile(testing::testdata("books/" + fixture));
  OpenedBook book = makeBook(bytes);
  auto resource = book.read(path);
  EXPECT_TRUE(resource);
  return canonicalSectionDocument(
      std::string_view(reinterpret_cast<const char*>(resource->bytes.data()),
                       resource->bytes.size()),
      path, {"/__mirel/book/h/", scripts});
}

TEST(SectionDocument, StripsScriptsAndRewritesUrls) {
  std::string page = canonicalPage("fixed-rtl.epub", "OEBPS/text/page1.xhtml", false);
  for (const char* gone :
       {"<script", "onload", "onclick", "javascript:", "DOCTYPE", "&nbsp;", "etc/passwd"}) {
    EXPECT_EQ(page.find(gone), std::string::npos) << gone << "\n" << page;
  }
  // A relative link from OEBPS/text resolves to the route plus the full book path, the fragment
  // #n1 survives, an https link stays, and the non-breaking space appears as its UTF-8 bytes C2
  // A0.
  for (const char* kept : {"href=\"/__mirel/book/h/OEBPS/style.css\"",
                           "src=\"/__mirel/book/h/OEBPS/images/cover%20art.png\"",
                           "href=\"/__mirel/book/h/OEBPS/text/notes.xhtml#n1\"",
                           "href=\"https://example.org/\"", "One\xC2\xA0page", "<p id=\"p1\">"}) {
    EXPECT_NE(page.find(kept), std::string::npos) << kept << "\n" << page;
  }
  // SVG scripts go too.
  std::string second = canonicalPage("fixed-rtl.epub", "OEBPS/text/page2.xhtml", false);
  EXPECT_EQ(second.find("<script"), std::string::npos) << second;
  EXPECT_NE(second.find("Second page text."), std::string::npos);
}

TEST(SectionDocument, KeepsScriptsWhenAllowed) {
  std::string page = canonicalPage("fixed-rtl.epub", "OEBPS/text/page1.xhtml", true);
  EXPECT_NE(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("onclick"), std::string::npos);
}

TEST(SectionDocument, HtmlThatIsNotXmlBecomesXhtml) {
  std::string page = canonicalPage("fixed-rtl.epub", "OEBPS/text/notes.xhtml", false);
  XmlDoc reparsed = parseXml(page);
  ASSERT_TRUE(reparsed) << page;
  xmlNode* root = xmlDocGetRootElement(reparsed.get());
  ASSERT_NE(root->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), kXhtmlNamespace);
  // The note's HTML <br> is written back self-closed, in the XHTML namespace, and the whole output
  // reparses as XML.
  EXPECT_NE(page.find("<p id=\"n1\">A note <br/> written as HTML</p>"), std::string::npos) << page;
}

constexpr const char* kRoute = "/__mirel/book/h/";

// Both the XHTML and xlink namespaces are declared, so xlink:href inside an embedded SVG parses as
// XML.
std::string xhtml(const std::string& body, const std::string& head = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
         "<head>" +
         head + "</head><body>" + body + "</body></html>";
}

std::string svg(const std::string& inside) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" +
         inside + "</svg>";
}

// What no cleaned page may hold, whatever the markup: a script, a frame of
// its own, a load from the network, or a path on the application's routes
// other than this book's.
void expectNoTrace(const std::string& out) {
  for (const char* gone : {"srcdoc", "javascript:", "evil.example", "alert(", "<script"}) {
    EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
  }
  const std::string route = kRoute;
  for (std::size_t at = out.find("/__mirel/"); at != std::string::npos;
       at = out.find("/__mirel/", at + 1)) {
    bool own = out.compare(at, route.size(), route) == 0 &&
               out.compare(at + route.size(), 7, "__mirel") != 0;
    EXPECT_TRUE(own) << out.substr(at, 60) << "\n" << out;
    // The jump lands on the route's last slash, so the loop's next search starts after it and does
    // not count the same occurrence again.
    if (own) at += route.size() - 1;
  }
}

TEST(SectionDocument, HostileMarkupLeavesNoTrace) {
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  // Removal is often the expected result, not rewriting. A data: iframe becomes <iframe/>, an img
  // whose srcset candidates all go loses srcset, a remote style url() becomes none or
  // about:invalid depending on the property, and an img with a remote src keeps only alt.
  const std::vector<Case> cases = {
      {"iframe srcdoc",
       xhtml("<iframe srcdoc=\"&lt;script&gt;parent.alert(1)&lt;/script&gt;\" "
             "src=\"frame.xhtml\"></iframe>"),
       {"&lt;script"},
       {"<iframe src=\"/__mirel/book/h/OEBPS/text/frame.xhtml\""}},
      {"data: frames and objects",
       xhtml("<iframe src=\"data:text/html;base64,PHNjcmlwdD4=\"></iframe>"
             "<embed src=\"data:image/svg+xml,x\"/><object data=\"data:text/html,x\"></object>"),
       {"data:"},
       {"<iframe/>", "<embed/>"}},
      {"animate sets href to javascript:",
       xhtml(svg("<a><animate attributeName=\"href\" values=\"javascript:alert(1)\"/>"
                 "<text>t</text></a>")),
       {"<animate"},
       {"<text>t</text>"}},
      {"set xlink:href to a remote page",
       xhtml(svg("<a xlink:href=\"#x\"><set attributeName=\"xlink:href\" "
                 "to=\"https://evil.example/\"/><text>t</text></a>")),
       {"<set"},
       {"<text>t</text>"}},
      {"animations of handlers and script values",
       xhtml(svg("<animate attributeName=\" onbegin\" to=\"alert(1)\"/>"
                 "<animateTransform attributeName=\"transform\" type=\"rotate\" "
                 "from=\"javascript:alert(1)\"/>"
                 "<animateMotion path=\"M0 0\" by=\"JavaScript :alert(1)\"/>"
                 "<animateColor attributeName=\"SRC\" to=\"x\"/>")),
       {"<animate"},
       {}},
      {"a harmless animation stays",
       xhtml(svg("<animate attributeName=\"opacity\" from=\"0\" to=\"1\" dur=\"1s\"/>")),
       {},
       {"<animate attributeName=\"opacity\" from=\"0\" to=\"1\" dur=\"1s\"/>"}},
      {"srcset candidates",
       xhtml("<picture><source srcset=\"http://evil.example/a.png 1x, ../images/b.png 2x\"/>"
             "<img src=\"../images/a.png\" alt=\"a\" "
             "srcset=\"../../../../__mirel/ipc 1x, /__mirel/book/other/x.png 2x\"/></picture>"),
       {"ipc", "other", "<img src=\"/__mirel/book/h/OEBPS/images/a.png\" alt=\"a\" srcset"},
       {"<source srcset=\"/__mirel/book/h/OEBPS/images/b.png 2x\"/>",
        "<img src=\"/__mirel/book/h/OEBPS/images/a.png\" alt=\"a\"/>"}},
      {"url() in style attributes",
       xhtml("<p style=\"background:u\\72l(/__mirel/ipc)\">x</p>"
             "<p style=\"background-image:url('../../../../__mirel/book/other/a.png')\">y</p>"
             "<p style=\"background:url(../images/a.png)\">z</p>"),
       {"ipc", "other"},
       {"style=\"background:none\"", "style=\"background-image:url(&quot;about:invalid&quot;)\"",
        "style=\"background:url(&quot;/__mirel/book/h/OEBPS/images/a.png&quot;)\""}},
      {"url() in a style element split across CDATA",
       xhtml("<p>x</p>",
             "<style>@import \"https://evil.example/s.css\"; "
             "p{background:image-set(\"http://evil.example/a.png\" 1x)} "
             "<![CDATA[q{background:ur]]>l(https://evil.example/t.png)} "
             "r{background:url(../images/r.png)}</style>"),
       {},
       {"@import \"about:invalid\";", "q{background:none}",
        "r{background:url(\"/__mirel/book/h/OEBPS/images/r.png\")}"}},
      {"remote loads",
       xhtml("<img src=\"https://evil.example/t.png\" alt=\"t\"/>"
             "<video poster=\"http://evil.example/p.png\" src=\"//evil.example/v.mp4\"></video>"
             "<audio src=\"https://evil.example/a.mp3\"></audio>"
             "<input type=\"image\" src=\"https://evil.example/i.png\"/>"
             "<table background=\"https://evil.example/b.png\"><tr><td>x</td></tr></table>" +
                 svg("<image xlink:href=\"https://evil.example/i.png\"/>"
                     "<use href=\"https://evil.example/s.svg#i\"/>"
                     "<rect fill=\"url(https://evil.example/p.svg#g)\"/>") +
                 "<form action=\"https://evil.example/f\">"
                 "<button formaction=\"https://evil.example/g\">b</button></form>",
             "<link rel=\"stylesheet\" href=\"https://evil.example/s.css\"/>"
             "<link rel=\"dns-prefetch\" href=\"//evil.example\"/>"
             "<link rel=\"stylesheet\" href=\"data:text/css,p{}\"/>"
             "<meta http-equiv=\"Refresh\" content=\"0;url=https://evil.example/\"/>"),
       {"data:"},
       {"<img alt=\"t\"/>", "<rect fill=\"none\"/>", "<td>x</td>"}},
      {"links",
       xhtml("<a href=\"https://example.org/\" ping=\"https://evil.example/p\">out</a>"
             "<a href=\"data:text/html,x\">d</a><a href=\"file:///etc/passwd\">f</a>"
             "<a href=\"mailto:a@example.org\">m</a>"
             "<a href=\" java&#9;script:alert(1)\">j</a>"
             "<iframe src=\"JaVaScRiPt:alert(1)\"></iframe>"),
       {"ping", "data:", "file:"},
       {"<a href=\"https://example.org/\">out</a>", "<a>d</a>", "<a>f</a>",
        "<a href=\"mailto:a@example.org\">m</a>"}},
      {"style sheet instructions and xml:base",
       "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" "
       "href=\"https://evil.example/x.xsl\"?>\n"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:base=\"https://evil.example/\"><body>"
       "<p xml:base=\"https://evil.example/\"><img src=\"a.png\"/></p></body></html>",
       {"xml-stylesheet", "base="},
       {"<img src=\"/__mirel/book/h/OEBPS/text/a.png\"/>"}},
      {"tag soup takes the same rules",
       "<html><body><iframe srcdoc=\"<script>alert(1)</script>\"></iframe>"
       "<img src=https://evil.example/t.png srcset=\"http://evil.example/a.png 2x\">"
       "<svg><set attributeName=\"href\" to=\"javascript:alert(1)\"></set></svg>"
       "<p style=background:url(http://evil.example/b.png)>x</body></html>",
       {"<set", "srcset"},
       {"<iframe/>", "<p style=\"background:none\">x</p>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The section path puts the page in OEBPS/text, so "a.png" is expected at
    // "/__mirel/book/h/OEBPS/text/a.png".
    std::string out = canonicalSectionDocument(c.document, "OEBPS/text/c.xhtml", {kRoute, false});
    // ASSERT ends the whole test at the first case that gives no output.
    ASSERT_FALSE(out.empty());
    // Each cleaned page must still reparse as XML, since it is served as XHTML.
    EXPECT_TRUE(parseXml(out)) << out;
    expectNoTrace(out);
    for (const std::string& gone : c.gone)
      EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
    for (const std::string& kept : c.kept)
      EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
  }
}

TEST(SectionDocument, RemoteImagesOnlyWhenAllowed) {
  std::string page = xhtml(
      "<img src=\"https://pics.example/a.png\" srcset=\"https://pics.example/b.png 2x\"/>"
      "<p style=\"background:url(https://pics.example/c.png)\">x</p>"
      "<iframe src=\"https://pics.example/f.html\"></iframe>",
      "<link rel=\"stylesheet\" href=\"https://pics.example/s.css\"/>");
  // The fields are route, scripts off, and remote images on.
  SectionDocumentOptions allowed{kRoute, false, true};
  std::string open = canonicalSectionDocument(page, "c.xhtml", allowed);
  for (const char* kept :
       {"src=\"https://pics.example/a.png\"", "srcset=\"https://pics.example/b.png 2x\"",
        "url(&quot;https://pics.example/c.png&quot;)"}) {
    EXPECT_NE(open.find(kept), std::string::npos) << kept << "\n" << open;
  }
  // Only images: frames and style sheets stay in the book.
  EXPECT_EQ(open.find("f.html"), std::string::npos) << open;
  EXPECT_EQ(open.find("s.css"), std::string::npos) << open;
  std::string closed = canonicalSectionDocument(page, "c.xhtml", {kRoute, false});
  // With the option off, every reference to the remote host goes, images included.
  EXPECT_EQ(closed.find("pics.example"), std::string::npos) << closed;
}

TEST(SectionDocument, SvgFilesAreCleanedLikePages) {
  std::string image =
      svg("<script>alert(1)</script><g onclick=\"alert(2)\"><image href=\"a.png\"/>"
          "<image xlink:href=\"https://evil.example/i.png\"/></g>"
          "<a href=\"javascript:alert(3)\"><set attributeName=\"href\" to=\"javascript:alert(4)\"/>"
          "<text>t</text></a>");
  // Index 4 is right after "<svg", so the root element itself gets an onload.
  image.insert(4, " onload=\"alert(0)\"");
  std::string out = cleanSvgDocument(image, "OEBPS/images/pic.svg", {kRoute, false});
  ASSERT_FALSE(out.empty());
  expectNoTrace(out);
  for (const char* gone : {"onload", "onclick", "<set"}) {
    EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
  }
  EXPECT_NE(out.find("<image href=\"/__mirel/book/h/OEBPS/images/a.png\"/>"), std::string::npos)
      << out;
  EXPECT_NE(out.find("<text>t</text>"), std::string::npos) << out;
  // Not well-formed: a browser would not show it as SVG either.
  EXPECT_EQ(cleanSvgDocument("<svg><g></svg>", "p.svg", {kRoute, false}), "");
}

TEST(SectionDocument, FuzzSeedsLeaveNoTrace) {
  // MIREL_SOURCE_DIR must name the source tree for this test to find the seed directory.
  const auto seeds =
      std::filesystem::path(MIREL_SOURCE_DIR) / "core/books/fuzz/seeds/section_document";
  std::size_t seen = 0;
  std::size_t refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::string text = testing::readText(entry.path());
    std::string out;
    try {
      if (entry.path().extension() == ".css") {
        // Style sheet seeds go straight to cleanStylesheet. The context fields are the sheet's
        // path, the route, scripts and remote images.
        out = cleanStylesheet(text, {"OEBPS/text/s.css", kRoute, false, false});
      } else if (entry.path().extension() == ".svg") {
        out = cleanSvgDocument(text, "OEBPS/text/p.svg", {kRoute, false});
      } else {
        out = canonicalSectionDocument(text, "OEBPS/text/c.xhtml", {kRoute, false});
      }
    } catch (const Error& e) {
      // The seeds hold bombs too; refusing one whole leaves nothing to trace.
      EXPECT_EQ(e.code(), kBookTooLarge);
      ++refused;
      continue;
    }
    ASSERT_FALSE(out.empty());
    expectNoTrace(out);
    ++seen;
  }
  // These minimums mean the test cannot pass by reading too few seeds, and the seeds must include
  // at least one document that is refused.
  EXPECT_GE(seen, 6u);
  EXPECT_GE(refused, 1u);
}

TEST(SectionDocument, UnparseableInputGivesNothing) {
  // Empty input gives an empty string, not an exception.
  EXPECT_EQ(canonicalSectionDocument("", "a.xhtml", {}), "");
}

}  // namespace
}  // namespace mirel::books
