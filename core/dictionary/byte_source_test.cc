/*
 * Checks openFileSource against a ten-byte file: reads are clipped at the end, and the end offset
 * yields nothing. A copy keeps reading after the path is removed. A missing path and a directory
 * both fail with kNotFound.
 */
#include "core/dictionary/byte_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/error.h"
#include "core/temp_dir_for_tests.h"

namespace mirel::dict {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(OpenFileSource, ReadsPiecesCutAtTheEndAndOutlivesRemoval) {
  mirel::testing::TempDir dir;
  const auto path = dir.path() / "body.dict";
  std::ofstream(path, std::ios::binary) << "0123456789";
  ByteSource source = openFileSource(path);
  EXPECT_EQ(source.size, 10u);
  EXPECT_EQ(source.read(2, 3), bytesOf("234"));
  EXPECT_EQ(source.read(8, 100), bytesOf("89"));
  // An offset equal to the size gives empty bytes rather than an error.
  EXPECT_EQ(source.read(10, 1), Bytes());
  // The file stays open: a dictionary removed during a look-up still answers it.
  std::filesystem::remove(path);
  ByteSource copy = source;
  EXPECT_EQ(copy.read(0, 4), bytesOf("0123"));
}

TEST(OpenFileSource, RefusesMissingFilesAndFolders) {
  mirel::testing::TempDir dir;
  // The second path is the temporary directory itself: it exists but is not a regular file.
  for (const auto& path : {dir.path() / "missing", dir.path()}) {
    try {
      openFileSource(path);
      ADD_FAILURE() << path;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kNotFound);
    }
  }
}

}  // namespace
}  // namespace mirel::dict
