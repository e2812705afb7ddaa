/*
 * Packs (key, bytes) files into one little-endian image and reads it back as a sorted table of
 * views. buildContentImage sorts by key and compresses values with Brotli on several threads,
 * unless a value is empty, already compressed or would not shrink. It then lays out the header,
 * index, keys and 16-byte-aligned data. fromImage bounds-checks every header field and record and
 * keeps views into the image, so the image must outlive the table. resolve maps a request URL to
 * candidate keys, finds them by binary search, decompresses the hit and picks its content type.
 */
#include "desktop/host/content_table.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/base/utf8.h"
#include "core/error.h"

// Image layout (all integers little-endian):
//
//   header  magic "MIRELCT\0", u32 version, u32 count,
//           u64 keysOffset, u64 keysSize, u64 dataOffset, u64 dataSize
//   index   count records, sorted by key:
//           u32 keyOffset, u32 keyLength, u32 flags, u32 reserved,
//           u64 dataOffset, u64 dataLength, u64 rawLength
//   keys    the key bytes, back to back (offsets relative to keysOffset)
//   data    the stored values, each 16-byte aligned (offsets relative to dataOffset)
//
// The image is trusted no further than its bounds checks: the executable
// embeds it, but a truncated or stale build output must fail loudly rather
// than read past the end.

namespace mirel::host {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'M', 'I', 'R', 'E', 'L', 'C', 'T', 0};
constexpr std::uint32_t kVersion = 1;
// The magic (8 bytes) plus two u32 and four u64 fields: 8 + 8 + 32 = 48 bytes.
constexpr std::size_t kHeaderSize = 48;
// Four u32 and three u64 fields: 16 + 24 = 40 bytes per record.
constexpr std::size_t kRecordSize = 40;
constexpr std::uint32_t kFlagBrotli = 1;
constexpr std::size_t kDataAlign = 16;
// No single interface file comes near this; a larger claim means corruption.
constexpr std::uint64_t kMaxRawLength = std::uint64_t{1} << 32;

// Assembles little-endian bytes with p[0] lowest, whatever the host's byte order. The caller must
// ensure four readable bytes.
std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint64_t readU64(const std::uint8_t* p) {
  return std::uint64_t{readU32(p)} | std::uint64_t{readU32(p + 4)} << 32;
}

// Overwrites bytes in a buffer the caller has already sized. Nothing is appended and nothing is
// bounds-checked.
void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putU64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

[[noreturn]] void corrupt(const std::string& why) {
  throw Error(kInvalidArgument, "Content table image is corrupt: " + why);
}

// Input too short for the signature at offset `at` counts as a mismatch, never as a read past its
// end.
bool startsWith(std::span<const std::uint8_t> head, std::string_view sig, std::size_t at = 0) {
  if (head.size() < at + sig.size()) return false;
  return std::memcmp(head.data() + at, sig.data(), sig.size()) == 0;
}

bool isGzip(std::span<const std::uint8_t> d) { return startsWith(d, "\x1f\x8b"); }

// Formats whose bytes are already compressed: Brotli would only cost time.
bool isPrecompressed(std::span<const std::uint8_t> d) {
  return isGzip(d) || startsWith(d, "\x89PNG\r\n\x1a\n") || startsWith(d, "\xff\xd8\xff") ||
         (startsWith(d, "RIFF") && startsWith(d, "WEBP", 8)) || startsWith(d, "wOF2");
}

struct Stored {
  std::vector<std::uint8_t> data;
  bool brotli = false;
};

Stored storeValue(const std::vector<std::uint8_t>& raw) {
  // Empty and already-compressed values are stored raw with the Brotli flag off.
  if (raw.empty() || isPrecompressed(raw)) return {raw, false};
  // Quality 11 would shrink the bundle by about 2% more at nearly twice the
  // build time; 9 with the largest standard window is the better trade.
  const int quality = 9;
  // A window no larger than the file gives the same output, and spares the
  // encoder from setting up 16 MiB of state for every small script.
  int lgwin = BROTLI_MIN_WINDOW_BITS;
  while (lgwin < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << lgwin) < raw.size()) ++lgwin;
  // The window loop above stops at the first power of two not smaller than the file. A 5000-byte
  // file gets 13 bits (8192), since 12 bits (4096) is too small. Brotli returns a zero bound when
  // the bound does not fit a size_t, so a fixed margin over the input size is used instead.
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;
  std::vector<std::uint8_t> out(size);
  // A failed encode, or output no smaller than the input, keeps the raw bytes. So a flagged entry
  // is always strictly smaller than its raw size.
  if (BrotliEncoderCompress(quality, lgwin, BROTLI_MODE_GENERIC, raw.size(), raw.data(), &size,
                            out.data()) != BROTLI_TRUE ||
      size >= raw.size()) {
    return {raw, false};
  }
  out.resize(size);
  return {std::move(out), true};
}

