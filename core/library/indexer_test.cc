/*
 * Tests indexBook and SearchIndexer against temporary storage, using FakeBook built from
 * plain-text files where each line is a section. The tests cover the status for each outcome,
 * reuse of the assistant's chunks, and background runs that skip fixed-layout and already indexed
 * books and prune deleted ones. They also cover cancellation mid-run, and a run that fails on a
 * damaged search database.
 */
#include "core/library/indexer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core/lang/text.h"
#include "core/storage/test_util.h"

namespace mirel::library {
namespace {

// A book whose sections are given as lists of blocks; a section can block
// until released so that a test can cancel while a book is being read.
class FakeBook : public BookText {
 public:
  explicit FakeBook(std::vector<std::vector<std::u16string>> sections, bool fixed = false)
      : sections_(std::move(sections)), fixed_(fixed) {}
  bool isFixedLayout() const override { return fixed_; }
  int sectionCount() const override { return static_cast<int>(sections_.size()); }
  SectionText section(int index) override {
    // Each section is titled "Section N" after its index; the index is not range-checked.
    return {sections_[static_cast<std::size_t>(index)], "Section " + std::to_string(index)};
  }
  std::vector<std::optional<std::string>> cfisForSection(
      int index, const std::vector<BlockSpan>& spans) override {
    std::vector<std::optional<std::string>> out;
    for (const auto& s : spans) {
      // The CFI is built from the section and block numbers. For example, section 1, block 0,
      // start 0 gives "epubcfi(/6/4!/4/2/1:0)".
      out.push_back("epubcfi(/6/" + std::to_string((index + 1) * 2) + "!/4/" +
                    std::to_string((s.block + 1) * 2) + "/1:" + std::to_string(s.start) + ")");
    }
    return out;
  }

