/*
 * Exercises the blob store in temporary folders: staging and committing, storing equal content
 * once, byte ranges, cleanup of uncommitted and stale temporaries, and rejection of bad hashes.
 * Results are checked against hashBlob and sha256Hex and by counting files on disk.
 */
#include "core/storage/blob_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/error.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

// The i / 256 term shifts each 256-byte block, so equal offsets in different blocks differ: byte 0
// is 0 but byte 256 is 1, which exposes an offset mistake.
Bytes pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
  return out;
}

// Counts regular files only, so the folders made by staging and commit do not count; a missing
// folder counts as 0.
std::size_t filesUnder(const std::filesystem::path& dir) {
  std::size_t n = 0;
  if (!std::filesystem::exists(dir)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    n += entry.is_regular_file();
  }
  return n;
}

TEST(BlobStore, RoundTripIsContentAddressed) {
  testing::TempDir dir;
  BlobStore blobs(dir.path() / "blobs");
  const Bytes data = pattern(200000);
  StagedBlob staged = blobs.stage(data);
  EXPECT_EQ(staged.ref().hash, hashBlob(data));
  EXPECT_EQ(staged.ref().size, data.size());
  EXPECT_FALSE(blobs.contains(staged.ref().hash));  // not visible before commit
  blobs.commit(staged);
  const std::string hash = hashBlob(data);
  EXPECT_EQ(blobs.pathOf(hash), dir.path() / "blobs" / hash.substr(0, 2) / hash);
  EXPECT_EQ(blobs.read(hash), data);
  EXPECT_EQ(blobs.size(hash), data.size());
  // Commit moved the temporary file away, leaving nothing in tmp.
  EXPECT_EQ(filesUnder(dir.path() / "blobs" / "tmp"), 0u);

  // The same content again: one file.
  StagedBlob again = blobs.stage(data);
  blobs.commit(again);
  // The second commit found an equal-sized file and dropped its staged copy, so only one file
  // exists.
  EXPECT_EQ(filesUnder(dir.path() / "blobs"), 1u);

  blobs.remove(hash);
  EXPECT_FALSE(blobs.contains(hash));
  // Removing a hash that is no longer stored does not throw.
  EXPECT_NO_THROW(blobs.remove(hash));
}

TEST(BlobStore, ByteRanges) {
  testing::TempDir dir;
  BlobStore blobs(dir.path());
  const Bytes data = pattern(1000);
  StagedBlob staged = blobs.stage(data);
  blobs.commit(staged);
  const std::string hash = staged.ref().hash;
  struct Case {
    ByteRange range;
    std::size_t from, to;
  } cases[] = {
      {{0, std::nullopt}, 0, 1000},       {{10, 20}, 10, 30}, {{990, 100}, 990, 1000},
      {{1000, std::nullopt}, 1000, 1000}, {{0, 0}, 0, 0},     {{999, 1}, 999, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blobs.read(hash, c.range), Bytes(data.begin() + c.from, data.begin() + c.to))
        << c.range.offset;
  }
  try {
    // One byte past the end is the first offset that is refused.
    blobs.read(hash, {1001, std::nullopt});
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), kInvalidArgument);
  }
}

TEST(BlobStore, UncommittedStagingLeavesNothing) {
  testing::TempDir dir;
  BlobStore blobs(dir.path());
  { StagedBlob staged = blobs.stage(pattern(10)); }
  // Staging created the tmp folder, but the uncommitted file was unlinked at the end of its scope.
  EXPECT_EQ(filesUnder(dir.path()), 0u);
}

TEST(BlobStore, StagesBigFileFromDiskInPieces) {
  testing::TempDir dir;
  BlobStore blobs(dir.path() / "blobs");
  // 3 MiB plus 17 bytes is 48 full 64 KiB pieces and a 17-byte remainder, so the last piece is
  // partial.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 253);
  testing::writeAll(dir.path() / "book.epub", big);
  std::vector<std::uint64_t> copied;
  StagedBlob staged =
      blobs.stageFile(dir.path() / "book.epub", [&](std::uint64_t n) { copied.push_back(n); });
  // Progress moves within the file and ends at its size.
  ASSERT_GT(copied.size(), 2u);
  EXPECT_TRUE(std::is_sorted(copied.begin(), copied.end()));
  EXPECT_EQ(copied.back(), big.size());
  EXPECT_EQ(staged.ref().hash, sha256Hex(big));
  EXPECT_EQ(staged.ref().hash, hashBlob(dir.path() / "book.epub"));
  blobs.commit(staged);
  EXPECT_EQ(testing::readAll(blobs.pathOf(sha256Hex(big))), big);
}

TEST(BlobStore, BadHashesNameNoPath) {
  testing::TempDir dir;
  BlobStore blobs(dir.path());
  for (const std::string& bad :
       std::vector<std::string>{"../../etc/passwd", "", "ABCDEF", std::string(64, 'z')}) {
    try {
      blobs.read(bad);
      FAIL() << bad;
    } catch (const Error& error) {
      EXPECT_EQ(error.code(), kInvalidArgument);
    }
  }
  try {
    // A well-formed hash with no file behind it is not_found rather than invalid_argument.
    blobs.read(sha256Hex("never stored"));
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), kNotFound);
  }
}

TEST(BlobStoreCleanup, RemovesOnlyOldLeftoverTemporaries) {
  testing::TempDir dir;
  BlobStore store(dir.path() / "blobs");
  const auto tmp = dir.path() / "blobs" / "tmp";
  std::filesystem::create_directories(tmp);
  // Only put-old is both old enough and named with the staging prefix; other-old is old but lacks
  // the prefix.
  for (const char* name : {"put-old", "put-new", "other-old"}) std::ofstream(tmp / name) << "x";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  std::filesystem::last_write_time(tmp / "put-old", old);
  std::filesystem::last_write_time(tmp / "other-old", old);
  EXPECT_EQ(store.removeStaleTemporaries(), 1u);
  EXPECT_FALSE(std::filesystem::exists(tmp / "put-old"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "put-new"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "other-old"));
  // A store whose tmp folder was never created reports 0 without throwing.
  EXPECT_EQ(BlobStore(dir.path() / "missing").removeStaleTemporaries(), 0u);
}

}  // namespace
}  // namespace mirel