std::vector<std::uint8_t> brotliDecompress(std::span<const std::uint8_t> in,
                                           std::uint64_t rawLength) {
  // The output is sized to the recorded length and filled in one call. A stream that would yield
  // more stops short of success and is rejected below.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(rawLength));
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) throw Error(kInternal, "Brotli decoder unavailable");
  std::size_t availIn = in.size();
  const std::uint8_t* nextIn = in.data();
  std::size_t availOut = out.size();
  std::uint8_t* nextOut = out.data();
  BrotliDecoderResult r =
      BrotliDecoderDecompressStream(state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
  // The decoder is released before the checks, so a corrupt entry does not leak it.
  BrotliDecoderDestroyInstance(state);
  // Exactly rawLength bytes and a finished stream, or the entry is damaged.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || availOut != 0 || availIn != 0) {
    corrupt("an entry does not decompress to its recorded size");
  }
  return out;
}

// Only a dot after the last slash counts: "/a.b/c" has no extension, and "/app.JS" gives "JS".
std::string_view extensionOf(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

std::string stripToPath(std::string_view url) {
  // A full URL ("scheme://host/path") is reduced to its path.
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    const std::size_t pathStart = url.find('/', scheme + 3);
    url = pathStart == std::string_view::npos ? std::string_view{} : url.substr(pathStart);
  }
  if (const std::size_t cut = url.find_first_of("?#"); cut != std::string_view::npos) {
    url = url.substr(0, cut);
  }
  return std::string(url);
}

}  // namespace

ContentTable ContentTable::fromImage(std::span<const std::uint8_t> image) {
  ContentTable table;
  // An empty image, as when no content was linked, is a valid empty table.
  if (image.empty()) return table;
  if (image.size() < kHeaderSize) corrupt("shorter than its header");
  if (!std::equal(kMagic.begin(), kMagic.end(), image.begin())) corrupt("wrong magic");
  const std::uint8_t* h = image.data();
  if (readU32(h + 8) != kVersion) corrupt("unsupported version");
  const std::uint64_t count = readU32(h + 12);
  const std::uint64_t keysOffset = readU64(h + 16), keysSize = readU64(h + 24);
  const std::uint64_t dataOffset = readU64(h + 32), dataSize = readU64(h + 40);
  const std::uint64_t total = image.size();
  // Each comparison is written so that no sum can overflow.
  if (count > (total - kHeaderSize) / kRecordSize) corrupt("index runs past the end");
  const std::uint64_t indexEnd = kHeaderSize + count * kRecordSize;
  // Keys must start after the index and fit inside the image. Because keysSize is checked against
  // total - keysOffset, the sum keysOffset + keysSize on the next check cannot overflow.
  if (keysOffset < indexEnd || keysOffset > total || keysSize > total - keysOffset) {
    corrupt("key block out of bounds");
  }
  if (dataOffset < keysOffset + keysSize || dataOffset > total || dataSize > total - dataOffset) {
    corrupt("data block out of bounds");
  }
  const auto keys = image.subspan(keysOffset, keysSize);
  const auto data = image.subspan(dataOffset, dataSize);
  table.entries_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* r = h + kHeaderSize + i * kRecordSize;
    const std::uint64_t keyOff = readU32(r), keyLen = readU32(r + 4);
    const std::uint32_t flags = readU32(r + 8);
    const std::uint64_t off = readU64(r + 16), len = readU64(r + 24), raw = readU64(r + 32);
    // A zero-length key is refused, which keeps the front() check below defined.
    if (keyOff > keys.size() || keyLen > keys.size() - keyOff || keyLen == 0) {
      corrupt("key out of bounds");
    }
    if (off > data.size() || len > data.size() - off) corrupt("value out of bounds");
    if ((flags & ~kFlagBrotli) != 0) corrupt("unknown entry flags");
    const bool brotli = (flags & kFlagBrotli) != 0;
    // Uncompressed entries must record equal raw and stored lengths. Any raw length above 4 GiB is
    // refused before it can size a decompression buffer.
    if ((!brotli && raw != len) || raw > kMaxRawLength) corrupt("implausible entry size");
    ContentEntryView e;
    // Key and value are views into the image; nothing is copied.
    e.key = std::string_view(reinterpret_cast<const char*>(keys.data() + keyOff), keyLen);
    e.data = data.subspan(off, len);
    e.brotli = brotli;
    e.rawSize = raw;
    if (e.key.front() != '/') corrupt("key without leading \"/\"");
    // Strict order also rejects duplicate keys, and find's binary search depends on it.
    if (!table.entries_.empty() && !(table.entries_.back().key < e.key)) {
      corrupt("keys not strictly sorted");
    }
    table.entries_.push_back(e);
  }
  return table;
}

