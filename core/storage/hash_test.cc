/*
 * Checks the hash helpers: SHA-256 and MD5 against published test vectors, including input with an
 * embedded NUL; the buffer, stream and file forms of hashBlob agreeing on data that spans several
 * read pieces; a missing file reported as kNotFound; and isContentHash accepting only 64
 * lower-case hex characters.
 */
#include "core/storage/hash.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

TEST(Sha256Hex, KnownVectors) {
  struct Case {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  // The last case has an embedded U+0000: hashed, not taken as the end.
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.text), c.hex);
}

TEST(HashBlob, StreamFileAndBytesAgree) {
  testing::TempDir dir;
  // Larger than several read pieces and not a multiple of the piece size.
  std::string big(5 * 65536 + 123, '\0');
  // The pattern makes the pieces differ, so a dropped or repeated piece would change the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
  testing::writeAll(dir.path() / "big.bin", big);

  const std::string expected = sha256Hex(big);
  std::istringstream stream(big);
  // 5 × 65,536 + 123 bytes ends in a 123-byte partial read that has to be hashed as well.
  EXPECT_EQ(hashBlob(stream), expected);
  EXPECT_EQ(hashBlob(dir.path() / "big.bin"), expected);
  std::vector<std::uint8_t> bytes(big.begin(), big.end());
  EXPECT_EQ(hashBlob(bytes), expected);
}

TEST(HashBlob, MissingFileIsNotFound) {
  testing::TempDir dir;
  try {
    hashBlob(dir.path() / "missing");
    // Reached only if hashBlob did not throw.
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), kNotFound);
  }
}

TEST(Md5Hex, KnownVector) { EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72"); }

TEST(IsContentHash, AcceptsOnlyLowerHex64) {
  EXPECT_TRUE(isContentHash(sha256Hex("x")));
  EXPECT_FALSE(isContentHash("ABC"));
  EXPECT_FALSE(isContentHash(std::string(64, 'G')));
  // Exactly 64 characters but not hex, so a path-like name is refused.
  EXPECT_FALSE(isContentHash("../" + std::string(61, 'a')));
  EXPECT_FALSE(isContentHash(std::string(64, 'A')));
}

}  // namespace
}  // namespace mirel
