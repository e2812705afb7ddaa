// DictZip: gzip files whose "RA" extra field lists fixed-size chunks, each
// compressed so that it can be inflated on its own. Reading a range inflates
// only the chunks that cover it.
//
// Errors (mirel::Error codes):
//   "dictzip_format"   not a gzip file with a version-1 "RA" field, or the
//                      chunk table points outside the file
//   "dictzip_data"     a chunk does not inflate to its declared size, or a
//                      source being written ends early
//   "dictzip_size"     data too large for the chunk length asked for
//   "io_error"         the file being written cannot be written
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/dictionary/byte_source.h"

namespace mirel::dict {

class DictZipReader {
 public:
  // Reads the header and the chunk table only.
  explicit DictZipReader(ByteSource file);

  // The uncompressed size the chunk table describes.
  std::uint64_t size() const { return uncompressedSize_; }
  std::uint32_t chunkLength() const { return chunkLength_; }

  // [offset, offset + length) of the uncompressed data, cut at its end.
  Bytes read(std::uint64_t offset, std::uint64_t length) const;

 private:
  // The chunk's first `limit` bytes (all of it by default).
  Bytes inflateChunk(std::size_t index, std::size_t limit = SIZE_MAX) const;

  ByteSource file_;
  std::uint32_t chunkLength_ = 0;
  std::vector<std::uint64_t> chunkOffsets_;  // compressed start of each chunk, plus the end
  std::uint64_t uncompressedSize_ = 0;
};

// True when `head` starts with the gzip signature 1F 8B.
bool hasGzipSignature(const Bytes& head);

// A source over the uncompressed data of a DictZip file.
ByteSource dictZipSource(ByteSource file);

// The chunk length for rewriting `size` bytes: short, so that a look-up
// inflates little, but long enough that the chunk table fits the 64 KiB gzip
// extra field (at most 32,000 chunks, never shorter than 4 KiB). Zero when
// the data is too large for any chunk whose compressed form fits the table.
std::uint32_t smallChunkLength(std::uint64_t size);

struct DictZipWriteOptions {
  std::uint32_t chunkLength = 4096;
  // `source` is read in pieces of this many bytes (aligned with the chunks
  // of a DictZip source, each of them is inflated once).
  std::uint64_t readPiece = 1 << 20;
  // Told the uncompressed bytes written so far; may throw to abandon.
  std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
};

// Writes the bytes of `source` to `out` as a DictZip file: one gzip member
// whose chunks are compressed independently. Memory stays at one read piece
// plus one chunk, whatever the size. `out` is replaced; on failure it may
// hold a partial file, which the caller removes.
void writeDictZip(const ByteSource& source, const std::filesystem::path& out,
                  const DictZipWriteOptions& options);

}  // namespace mirel::dict