 private:
  std::vector<std::vector<std::u16string>> sections_;
  bool fixed_;
};

class IndexerTest : public ::testing::Test {
 protected:
  void addBook(const std::string& hash, const std::string& format, const std::string& text,
               std::int64_t updatedAt, bool withFile = true) {
    storage_.library().putBook(
        {{"hash", hash}, {"format", format}, {"title", hash}, {"updatedAt", updatedAt}});
    // Without a file the record stands alone, which indexBook reports as kIndexNoFile.
    if (withFile) {
      storage_.library().putBookFile(
          hash, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
  }

  // Each stored file's text: "fail" throws, otherwise one section per line.
  OpenBookText opener() {
    return [this](const Book&, const FileContent& file) -> std::unique_ptr<BookText> {
      // The count is atomic because SearchIndexer calls the opener on its own thread. Tests use it
      // to prove whether a book was opened.
      ++opened_;
      std::string text(file.bytes.begin(), file.bytes.end());
      if (text == "fail") throw std::runtime_error("unreadable");
      std::vector<std::vector<std::u16string>> sections;
      std::size_t at = 0;
      // The `<=` bound yields a section after the last newline. So "a\nb" gives two sections,
      // "a\n" gives "a" and an empty one, and "" gives one empty section.
      while (at <= text.size()) {
        auto nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        sections.push_back({lang::toUtf16(text.substr(at, nl - at))});
        at = nl + 1;
      }
      return std::make_unique<FakeBook>(std::move(sections));
    };
  }

  testing::TempDir dir_;
  Storage storage_{dir_.path()};
  LibrarySearchStore store_{storage_};
  std::atomic<int> opened_ = 0;
};

TEST_F(IndexerTest, IndexBookRecordsStatusesAndErrors) {
  // Two lines give two sections, hence the two chunks expected below.
  addBook("ok", "EPUB", "First section.\nSecond one here.", 1);
  // Whitespace alone yields no chunks, which is expected to be recorded as empty rather than
  // indexed.
  addBook("blank", "TXT", "   ", 1);
  addBook("bad", "EPUB", "fail", 1);
  addBook("nofile", "EPUB", "", 1, false);
  addBook("audio", "AUDIO", "", 1, false);
  struct Case {
    std::string hash, status;
    std::optional<std::string> error;
    int chunks;
  } cases[] = {{"ok", kIndexIndexed, std::nullopt, 2},
               {"blank", kIndexEmpty, std::nullopt, 0},
               {"bad", kIndexError, kIndexFailed, 0},
               {"nofile", kIndexError, kIndexNoFile, 0},
               {"audio", kIndexEmpty, std::nullopt, 0}};
  for (const auto& c : cases) {
    auto book = storage_.library().getBook(c.hash);
    auto out = indexBook(*book, storage_.library(), opener(), {}, 42);
    ASSERT_TRUE(out) << c.hash;
    EXPECT_EQ(out->meta.status, c.status) << c.hash;
    EXPECT_EQ(out->meta.error, c.error) << c.hash;
    EXPECT_EQ(out->meta.chunkCount, c.chunks) << c.hash;
    // None of the records sets primaryLanguage, so each falls back to "en".
    EXPECT_EQ(out->meta.primaryLanguage, "en");
    EXPECT_EQ(out->meta.indexedAt, 42);
  }
  auto ok = indexBook(*storage_.library().getBook("ok"), storage_.library(), opener(), {}, 1);
  EXPECT_EQ(ok->chunks[1].chunkId, "1:0:0");
  EXPECT_EQ(ok->chunks[1].cfi, "epubcfi(/6/4!/4/2/1:0)");
  // The title comes from FakeBook's "Section N" for section 1.
  EXPECT_EQ(ok->chunks[1].chapterTitle, "Section 1");
}

TEST_F(IndexerTest, ReusesTheAssistantsChunks) {
  addBook("ok", "EPUB", "Text.", 1);
  auto reuse = [](const std::string& hash) {
    return std::vector<StoredChunk>{{hash, "0:0:0", u"reused", u"reused", {}, 0, {}, 1}};
  };
  auto out = indexBook(*storage_.library().getBook("ok"), storage_.library(), opener(), reuse, 1);
  EXPECT_EQ(out->meta.status, kIndexIndexed);
  EXPECT_EQ(out->chunks[0].text, u"reused");
  // The reuse callback returned chunks, so the file was never opened.
  EXPECT_EQ(opened_, 0);
}

// "p" is a PDF and is not a candidate. "b" throws in the opener and is saved as an error, yet it
// still counts as done, giving 2 of 2.
TEST_F(IndexerTest, BuildIndexesCandidatesOnceInTheBackground) {
  addBook("a", "EPUB", "Moby Dick whale.", 2);
  addBook("b", "TXT", "fail", 1);
  addBook("p", "PDF", "pdf", 3);
  std::atomic<int> changes = 0;
  SearchIndexer indexer(storage_.library(), store_, opener(), {}, [&] { ++changes; });
  EXPECT_EQ(indexer.status().state, "idle");
  ASSERT_TRUE(indexer.start());
  indexer.wait();
  auto status = indexer.status();
  EXPECT_EQ(status.state, "done");
  EXPECT_EQ(status.done, 2);
  EXPECT_EQ(status.total, 2);  // the PDF is fixed-layout
  // The total, each of the two books and the final state all notify the listener.
  EXPECT_GE(changes, 3);
  EXPECT_EQ(store_.getMeta("a")->status, kIndexIndexed);
  EXPECT_EQ(store_.getMeta("b")->status, kIndexError);
  EXPECT_FALSE(store_.getMeta("p"));

  // Indexed and failed books are not read again; the index of a book deleted
  // behind the library's back goes.
  storage_.library().deleteBook("b");
  ASSERT_TRUE(indexer.start());
  indexer.wait();
  // "a" has an index from the same file and the failed "b" is gone. Nothing is a candidate, so the
  // opener count stays at 2.
  EXPECT_EQ(indexer.status().total, 0);
  EXPECT_EQ(opened_, 2);
  EXPECT_FALSE(store_.getMeta("b"));
  EXPECT_TRUE(store_.getMeta("a"));
}

TEST_F(IndexerTest, CancelStopsBetweenBooks) {
  for (int i = 0; i < 5; ++i) addBook("h" + std::to_string(i), "EPUB", "Text here.", i);
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  // Every open blocks until released, so cancel() lands while the first book is at most being
  // opened.
  OpenBookText slow = [&](const Book& book, const FileContent& file) {
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return released; });
    }
    return opener()(book, file);
  };
  SearchIndexer indexer(storage_.library(), store_, slow);
  ASSERT_TRUE(indexer.start());
  // The first run is still "running", so a second start() is refused.
  EXPECT_FALSE(indexer.start());  // one run at a time
  // The stop is requested before the opener is released. The run therefore ends either at its loop
  // check or at indexBook's first section check.
  indexer.cancel();
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  indexer.wait();
  auto status = indexer.status();
  EXPECT_EQ(status.state, "cancelled");
  EXPECT_LT(status.done, 5);
  EXPECT_LT(store_.allMeta().size(), 5u);
}

TEST_F(IndexerTest, AFailingStoreFailsTheRunWithItsCode) {
  addBook("a", "EPUB", "Text.", 1);
  // A file in place of the search database makes it unreadable.
  testing::writeAll(dir_.path() / "mirel-library-search.sqlite", std::string(4096, 'x'));
  SearchIndexer indexer(storage_.library(), store_, opener());
  indexer.start();
  indexer.wait();
  // The store's failure reaches run() as an Error, so its code is reported rather than kInternal.
  EXPECT_EQ(indexer.status().state, "failed");
  EXPECT_EQ(indexer.status().error, "database_damaged");
}

}  // namespace
}  // namespace mirel::library
