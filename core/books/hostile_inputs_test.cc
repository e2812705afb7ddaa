// Replays hostile and damaged inputs through the fuzzing entry points: every
// one must end in a result or a mirel::Error.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/books/book.h"
#include "core/books/fuzz_entry.h"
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
