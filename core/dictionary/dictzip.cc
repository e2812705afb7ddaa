#include "core/dictionary/dictzip.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "core/error.h"

namespace mirel::dict {
namespace {

constexpr std::uint64_t kMaxHeader = 1 << 20;  // the chunk table of a 4 GiB file fits

// Rewritten files: the extra field holds 10 bytes plus 2 per chunk in at most
// 65,535 bytes; this many chunks leaves room. The longest chunk is the one
// the dictzip tool uses, whose worst-case compressed form still fits 16 bits.
constexpr std::uint64_t kMaxWrittenChunks = 32000;
constexpr std::uint32_t kMinChunkLength = 4096;
constexpr std::uint32_t kMaxChunkLength = 58315;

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
  const Bytes head = file_.read(0, std::min(file_.size, kMaxHeader));
  if (!hasGzipSignature(head) || head.size() < 10 || head[2] != 8) formatError("no gzip header");
  const std::uint8_t flags = head[3];
  if (!(flags & 0x04)) formatError("no extra field");
  const std::size_t xlen = le16(head, 10);
  std::size_t pos = 12;
  const std::size_t extraEnd = pos + xlen;
  if (extraEnd > head.size()) formatError("extra field ends early");
  bool found = false;
  std::vector<std::uint16_t> sizes;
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

Bytes DictZipReader::inflateChunk(std::size_t index, std::size_t limit) const {
  const std::uint64_t start = chunkOffsets_[index];
  const Bytes in = file_.read(start, chunkOffsets_[index + 1] - start);
  // Inflating stops at `limit`: an entry early in a chunk needs only its start.
  Bytes out(std::min<std::size_t>(limit, chunkLength_));
  z_stream zs{};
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
  const bool stoppedEarly = out.size() < chunkLength_ && produced == out.size();
  if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ||
      (inputLeft && rc != Z_STREAM_END && !stoppedEarly))
    throw Error("dictzip_data", "a DictZip chunk is damaged");
  if (index + 2 < chunkOffsets_.size() && produced != out.size())
    throw Error("dictzip_data", "a DictZip chunk is shorter than its chunk length");
  out.resize(produced);
  return out;
}

Bytes DictZipReader::read(std::uint64_t offset, std::uint64_t length) const {
  Bytes out;
  if (offset >= uncompressedSize_ || length == 0) return out;
  const std::uint64_t end = offset + std::min(length, uncompressedSize_ - offset);
  out.reserve(end - offset);
  for (std::uint64_t chunk = offset / chunkLength_; chunk * chunkLength_ < end; ++chunk) {
    const std::uint64_t chunkStart = chunk * chunkLength_;
    const Bytes data = inflateChunk(chunk, static_cast<std::size_t>(end - chunkStart));
    const std::uint64_t from = std::max(offset, chunkStart) - chunkStart;
    const std::uint64_t to = std::min<std::uint64_t>(end - chunkStart, data.size());
    if (from < to) out.insert(out.end(), data.begin() + from, data.begin() + to);
  }
  return out;
}

std::uint32_t smallChunkLength(std::uint64_t size) {
  const std::uint64_t fitting = (size + kMaxWrittenChunks - 1) / kMaxWrittenChunks;
  if (fitting > kMaxChunkLength) return 0;
  return std::max(kMinChunkLength, static_cast<std::uint32_t>(fitting));
}

namespace {

// Raw DEFLATE over the whole member, fully flushed after every chunk so that
// each chunk starts afresh and can be inflated on its own. The default level:
// on 4 KiB chunks the best one saves under 0.1% and takes half again as long.
class ChunkDeflater {
 public:
  ChunkDeflater() {
    if (deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
      throw Error(kInternal, "cannot start compressing");
  }
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;
  ~ChunkDeflater() { deflateEnd(&zs_); }

  // The compressed form of one chunk.
  const Bytes& deflateChunk(const std::uint8_t* data, std::size_t size, bool last) {
    // Room for the worst case plus the empty block a full flush appends.
    out_.resize(deflateBound(&zs_, static_cast<uLong>(size)) + 64);
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = static_cast<uInt>(size);
    zs_.next_out = out_.data();
    zs_.avail_out = static_cast<uInt>(out_.size());
    const int rc = deflate(&zs_, last ? Z_FINISH : Z_FULL_FLUSH);
    if (zs_.avail_in != 0 || (last ? rc != Z_STREAM_END : rc != Z_OK))
      throw Error(kInternal, "compressing a DictZip chunk failed");
    out_.resize(out_.size() - zs_.avail_out);
    return out_;
  }

 private:
  z_stream zs_{};
  Bytes out_;
};

void putLe16(Bytes& b, std::size_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void putLe32(Bytes& b, std::uint64_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>((v >> s) & 0xFF));
}

}  // namespace

void writeDictZip(const ByteSource& source, const std::filesystem::path& out,
                  const DictZipWriteOptions& options) {
  const std::uint64_t total = source.size;
  const std::uint32_t chunkLength = options.chunkLength;
  if (chunkLength == 0 || chunkLength > kMaxChunkLength)
    throw Error("dictzip_size", "unusable DictZip chunk length");
  // An empty source still needs one (empty) chunk to end the DEFLATE stream.
  const std::uint64_t chunks = std::max<std::uint64_t>(1, (total + chunkLength - 1) / chunkLength);
  if (chunks > kMaxWrittenChunks) throw Error("dictzip_size", "too many DictZip chunks");

  // The chunk table is written with zero sizes first and filled in at the end.
  Bytes header = {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 2, 3};
  putLe16(header, 10 + 2 * chunks);
  header.push_back('R');
  header.push_back('A');
  putLe16(header, 6 + 2 * chunks);
  putLe16(header, 1);
  putLe16(header, chunkLength);
  putLe16(header, chunks);
  const std::size_t tableAt = header.size();
  header.resize(tableAt + 2 * chunks, 0);

  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  auto write = [&](const Bytes& bytes) {
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) throw Error(kIoError, "cannot write a DictZip file");
  };
  write(header);