std::optional<ContentEntryView> ContentTable::find(std::string_view key) const {
  // Binary search over the sorted entries: lower_bound lands on the first key not less than the
  // request, and that key must then equal it exactly.
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const ContentEntryView& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return *it;
}

std::optional<ResolvedContent> ContentTable::resolve(std::string_view urlPath) const {
  std::string path = stripToPath(urlPath);
  if (!path.empty() && path.back() == '/') path.pop_back();
  std::string key = percentDecodeUtf8(path);
  // The root ("/" or an empty path) becomes "index.html", so its first candidate is "/index.html".
  if (key.empty()) {
    key = "index.html";
  } else if (key.front() == '/') {
    key.erase(0, 1);
  }
  // The last candidate makes every unmatched path answer with the root page. nullopt comes only
  // when that entry is missing too.
  const std::string candidates[] = {"/" + key, "/" + key + ".html", "/" + key + "/index.html",
                                    "/index.html"};
  for (const std::string& candidate : candidates) {
    const std::optional<ContentEntryView> entry = find(candidate);
    if (!entry) continue;
    ResolvedContent out;
    out.key = candidate;
    if (entry->brotli) {
      // A damaged entry throws here, and the error propagates instead of moving on to the next
      // candidate.
      out.body = brotliDecompress(entry->data, entry->rawSize);
    } else {
      out.body.assign(entry->data.begin(), entry->data.end());
    }
    // The type follows the candidate that matched, so "/library" served from "/library.html" is
    // text/html.
    out.contentType = contentTypeFor(out.key, out.body);
    return out;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> buildContentImage(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files) {
  // Entries are written in key order, the order fromImage requires. files itself stays unsorted
  // and is reached through these indexes.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return files[a].first < files[b].first; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& key = files[order[i]].first;
    if (key.empty() || key.front() != '/') {
      throw Error(kInvalidArgument, "Content key must start with \"/\": " + key);
    }
    // After sorting, equal keys are neighbours, so one comparison with the previous key finds
    // duplicates.
    if (i > 0 && files[order[i - 1]].first == key) {
      throw Error(kInvalidArgument, "Duplicate content key: " + key);
    }
    if (key.size() > UINT32_MAX) throw Error(kInvalidArgument, "Content key too long");
  }
  if (files.size() > UINT32_MAX) throw Error(kInvalidArgument, "Too many content files");

  // Compression dominates a build; spread files over every core, largest
  // first so that one big file does not start last.
  std::vector<Stored> stored(files.size());
  // Largest first, with ties left in key order. Results still land in stored by original index, so
  // this order changes only scheduling.
  std::vector<std::size_t> bySize = order;
  std::stable_sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) {
    return files[a].second.size() > files[b].second.size();
  });
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&] {
    // Each worker claims the next index atomically, so every file is compressed exactly once. A
    // failing file does not stop the others.
    for (std::size_t i; (i = next.fetch_add(1)) < bySize.size();) {
      try {
        stored[bySize[i]] = storeValue(files[bySize[i]].second);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        // Only the first exception is kept, and it is rethrown after every thread has joined.
        if (!failure) failure = std::current_exception();
      }
    }
  };
  // hardware_concurrency may report 0, hence the minimum of 1. There are never more workers than
  // files, and the calling thread is one of them. With no files, the single call finds no work.
  const std::size_t workers =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), files.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);

  std::uint64_t keysSize = 0;
  for (const auto& f : files) keysSize += f.first.size();
  // Three files with 30 key bytes put the keys at 48 + 3 * 40 = 168, ending at 198. The data then
  // starts at align(198) = 208.
  const std::uint64_t keysOffset = kHeaderSize + files.size() * kRecordSize;
  auto align = [](std::uint64_t v) { return (v + kDataAlign - 1) / kDataAlign * kDataAlign; };
  const std::uint64_t dataOffset = align(keysOffset + keysSize);
  std::uint64_t dataSize = 0;
  // Each value starts on a 16-byte boundary and the last one is not padded. The write loop below
  // repeats this sum, so its offsets match dataSize.
  for (std::size_t i : order) dataSize = align(dataSize) + stored[i].data.size();

  // The buffer is zero-filled, so alignment padding and the reserved record field read as zero.
  std::vector<std::uint8_t> out(dataOffset + dataSize, 0);
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  putU32(out, 8, kVersion);
  putU32(out, 12, static_cast<std::uint32_t>(files.size()));
  putU64(out, 16, keysOffset);
  putU64(out, 24, keysSize);
  putU64(out, 32, dataOffset);
  putU64(out, 40, dataSize);
  std::uint64_t keyAt = 0, dataAt = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& [key, raw] = files[order[i]];
    const Stored& s = stored[order[i]];
    dataAt = align(dataAt);
    const std::size_t r = kHeaderSize + i * kRecordSize;
    putU32(out, r, static_cast<std::uint32_t>(keyAt));
    putU32(out, r + 4, static_cast<std::uint32_t>(key.size()));
    putU32(out, r + 8, s.brotli ? kFlagBrotli : 0);
    putU64(out, r + 16, dataAt);
    putU64(out, r + 24, s.data.size());
    putU64(out, r + 32, raw.size());
    std::memcpy(out.data() + keysOffset + keyAt, key.data(), key.size());
    // Copying is skipped for an empty value.
    if (!s.data.empty())
      std::memcpy(out.data() + dataOffset + dataAt, s.data.data(), s.data.size());
    keyAt += key.size();
    dataAt += s.data.size();
  }
  return out;
}

