/*
 * Tests for CFI generation and resolution over parsed XHTML. findText turns the n-th match of a
 * string in the visible body text into a DomRange, which the tests feed to cfiFromRange and
 * cfiFromPoint. The vector test then checks the round trip through resolveCfi and rangeText, and
 * cfiSectionIndex, for each case in a JSON file. Other tests check that ruby markup leaves a CFI
 * unchanged, that "," in an id is escaped, and that resolveCfi rejects malformed CFIs.
 */
#include "core/books/cfi.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/books/test_support.h"
#include "core/books/xml.h"

namespace mirel::books {
namespace {

// Finds the occurrence-th match of `text` in the visible body text and maps
// it to a range: start in the node of the first character, end just after
// the last one.
std::optional<DomRange> findText(const xmlDoc* doc, const std::string& text,
                                 std::size_t occurrence) {
  // xmlDocGetRootElement takes a non-const pointer, so the const document is cast only for this
  // lookup.
  const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  std::vector<const xmlNode*> nodes = visibleTextNodes(firstChild(root, "body"));
  // All visible text is joined into one UTF-16 string; starts[k] is the index where node k begins.
  // For nodes "ab" and "cd", starts is {0, 2}.
  std::u16string all;
  std::vector<std::size_t> starts;
  for (const xmlNode* node : nodes) {
    starts.push_back(all.size());
    all += toUtf16(reinterpret_cast<const char*>(node->content));
  }
  std::u16string needle = toUtf16(text);
  std::size_t at = all.find(needle);
  // Each pass searches again from one past the last hit, so overlapping matches count: "aa" in
  // "aaa" with occurrence 1 gives at = 1.
  for (std::size_t i = 0; i < occurrence && at != std::u16string::npos; ++i) {
    at = all.find(needle, at + 1);
  }
  // An empty needle gives no range, as does a missing occurrence.
  if (at == std::u16string::npos || needle.empty()) return std::nullopt;
  auto pointAt = [&](std::size_t index, bool after) {
    std::size_t n = 0;
    while (n + 1 < nodes.size() && starts[n + 1] <= index) ++n;
    return DomPoint{nodes[n], index - starts[n] + (after ? 1 : 0)};
  };
  // The end is taken at the last character and then moved one unit past it. So it lies in that
  // character's node (offset 2 of "cd"), never at offset 0 of the next node.
  return DomRange{pointAt(at, false), pointAt(at + needle.size() - 1, true)};
}

TEST(CfiVectors, GenerateAndResolveEveryCase) {
  auto cases = nlohmann::json::parse(testing::readText(testing::testdata("cfi/vectors.json")));
  ASSERT_GE(cases.size(), 10u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    XmlDoc doc = parseXml(c["xhtml"].get<std::string>());
    ASSERT_TRUE(doc);
    // The section step for spine step N is "/6/N", the form that cfiSectionIndex reads back.
    std::string section = "/6/" + std::to_string(c["spineStep"].get<int>());
    auto range = findText(doc.get(), c["text"], c["occurrence"]);
    ASSERT_TRUE(range);
    EXPECT_EQ(cfiFromRange(doc.get(), section, *range), c["cfi"].get<std::string>());
    auto resolved = resolveCfi(doc.get(), c["cfi"].get<std::string>());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(rangeText(doc.get(), *resolved), c["text"].get<std::string>());
    // "/6/N" maps to spine index N/2 − 1, so a spineStep of 4 expects index 1.
    EXPECT_EQ(cfiSectionIndex(c["cfi"].get<std::string>()),
              c["spineStep"].get<std::size_t>() / 2 - 1);
  }
}

TEST(Cfi, RubyAnnotationsDoNotChangeTheCfi) {
  XmlDoc plain = parseXml(
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head/><body><p>日本語です</p></body></html>");
  XmlDoc annotated = parseXml(
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head/><body><p><span data-mirel-ruby=\"\">"
      "日本<rt data-mirel-rt=\"\">にほん</rt></span>語です</p></body></html>");
  // The span is passed through and the rt is hidden, so p's visible children form the single chunk
  // "日本語です" in both documents. "語で" is at offsets 2 to 4 in each, which is why the two CFIs must
  // match.
  auto a = findText(plain.get(), "語で", 0);
  auto b = findText(annotated.get(), "語で", 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(cfiFromRange(plain.get(), "/6/2", *a), cfiFromRange(annotated.get(), "/6/2", *b));
}

TEST(Cfi, PointAndMalformedInput) {
  XmlDoc doc = parseXml(
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head/><body><p "
      "id=\"a,b\">x</p></body></html>");
  const xmlNode* p = firstChild(firstChild(xmlDocGetRootElement(doc.get()), "body"), "p");
  // "/4" is body and "/2" its first element child p. The "," in the id is written as "^," inside
  // the assertion.
  EXPECT_EQ(cfiFromPoint(doc.get(), "/6/2", {p, 0}), "epubcfi(/6/2!/4/2[a^,b])");
  auto resolved = resolveCfi(doc.get(), "epubcfi(/6/2!/4/2[a^,b])");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->start.node, p);
  // The cases are a missing step (/9), a non-numeric step, a range without an end, a step after an
  // offset, and an unclosed id bracket. resolveCfi must return nothing for each.
  for (const char* bad : {"epubcfi(/6/2!/4/9/1:0)", "epubcfi(/6/2!/x)", "epubcfi(/6/2!/4,/2)",
                          "epubcfi(/6/2!/4/2/1:0/3)", "epubcfi(/6/2!/4/2[unclosed"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(resolveCfi(doc.get(), bad));
  }
  EXPECT_EQ(cfiSectionIndex("epubcfi(/6/14!/4/2)"), 6u);
  // A path that does not start with "/6/" yields no spine index.
  EXPECT_FALSE(cfiSectionIndex("epubcfi(/4/3)"));
}

}  // namespace
}  // namespace mirel::books