  ChunkDeflater deflater;
  Bytes table;
  Bytes pending;
  uLong crc = crc32(0, nullptr, 0);
  const std::uint64_t piece = std::max<std::uint64_t>(options.readPiece, chunkLength);
  std::uint64_t readTo = 0, written = 0;
  if (options.onProgress) options.onProgress(0, total);
  std::size_t at = 0;  // start of the unused bytes in `pending`
  for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunkLength, total - written));
    if (pending.size() - at < want) {
      // Refill a piece at a time; the unused tail moves to the front once per piece.
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
      at = 0;
      while (pending.size() < want) {
        const Bytes more = source.read(readTo, std::min(piece, total - readTo));
        if (more.empty()) throw Error("dictzip_data", "the data ended before its declared size");
        readTo += more.size();
        pending.insert(pending.end(), more.begin(), more.end());
      }
      if (options.onProgress && written > 0) options.onProgress(written, total);
    }
    const Bytes& compressed = deflater.deflateChunk(pending.data() + at, want, chunk + 1 == chunks);
    if (compressed.size() > 0xFFFF) throw Error("dictzip_size", "a DictZip chunk does not fit");
    putLe16(table, compressed.size());
    write(compressed);
    crc = crc32(crc, pending.data() + at, static_cast<uInt>(want));
    at += want;
    written += want;
  }
  if (options.onProgress) options.onProgress(written, total);
  Bytes trailer;
  putLe32(trailer, crc);
  putLe32(trailer, total);  // the gzip length field keeps the size modulo 2^32
  write(trailer);
  file.seekp(static_cast<std::streamoff>(tableAt));
  write(table);
  file.close();
  if (!file) throw Error(kIoError, "cannot write a DictZip file");
}

ByteSource dictZipSource(ByteSource file) {
  auto reader = std::make_shared<const DictZipReader>(std::move(file));
  return {reader->size(), [reader](std::uint64_t offset, std::uint64_t length) {
            return reader->read(offset, length);
          }};
}

}  // namespace mirel::dict
