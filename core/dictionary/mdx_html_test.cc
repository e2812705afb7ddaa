/*
 * Tests inlineMdxResources through a helper that serves images from an in-memory map and records
 * which paths were asked for. The cases cover link rewriting, images that are embedded or dropped,
 * the count and size limits, and markup nested deep enough that only a linear scan copes with it.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/dictionary/mdict.h"

namespace mirel::dict {
namespace {

using Resources = std::map<std::string, Bytes>;

// Serves resources by exact path from the map. When asked is given, it records every path
// requested, in order.
std::string inlineWith(const std::string& html, const Resources& resources,
                       std::vector<std::string>* asked = nullptr) {
  return inlineMdxResources(html, [&](const std::string& path) -> std::optional<Bytes> {
    if (asked) asked->push_back(path);
    auto it = resources.find(path);
    if (it == resources.end()) return std::nullopt;
    return it->second;
  });
}

TEST(InlineMdxResources, CrossReferenceLinks) {
  struct Case {
    std::string in, out;
  };
  // Each case shows one rule. Tag and attribute names are lower-cased while the end tag stays as
  // written. Schemes are trimmed and matched in any case. Extra slashes and UTF-8 escapes are
  // handled, and a bad escape is kept raw. External links stay as they are, entities round-trip,
  // other tags are untouched, and a comment is copied whole.
  for (const Case& c : std::vector<Case>{
           {R"(<a href="entry://word%20one">x</a>)", R"(<a href="#" data-entry="word one">x</a>)"},
           {R"(<A HREF=" bword://run ">x</A>)", R"(<a href="#" data-entry="run">x</A>)"},
           {R"(<a href="entry:///%E8%8C%B6">x</a>)", R"(<a href="#" data-entry="茶">x</a>)"},
           {R"(<a href="Entry:bad%zzref">x</a>)", R"(<a href="#" data-entry="bad%zzref">x</a>)"},
           {R"(<a href="https://example.org/">x</a>)", R"(<a href="https://example.org/">x</a>)"},
           {R"(<a href='entry://it&amp;s'>x</a>)", R"(<a href="#" data-entry="it&amp;s">x</a>)"},
           {R"(<p class="a">text &amp; more</p>)", R"(<p class="a">text &amp; more</p>)"},
           {"a < b <!-- <img src=x> -->", "a < b <!-- <img src=x> -->"},
       }) {
    EXPECT_EQ(inlineWith(c.in, {}), c.out) << c.in;
  }
}

TEST(InlineMdxResources, ImagesAreEmbeddedOrDropped) {
  // b.JPG checks that the extension is matched in any case and that two leftover bytes give one
  // '=' of padding.
  Resources res = {{"a.png", Bytes{'P', 'N', 'G'}}, {"b.JPG", Bytes{1, 2}}, {"c.svg", Bytes{'<'}}};
  EXPECT_EQ(inlineWith(R"(<img src="a.png" alt="A">)", res),
            R"(<img src="data:image/png;base64,UE5H" alt="A">)");
  EXPECT_EQ(inlineWith(R"(<img src="b.JPG"/>)", res),
            R"(<img src="data:image/jpeg;base64,AQI=" />)");
  EXPECT_EQ(inlineWith(R"(<img src="c.svg">)", res),
            R"(<img src="data:image/svg+xml;base64,PA==">)");
  EXPECT_EQ(inlineWith(R"(<img src="data:image/gif;base64,R0l=">)", res),
            R"(<img src="data:image/gif;base64,R0l=">)");
  std::vector<std::string> asked;
  // The asked list shows that the external and protocol-relative sources are dropped without a
  // read, while the missing one is read and then dropped.
  EXPECT_EQ(
      inlineWith(
          R"(x<img src="https://evil.example/p.png">y<img src="//cdn/p.png">z<img src="missing.png">)",
          res, &asked),
      "xyz");
  EXPECT_EQ(asked, std::vector<std::string>{"missing.png"});  // external ones are never read
}

TEST(InlineMdxResources, ImageLimits) {
  Resources res;
  std::string html;
  // Thirty distinct one-byte images; the expected count shows only the first 24 are embedded.
  for (int i = 0; i < 30; ++i) {
    res["i" + std::to_string(i) + ".png"] = Bytes{1};
    html += "<img src=\"i" + std::to_string(i) + ".png\">";
  }
  std::string out = inlineWith(html, res);
  std::size_t count = 0;
  for (auto at = out.find("<img"); at != std::string::npos; at = out.find("<img", at + 1)) ++count;
  EXPECT_EQ(count, 24u);

  Resources big = {{"big.png", Bytes(1500000, 7)}, {"ok.png", Bytes(900000, 7)}};
  // At 1,500,000 bytes the image is over the per-image limit, so the whole tag disappears.
  EXPECT_EQ(inlineWith(R"(<img src="big.png">)", big), "");
  // 900,000 × 5 would pass 4,000,000: the fifth is dropped.
  std::string five;
  for (int i = 0; i < 5; ++i) five += R"(<img src="ok.png">)";
  out = inlineWith(five, big);
  count = 0;
  for (auto at = out.find("<img"); at != std::string::npos; at = out.find("<img", at + 1)) ++count;
  EXPECT_EQ(count, 4u);
}

// The 100,000 open tags pass through as text, and the link after them is still rewritten.
TEST(InlineMdxResources, DeeplyNestedMarkupDoesNotRecurse) {
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<div>";
  html += R"(<a href="entry://x">x</a>)";
  const std::string out = inlineWith(html, {});
  EXPECT_NE(out.find(R"(data-entry="x")"), std::string::npos);
}

}  // namespace
}  // namespace mirel::dict
