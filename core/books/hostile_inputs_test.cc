// Replays hostile and damaged inputs through the fuzzing entry points: every
// one must end in a result or a mirel::Error.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/books/book.h"
#include "core/books/fuzz_entry.h"
#include "core/books/headless_book.h"
#include "core/books/section_document.h"
#include "core/books/test_support.h"

namespace mirel::books {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && ext != ".sh" && ext != ".py") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HostileInputs, CorpusIsRefusedCleanly) {
  std::vector<fs::path> files = filesIn(testing::testdata("books/hostile"));
  ASSERT_GE(files.size(), 6u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Bytes bytes = testing::readFile(file);
    EXPECT_NO_THROW(fuzzBook(bytes));
    EXPECT_NO_THROW(fuzzSectionDocument(bytes));
    EXPECT_NO_THROW(fuzzTextImport(bytes));
  }
}

TEST(HostileInputs, HostileBooksGiveTheirErrors) {
  struct Case {
    const char* file;
    const char* code;
  };
  for (const Case& c : std::vector<Case>{{"bomb.epub", kBookTooLarge},
                                         {"slip.epub", kBookFormat},
                                         {"laughs.epub", kBookFormat},
                                         {"laughs.fb2", kBookFormat},
                                         {"xxe.fb2", kBookFormat},
                                         {"truncated.epub", kBookFormat}}) {
    SCOPED_TRACE(c.file);
    Bytes bytes = testing::readFile(testing::testdata(std::string("books/hostile/") + c.file));
    std::string code;
    try {
      makeBook(bytes);
    } catch (const Error& e) {
      code = e.code();
    }
    EXPECT_EQ(code, c.code);
  }
}

std::string errorCodeOf(const std::function<void()>& work, std::string* message = nullptr) {
  try {
    work();
  } catch (const Error& e) {
    if (message != nullptr) *message = e.what();
    return e.code();
  }
  return "";
}

std::string uniqueAttributes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"\"";
  return out;
}

// Small sections whose parsed tree would take gigabytes: the reader's route
// (the canonical document) and the headless book refuse each of them.
TEST(HostileInputs, SectionBombsAreRefused) {
  using testing::repeat;
  using testing::xhtmlPage;
  struct Case {
    const char* name;
    std::string section;
  };
  const std::vector<Case> cases = {
      {"past the size cap", xhtmlPage(repeat("<p>a</p>", 2'200'000))},
      {"tiny elements", xhtmlPage(repeat("<p>a</p>", 300'000))},
      {"empty elements", xhtmlPage(repeat("<b/>", 600'000))},
      {"attributes", xhtmlPage(repeat("<p" + uniqueAttributes(100) + ">a</p>", 3'000))},
      // Checking attributes for duplicates takes quadratic time.
      {"crowded element", xhtmlPage("<p" + uniqueAttributes(20'000) + ">a</p>")},
      {"comments", xhtmlPage(repeat("<!---->", 600'000))},
      // Not XML (the end tag does not match), so read as HTML.
      {"html soup", "<html><body><p>x<br></p>" + repeat("<p>a", 300'000)},
      // One text node, but four times larger once escaped.
      {"escaped text", xhtmlPage("<p>" + std::string(15 << 20, '>') + "</p>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_EQ(errorCodeOf(
                  [&] {
                    canonicalSectionDocument(c.section, "a/b.xhtml", {"/r/", false});
                  },
                  &message),
              kBookTooLarge);
    EXPECT_EQ(message, kSectionTooLarge);
    HeadlessBook book = createHeadlessBook(testing::oneSectionEpub(c.section));
    EXPECT_EQ(errorCodeOf([&] { extractSectionBlocks(book, 0); }, &message), kBookTooLarge);
    EXPECT_EQ(message, kSectionTooLarge);
    EXPECT_NO_THROW(fuzzSectionDocument(
        {reinterpret_cast<const std::uint8_t*>(c.section.data()), c.section.size()}));
  }
}

// A FictionBook is one document for the whole book: its tree is capped too.
TEST(HostileInputs, Fb2BombIsRefused) {
  std::string fb2 = "<FictionBook><body><section>" + testing::repeat("<p>a</p>", 600'000) +
                    "</section></body></FictionBook>";
  std::string message;
  EXPECT_EQ(
      errorCodeOf([&] { makeBook(Bytes(fb2.begin(), fb2.end()), {.name = "b.fb2"}); }, &message),
      kBookTooLarge);
  EXPECT_EQ(message, "The book is too large");
}

// A whole book in one section, as some converters make them: several
// megabytes of paragraphs with inline markup stay readable.
TEST(HostileInputs, LargeRealSectionsAreRead) {
  const std::string paragraph =
      "<p class=\"body\" id=\"p\">It was a <em>dark</em> and stormy night; the rain fell "
      "in torrents, except at occasional intervals, when it was checked by a violent gust "
      "of wind which swept up the streets (for it is in London that our scene lies), "
      "rattling along the housetops, and fiercely agitating the scanty flame of the "
      "<a href=\"notes.xhtml#n1\">lamps</a> that struggled against the darkness.</p>\n";
  const std::size_t count = (std::size_t{12} << 20) / paragraph.size();
  std::string section = testing::xhtmlPage(testing::repeat(paragraph, count));
  ASSERT_LT(section.size(), kMaxSectionBytes);
  HeadlessBook book = createHeadlessBook(testing::oneSectionEpub(section));
  std::vector<std::string> blocks = extractSectionBlocks(book, 0);
  ASSERT_EQ(blocks.size(), count);
  EXPECT_TRUE(blocks.back().starts_with("It was a dark and stormy night"));
  EXPECT_FALSE(canonicalSectionDocument(section, "a/b.xhtml", {"/r/", false}).empty());
}

// Every fixture cut short at many points and with bytes flipped.
TEST(HostileInputs, TruncatedAndCorruptedFixtures) {
  for (const fs::path& file : filesIn(testing::testdata("books"))) {
    SCOPED_TRACE(file.filename().string());
    Bytes bytes = testing::readFile(file);
    std::size_t step = std::max<std::size_t>(1, bytes.size() / 16);
    for (std::size_t cut = 0; cut < bytes.size(); cut += step) {
      Bytes head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_NO_THROW(fuzzBook(head)) << cut;
    }
    Bytes flipped = bytes;
    for (std::size_t i = 7; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
    EXPECT_NO_THROW(fuzzBook(flipped));
    EXPECT_NO_THROW(fuzzTextImport(flipped));
  }
}

}  // namespace
}  // namespace mirel::books