// Signatures are checked before the extension, so PNG bytes under "/x.html" are image/png. An
// unknown extension, or none, gives application/octet-stream.
std::string contentTypeFor(std::string_view key, std::span<const std::uint8_t> head) {
  struct Signature {
    std::string_view bytes;
    std::size_t at;
    const char* type;
  };
  static constexpr Signature kSignatures[] = {
      {"\x89PNG\r\n\x1a\n", 0, "image/png"},
      {"\xff\xd8\xff", 0, "image/jpeg"},
      {"GIF87a", 0, "image/gif"},
      {"GIF89a", 0, "image/gif"},
      {"wOF2", 0, "font/woff2"},
      {"wOFF", 0, "font/woff"},
      {std::string_view("\x00\x01\x00\x00", 4), 0, "font/ttf"},
      {"true", 0, "font/ttf"},
      {"OTTO", 0, "font/otf"},
      {std::string_view("\x00"
                        "asm",
                        4),
       0, "application/wasm"},
      {"\x1f\x8b", 0, "application/gzip"},
  };
  for (const Signature& s : kSignatures) {
    if (startsWith(head, s.bytes, s.at)) return s.type;
  }
  // WebP needs two checks, "RIFF" at 0 and "WEBP" at 8, which the single-offset table above cannot
  // express.
  if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) return "image/webp";

  static constexpr std::pair<std::string_view, const char*> kExtensions[] = {
      {"html", "text/html"},    {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},      {"json", "application/json"}, {"txt", "text/plain"},
      {"svg", "image/svg+xml"}, {"csv", "text/csv"},          {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},     {"rtf", "application/rtf"},
  };
  // Extensions match in any case, so "/app.JS" is text/javascript.
  const std::string_view ext = extensionOf(key);
  for (const auto& [name, type] : kExtensions) {
    if (equalsIgnoreCase(ext, name)) return type;
  }
  return "application/octet-stream";
}

// Works in two passes: %XX escapes become raw bytes, then those bytes are checked as UTF-8.
std::string percentDecodeUtf8(std::string_view in) {
  std::string bytes;
  bytes.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Only a '%' followed by two hex digits decodes. "%zz" or a trailing "%4" is kept literally,
    // while "%2F" becomes "/".
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hexDigitValue(in[i + 1]), lo = hexDigitValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(in[i]);
  }
  std::string out;
  out.reserve(bytes.size());
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
  // A zero length means no valid sequence starts at i, and skip then says how many bytes one
  // U+FFFD replaces. "%C3%A9" keeps its two bytes as one sequence, while a lone "%FF" becomes
  // U+FFFD.
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t skip = 1;
    const std::size_t len = utf8SequenceAt(raw, i, skip);
    if (len > 0) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += skip;
    }
  }
  return out;
}

}  // namespace mirel::host
