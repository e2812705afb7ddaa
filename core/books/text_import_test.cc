/*
 * Checks that converting the same input twice gives identical EPUB bytes, and pins the hashes of
 * one plain-text and one Markdown conversion. The result's name comes from the title in the text's
 * header.
 */
#include "core/books/text_import.h"

#include <gtest/gtest.h>

#include <string>

#include "core/storage/hash.h"

namespace mirel::books {
namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(TextFileToEpub, DeterministicGoldenBytes) {
  Bytes input = bytesOf("Title: Golden\nAuthor: Gold Smith\n\nFirst paragraph.\n\nSecond.\n");
  ConvertedBook first = textFileToEpub("golden.txt", input, false);
  ConvertedBook second = textFileToEpub("golden.txt", input, false);
  EXPECT_EQ(first.bytes, second.bytes);
  EXPECT_EQ(first.name, "Golden.epub");
  EXPECT_EQ(first.type, "application/epub+zip");
  // A change here changes every converted book's hash: re-imports would duplicate.
  EXPECT_EQ(hashBlob(first.bytes),
            "0ec986c5c39a53f13a75b0c2bac917080ab9dfb464e71740aa6c78840650e296");

  // The front matter also sets series, series index and tags, so the pinned hash covers a Markdown
  // book that has all of them.
  Bytes markdown =
      bytesOf("---\ntitle: Md\nseries: S\nseries_index: 3\ntags: x\n---\n# Md\n\n*hi*\n");
  EXPECT_EQ(hashBlob(textFileToEpub("md.md", markdown, true).bytes),
            "d1543108811dcfa88f5c74ce234be7b55ab364c5a42a7466e0025ecd15c56472");
}

}  // namespace
}  // namespace mirel::books
