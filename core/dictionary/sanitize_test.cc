/*
 * Table-driven checks of `sanitizeMdxHtml`: each `Case` pairs an input with its exact expected
 * output, and `expectAll` compares them, naming the input on failure. The groups cover ordinary
 * markup kept as written, link and image filtering, subtrees dropped entirely, style filtering,
 * the nesting bound on very deep input, and that sanitizing its own output changes nothing.
 * Expected strings include the parser's normalisation, such as added end tags and inserted
 * `tbody`.
 */
#include "core/dictionary/sanitize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::dict {
namespace {

struct Case {
  std::string in, out;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(sanitizeMdxHtml(c.in), c.out) << c.in;
}

// The list and table cases show the parser's repairs: implied `</li>`, an inserted `tbody`, and
// unclosed elements closed at the end.
TEST(SanitizeMdxHtml, KeepsOrdinaryDictionaryMarkup) {
  expectAll({
      {"", ""},
      {"plain text", "plain text"},
      {R"h(<div class="entry"><b>run</b> <i>v.</i><br>to move fast</div>)h",
       R"h(<div class="entry"><b>run</b> <i>v.</i><br>to move fast</div>)h"},
      {R"h(<ol start="2"><li>one<li>two</ol>)h",
       R"h(<ol start="2"><li>one</li><li>two</li></ol>)h"},
      {R"h(<table border="1"><tr><td colspan="2">x</td></tr></table>)h",
       R"h(<table border="1"><tbody><tr><td colspan="2">x</td></tr></tbody></table>)h"},
      {R"h(<span style="color: red; font-weight: bold">red</span>)h",
       R"h(<span style="color: red; font-weight: bold">red</span>)h"},
      {R"h(<font color="#00f" face="serif">blue</font>)h",
       R"h(<font color="#00f" face="serif">blue</font>)h"},
      {R"h(<ruby>茶<rt>ちゃ</rt></ruby>)h", R"h(<ruby>茶<rt>ちゃ</rt></ruby>)h"},
      {"a &lt; b &amp; c", "a &lt; b &amp; c"},
      {"<p>unclosed <b>bold", "<p>unclosed <b>bold</b></p>"},
      {R"h(<span data-entry="word one" data-x_y.z="1">w</span>)h",
       R"h(<span data-entry="word one" data-x_y.z="1">w</span>)h"},
  });
}

// Schemes hidden by leading spaces, tabs and newlines, or character references, are still refused,
// because the check runs on the parsed value. Input `target`, `rel` and `ping` are dropped, and
// only outside links get the added pair.
TEST(SanitizeMdxHtml, LinksKeepSafeTargetsOnly) {
  expectAll({
      {R"h(<a href="#" data-entry="run">run</a>)h", R"h(<a href="#" data-entry="run">run</a>)h"},
      {R"h(<a href="https://example.org/a?b=1&amp;c=2">x</a>)h",
       R"h(<a href="https://example.org/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer">x</a>)h"},
      {R"h(<a href="mailto:a@example.org">m</a>)h",
       R"h(<a href="mailto:a@example.org" target="_blank" rel="noopener noreferrer">m</a>)h"},
      {R"h(<a href="javascript:alert(1)">x</a>)h", "<a>x</a>"},
      {R"h(<a href="  JaVaScRiPt:alert(1)">x</a>)h", "<a>x</a>"},
      {"<a href=\"java\tscr\nipt:alert(1)\">x</a>", "<a>x</a>"},
      {R"h(<a href="&#106;avascript:alert(1)">x</a>)h", "<a>x</a>"},
      {R"h(<a href="&#x01;javascript:alert(1)">x</a>)h", "<a>x</a>"},
      {R"h(<a href="vbscript:msgbox(1)">x</a>)h", "<a>x</a>"},
      {R"h(<a href="data:text/html,<script>alert(1)</script>">x</a>)h", "<a>x</a>"},
      {R"h(<a href="data:image/png;base64,AAAA">x</a>)h", "<a>x</a>"},
      {R"h(<a href="sound://hello.mp3">x</a>)h", "<a>x</a>"},
      {R"h(<a href="../../etc/passwd">x</a>)h", "<a>x</a>"},
      {R"h(<a href="https://e.org" target="_self" rel="opener" ping="https://t.org">x</a>)h",
       R"h(<a href="https://e.org" target="_blank" rel="noopener noreferrer">x</a>)h"},
  });
}

// A refused source removes the whole `img`. The prefix test ignores case, but the value is written
// out as given. Unlisted attributes such as `srcset` and `onerror` go even when the image stays.
TEST(SanitizeMdxHtml, ImagesKeepInlinedPicturesOnly) {
  expectAll({
      {R"h(<img src="data:image/png;base64,iVBORw0KGgo=" alt="p">)h",
       R"h(<img src="data:image/png;base64,iVBORw0KGgo=" alt="p">)h"},
      {R"h(<img src="DATA:image/JPEG;base64,/9j/">)h",
       R"h(<img src="DATA:image/JPEG;base64,/9j/">)h"},
      {R"h(<img src="data:image/gif,GIF89a">)h", R"h(<img src="data:image/gif,GIF89a">)h"},
      {R"h(<img src="data:image/webp;base64,UklG">)h",
       R"h(<img src="data:image/webp;base64,UklG">)h"},
      {R"h(<img src="data:image/svg+xml;base64,PHN2Zz4=">)h", ""},
      {R"h(<img src="data:image/pngx;base64,AA">)h", ""},
      {R"h(<img src="data:text/html;base64,PHNjcmlwdD4=">)h", ""},
      {R"h(<img src="https://tracker.example/p.gif">)h", ""},
      {R"h(<img src="//tracker.example/p.gif">)h", ""},
      {R"h(<img src="local.png">)h", ""},
      {R"h(<img src="javascript:alert(1)">)h", ""},
      {R"h(<img src=x onerror="alert(1)">)h", ""},
      {R"h(<img src="data:image/png;base64,AA" onerror="alert(1)" srcset="https://e.org/a.png 2x">)h",
       R"h(<img src="data:image/png;base64,AA">)h"},
      {R"h(<p background="https://e.org/bg.png" lowsrc="x" dynsrc="y">t</p>)h", "<p>t</p>"},
      {R"h(<video poster="https://e.org/p.png"><source src="https://e.org/v.mp4"></video>)h", ""},
  });
}

// `form` and `button` fall to the default policy, so their text ("go") stays while `input` goes.
// The last case expects each invalid byte to be replaced by U+FFFD in UTF-8.
TEST(SanitizeMdxHtml, DropsCodeAndEverythingThatLoads) {
  expectAll({
      {"<script>alert(1)</script>ok", "ok"},
      {"<SCRIPT SRC=//e.org/x.js></SCRIPT>ok", "ok"},
      {"<style>body{background:url(//e.org)}</style>ok", "ok"},
      {R"h(<iframe src="https://e.org"></iframe>ok)h", "ok"},
      {R"h(<object data="x.swf"><param name="a" value="b"></object>ok)h", "ok"},
      {R"h(<embed src="x.swf">ok)h", "ok"},
      {R"h(<link rel="stylesheet" href="//e.org/s.css">ok)h", "ok"},
      {R"h(<meta http-equiv="refresh" content="0;url=//e.org">ok)h", "ok"},
      {R"h(<base href="https://e.org/">ok)h", "ok"},
      {R"h(<svg><script>alert(1)</script><a xlink:href="javascript:alert(1)">x</a></svg>ok)h",
       "ok"},
      {R"h(<math><mtext><img src=x onerror=alert(1)></mtext></math>ok)h", "ok"},
      {R"h(<audio src="a.mp3" autoplay></audio>ok)h", "ok"},
      {R"h(<form action="https://e.org"><input name="q"><button formaction="x">go</button></form>)h",
       "go"},
      {R"h(<textarea><img src=x onerror=alert(1)></textarea>ok)h", "ok"},
      {R"h(<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>)h", ""},
      {R"h(<template><img src=x onerror=alert(1)></template>ok)h", "ok"},
      {"<!-- <img src=x onerror=alert(1)> -->ok", "ok"},
      {R"h(<custom-tag onclick="alert(1)">kept text</custom-tag>)h", "kept text"},
      {R"h(<div onclick="alert(1)" onmouseover='x' ONLOAD=y autofocus id="x" name="y">t</div>)h",
       "<div>t</div>"},
      {R"h(<p title="&quot;><script>alert(1)</script>">t</p>)h",
       R"h(<p title="&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;">t</p>)h"},
      {"<p>\xff\xfe broken</p>", "<p>\xef\xbf\xbd\xef\xbf\xbd broken</p>"},
  });
}

// Blocked words are matched only in lowercased text with no backslash, as the escaped and
// mixed-case cases show.
TEST(SanitizeMdxHtml, StylesThatCouldLoadAreDroppedAndTheRestStays) {
  expectAll({
      {R"h(<p style="background:url(https://e.org/x.png)" class="k">t</p>)h",
       R"h(<p class="k">t</p>)h"},
      {R"h(<p style="background: URL ( x )">t</p>)h",
       R"h(<p style="background: URL ( x )">t</p>)h"},
      {R"h(<p style="background:Url(x)">t</p>)h", "<p>t</p>"},
      {R"h(<p style="background:u\72l(x)">t</p>)h", "<p>t</p>"},
      {R"h(<p style="background:&#117;rl(x)">t</p>)h", "<p>t</p>"},
      {R"h(<p style="background-image:image-set('a.png' 1x)">t</p>)h", "<p>t</p>"},
      {R"h(<p style="background-image:-webkit-image-set('a.png' 1x)">t</p>)h", "<p>t</p>"},
      {R"h(<p style="width:expression(alert(1))">t</p>)h", "<p>t</p>"},
      {R"h(<p style="@import 'x.css'">t</p>)h", "<p>t</p>"},
      {R"h(<p style="-moz-binding:x">t</p>)h", "<p>t</p>"},
      {R"h(<p style="color:blue" title="a">t</p>)h", R"h(<p style="color:blue" title="a">t</p>)h"},
  });
}

// Builds 100000 unclosed start tags of each kind and counts start tags in the output. The bound of
// twice the limit leaves room for elements the parser adds, such as inside tables.
TEST(SanitizeMdxHtml, HundredThousandNestedElementsDoNotExhaustTheStack) {
  for (std::string tag : {"div", "span", "b", "table", "blockquote", "x-y"}) {
    std::string html;
    for (int i = 0; i < 100000; ++i) html += "<" + tag + ">";
    html += "deep";
    const std::string out = sanitizeMdxHtml(html);
    EXPECT_NE(out.find("deep"), std::string::npos) << tag;
    std::size_t opened = 0;
    for (std::size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
      if (at + 1 < out.size() && out[at + 1] != '/') ++opened;
    }
    EXPECT_LE(opened, 2 * kSanitizeMaxDepth) << tag;
  }
}

// With 266 divs, the 10 beyond the limit are dropped and their first 10 end tags swallowed. That
// leaves exactly 256 balanced divs, with `<p>` back at the top level.
TEST(SanitizeMdxHtml, DepthBoundKeepsTextAndBalancesEndTags) {
  std::string html;
  const std::size_t depth = kSanitizeMaxDepth + 10;
  for (std::size_t i = 0; i < depth; ++i) html += "<div>";
  html += "inner";
  for (std::size_t i = 0; i < depth; ++i) html += "</div>";
  html += "<p>after</p>";
  const std::string out = sanitizeMdxHtml(html);
  std::string expected;
  for (std::size_t i = 0; i < kSanitizeMaxDepth; ++i) expected += "<div>";
  expected += "inner";
  for (std::size_t i = 0; i < kSanitizeMaxDepth; ++i) expected += "</div>";
  expected += "<p>after</p>";
  EXPECT_EQ(out, expected);
}

TEST(SanitizeMdxHtml, ElementsBrokenByStrayEndTagsStillCountTowardsTheBound) {
  // "</div>" cannot close a div outside the table it sits in, so the parser
  // keeps nesting; the bound must not be fooled into counting down.
  std::string html;
  // Each iteration leaves both `div` and `table` on the tokenizer's stack, because the end tag
  // stops at the table boundary. The stack therefore grows by two per iteration and reaches the
  // limit after 128 iterations.
  for (int i = 0; i < 20000; ++i) html += "<div><table></div>";
  html += "end";
  const std::string out = sanitizeMdxHtml(html);
  EXPECT_NE(out.find("end"), std::string::npos);
}

TEST(SanitizeMdxHtml, OutputIsStable) {
  // Misnested inputs that the parser restructures. Sanitizing the result a second time must
  // reproduce it exactly.
  for (const std::string html : {
           R"h(<table><tr><td>a<div>b</table>c)h",
           R"h(<a href="https://e.org">x<a href="#">y</a></a>)h",
           R"h(<p>a<ul><li>b</ul>)h",
           R"h(<b><i>x</b>y</i>)h",
       }) {
    const std::string once = sanitizeMdxHtml(html);
    EXPECT_EQ(sanitizeMdxHtml(once), once) << html;
  }
}

}  // namespace
}  // namespace mirel::dict
