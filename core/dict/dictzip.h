// DictZip: gzip files whose "RA" extra field lists fixed-size chunks, each
// compressed so that it can be inflated on its own. Reading a range inflates
// only the chunks that cover it.
//
// Errors (mirel::Error codes):
//   "dictzip_format"   not a gzip file with a version-1 "RA" field, or the
//                      chunk table points outside the file
//   "dictzip_data"     a chunk does not inflate to its declared size
#pragma once

#include <cstdint>
#include <vector>

#include "core/dict/byte_source.h"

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
  Bytes inflateChunk(std::size_t index) const;

  ByteSource file_;
  std::uint32_t chunkLength_ = 0;
  std::vector<std::uint64_t> chunkOffsets_;  // compressed start of each chunk, plus the end
  std::uint64_t uncompressedSize_ = 0;
};

// True when `head` starts with the gzip signature 1F 8B.
bool hasGzipSignature(const Bytes& head);

// A source over the uncompressed data of a DictZip file.
ByteSource dictZipSource(ByteSource file);

}  // namespace mirel::dict
