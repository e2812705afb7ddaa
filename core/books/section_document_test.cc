#include "core/books/section_document.h"

#include <gtest/gtest.h>

#include "core/books/book.h"
#include "core/books/test_support.h"

namespace mirel::books {
namespace {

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
  EXPECT_NE(page.find("<p id=\"n1\">A note <br/> written as HTML</p>"), std::string::npos) << page;
}

TEST(SectionDocument, UnparseableInputGivesNothing) {
  EXPECT_EQ(canonicalSectionDocument("", "a.xhtml", {}), "");
}

}  // namespace
}  // namespace mirel::books
