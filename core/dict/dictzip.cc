/*
 * Gives random access to the uncompressed contents of a DictZip file. The constructor parses the
 * gzip header and the "RA" chunk table into chunkOffsets_, then inflates the last chunk to learn
 * the exact uncompressed size. read maps a range onto chunk indexes and inflates each covering
 * chunk through inflateChunk on every call, with no cache. dictZipSource puts a shared reader
 * behind a plain ByteSource.
 */
#include "core/dict/dictzip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/error.h"

namespace mirel::dict {
namespace {

constexpr std::uint64_t kMaxHeader = 1 << 20;  // the chunk table of a 4 GiB file fits

[[noreturn]] void formatError(const std::string& why) {
  throw Error("dictzip_format", "not a DictZip file: " + why);
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) formatError("header ends early");
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

bool hasGzipSignature(const Bytes& head) {
  return head.size() >= 2 && head[0] == 0x1F && head[1] == 0x8B;
}

DictZipReader::DictZipReader(ByteSource file) : file_(std::move(file)) {
  // Only the first min(file size, 1 MiB) bytes are loaded, so the extra field and any name or
  // comment must end within them.
  const Bytes head = file_.read(0, std::min(file_.size, kMaxHeader));
  // Byte 2 is the compression method and must be 8 (deflate); byte 3 holds the flags, and FEXTRA
  // (0x04) must be set because the chunk table lives in the extra field.
  if (!hasGzipSignature(head) || head.size() < 10 || head[2] != 8) formatError("no gzip header");
  const std::uint8_t flags = head[3];
  if (!(flags & 0x04)) formatError("no extra field");
  const std::size_t xlen = le16(head, 10);
  std::size_t pos = 12;
  const std::size_t extraEnd = pos + xlen;
  if (extraEnd > head.size()) formatError("extra field ends early");
  bool found = false;
  std::vector<std::uint16_t> sizes;
  // Walks the extra field's subfields (two id bytes, a 2-byte length, then the body) and skips any
  // that are not "RA"; an RA body is version, chunk length, chunk count, then one compressed size
  // per chunk.
  while (pos + 4 <= extraEnd) {
    const std::uint8_t si1 = head[pos], si2 = head[pos + 1];
    const std::size_t len = le16(head, pos + 2);
    const std::size_t body = pos + 4;
    if (body + len > extraEnd) formatError("extra subfield ends early");
    if (si1 == 'R' && si2 == 'A') {
      if (len < 6 || le16(head, body) != 1) formatError("unsupported RA version");
      chunkLength_ = le16(head, body + 2);
      const std::size_t count = le16(head, body + 4);
      if (len < 6 + 2 * count || chunkLength_ == 0) formatError("bad chunk table");
      for (std::size_t i = 0; i < count; ++i) sizes.push_back(le16(head, body + 6 + 2 * i));
      found = true;
    }
    pos = body + len;
  }
  if (!found) formatError("no RA field");
  pos = extraEnd;
  auto skipZeroTerminated = [&] {
    while (pos < head.size() && head[pos] != 0) ++pos;
    if (pos >= head.size()) formatError("header name ends early");
    ++pos;
  };
  // The optional parts after the extra field come in gzip order: file name (0x08), comment (0x10),
  // then a 2-byte header CRC (0x02); the first chunk starts right after them.
  if (flags & 0x08) skipZeroTerminated();
  if (flags & 0x10) skipZeroTerminated();
  if (flags & 0x02) pos += 2;
  std::uint64_t offset = pos;
  chunkOffsets_.push_back(offset);
  for (std::uint16_t s : sizes) {
    offset += s;
    chunkOffsets_.push_back(offset);
  }
  if (offset > file_.size) formatError("chunks reach past the end of the file");
  uncompressedSize_ = static_cast<std::uint64_t>(sizes.size()) * chunkLength_;
  // The last chunk may be short; its true length is known only by inflating it.
  if (!sizes.empty()) {
    uncompressedSize_ -= chunkLength_;
    uncompressedSize_ += inflateChunk(sizes.size() - 1).size();
  }
}

Bytes DictZipReader::inflateChunk(std::size_t index) const {
  const std::uint64_t start = chunkOffsets_[index];
  const Bytes in = file_.read(start, chunkOffsets_[index + 1] - start);
  Bytes out(chunkLength_);
  z_stream zs{};
  // Negative window bits inflate raw deflate data with no zlib or gzip wrapper; the output buffer
  // holds exactly one chunk length, so a chunk that would inflate to more leaves input unread and
  // is rejected below.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw Error("dictzip_data", "cannot start inflating");
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_SYNC_FLUSH);
  const std::size_t produced = out.size() - zs.avail_out;
  const bool inputLeft = zs.avail_in > 0;
  inflateEnd(&zs);
  // Chunks end on a flush point, not a stream end, so Z_OK and Z_BUF_ERROR are normal.
  if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || (inputLeft && rc != Z_STREAM_END))
    throw Error("dictzip_data", "a DictZip chunk is damaged");
  // chunkOffsets_ has one entry more than there are chunks, so this holds for every chunk but the
  // last: with 3 chunks, index 1 passes 3 < 4 and index 2 fails 4 < 4.
  if (index + 2 < chunkOffsets_.size() && produced != chunkLength_)
    throw Error("dictzip_data", "a DictZip chunk is shorter than its chunk length");
  out.resize(produced);
  return out;
}

Bytes DictZipReader::read(std::uint64_t offset, std::uint64_t length) const {
  Bytes out;
  if (offset >= uncompressedSize_ || length == 0) return out;
  const std::uint64_t end = offset + std::min(length, uncompressedSize_ - offset);
  out.reserve(end - offset);
  // Example with chunk length 100: offset 95, length 10 gives end 105, which takes bytes 95..100
  // of chunk 0 and 0..5 of chunk 1.
  for (std::uint64_t chunk = offset / chunkLength_; chunk * chunkLength_ < end; ++chunk) {
    const Bytes data = inflateChunk(chunk);
    const std::uint64_t chunkStart = chunk * chunkLength_;
    const std::uint64_t from = std::max(offset, chunkStart) - chunkStart;
    const std::uint64_t to = std::min<std::uint64_t>(end - chunkStart, data.size());
    if (from < to) out.insert(out.end(), data.begin() + from, data.begin() + to);
  }
  return out;
}

ByteSource dictZipSource(ByteSource file) {
  auto reader = std::make_shared<const DictZipReader>(std::move(file));
  return {reader->size(), [reader](std::uint64_t offset, std::uint64_t length) {
            return reader->read(offset, length);
          }};
}

}  // namespace mirel::dict
