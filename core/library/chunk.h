// Cutting a book section's text blocks into the chunks that full-text
// search (and the book assistant) index.
//
// All lengths and offsets are UTF-16 code units, as the interface counts
// characters. A chunk's `text` is what is indexed (its body with a short
// overlap from the chunk before it in the same block); `body` is its own
// text, used for excerpts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::library {

struct ChunkOptions {
  int target = 500;      // the most characters of a chunk body (bar merging)
  int overlap = 50;      // code points of the previous body prefixed to `text`
  int minimum = 100;     // a shorter last chunk of a block joins the one before
  int pageChars = 1500;  // characters per estimated page
};

inline constexpr ChunkOptions DEFAULT_CHUNK_OPTIONS{};

struct Chunk {
  std::string id;  // "<sectionIndex>:<blockIndex>:<start>"
  int sectionIndex = 0;
  int blockIndex = 0;
  std::int32_t start = 0;  // the first piece's offsets within its block
  std::int32_t end = 0;
  std::u16string text;
  std::u16string body;
  int page = 1;
  std::optional<std::string> chapterTitle;  // trimmed, never blank
};

// `charOffset` is the number of characters in all earlier sections of the
// book (for the page estimate); `lang` chooses the sentence and word rules.
std::vector<Chunk> chunkSection(int sectionIndex, const std::vector<std::u16string>& blocks,
                                std::string_view lang, std::int64_t charOffset = 0,
                                const ChunkOptions& options = DEFAULT_CHUNK_OPTIONS,
                                std::optional<std::string_view> chapterTitle = std::nullopt);

}  // namespace mirel::library
