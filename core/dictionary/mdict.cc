#include "core/dictionary/mdict.h"

#include <unicode/unistr.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>
#include <unordered_map>

#include "core/base/ascii.h"
#include "core/dictionary/lzo.h"
#include "core/dictionary/ripemd128.h"
#include "core/lang/text.h"

namespace mirel::dict {
namespace {

// The character sets a dictionary's text can use; decodeText converts each of them to UTF-8.
enum class Encoding { kUtf8, kUtf16, kGbk, kBig5 };

[[noreturn]] void fail(const char* code, const std::string& message) {
  throw MDictError(code, message);
}
// Every bounds failure in this file is reported through this, as code "truncated".
[[noreturn]] void pastEnd() { fail("truncated", "read past the end of an MDict buffer"); }

// Big-endian numbers and byte runs from a bounded buffer.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> data, std::size_t pos = 0)
      : data_(data), pos_(pos) {
    // A position equal to the size is accepted; it simply leaves nothing to read.
    if (pos > data.size()) pastEnd();
  }
  // Reads width bytes, most significant first. For example, bytes 00 00 01 02 with width 4 give
  // 258.
  std::uint64_t number(int width) {
    need(static_cast<std::size_t>(width));
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | data_[pos_++];
    return v;
  }
  // Returns a view into the cursor's buffer, not a copy, so it lives only as long as that buffer.
  std::span<const std::uint8_t> bytes(std::uint64_t n) {
    need(n);
    auto out = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return data_.size() - pos_; }
  bool done() const { return pos_ >= data_.size(); }

 private:
  void need(std::uint64_t n) const {
    // Comparing with the remaining count, instead of adding n to pos_, keeps a huge declared n
    // from wrapping around.
    if (n > data_.size() - pos_) pastEnd();
  }
  std::span<const std::uint8_t> data_;
  std::size_t pos_;
};

// UTF-8 goes through a UTF-16 round trip in lang. The other encodings are converted by ICU from
// the named codepage, which takes a 32-bit length.
std::string decodeText(std::span<const std::uint8_t> bytes, Encoding encoding) {
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const auto size = static_cast<std::int32_t>(bytes.size());
  if (encoding == Encoding::kUtf8) return lang::toUtf8(lang::toUtf16({data, bytes.size()}));
  const char* codepage = encoding == Encoding::kUtf16 ? "UTF-16LE"
                         : encoding == Encoding::kGbk ? "GBK"
                                                      : "Big5";
  icu::UnicodeString s(data, size, codepage);
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Decodes &lt;, &gt; and &quot; first, then numeric references, and &amp; last, so "&amp;lt;" ends
// as "&lt;" rather than "<".
std::string decodeEntities(std::string_view value) {
  std::string s(value);
  auto replaceAll = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
      s.replace(at, from.size(), to);
    }
  };
  replaceAll("&lt;", "<");
  replaceAll("&gt;", ">");
  replaceAll("&quot;", "\"");
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "&#") == 0) {
      const auto semi = s.find(';', i);
      // A numeric reference is decoded only when its ';' is at most ten characters ahead and the
      // digits parse completely to a code point that is not zero, not a surrogate and not above
      // U+10FFFF. For example, "&#x4E2D;" is read as hex. Anything else is copied one character at
      // a time.
      if (semi != std::string::npos && semi - i <= 10) {
        const bool hex = i + 2 < s.size() && (s[i + 2] == 'x' || s[i + 2] == 'X');
        const std::string digits = s.substr(i + (hex ? 3 : 2), semi - i - (hex ? 3 : 2));
        char* end = nullptr;
        const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (!digits.empty() && end && *end == 0 && cp > 0 && cp <= 0x10FFFF &&
            (cp < 0xD800 || cp > 0xDFFF)) {
          icu::UnicodeString u(static_cast<UChar32>(cp));
          u.toUTF8String(out);
          i = semi;
          continue;
        }
      }
    }
    out += s[i];
  }
  std::string result;
  // When next is npos, substr takes the rest of the string, and the loop then stops.
  for (std::size_t at = 0;;) {
    const auto next = out.find("&amp;", at);
    result += out.substr(at, next - at);
    if (next == std::string::npos) break;
    result += '&';
    at = next + 5;
  }
  return result;
}

// For example, "utf-16" and "UTF 16" both become "UTF16".
std::string upperNoDashSpace(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '-' || c == ' ') continue;
    out += asciiUpper(c);
  }
  return out;
}

struct Header {
  std::map<std::string, std::string> attributes;
  int major = 2;
  long encrypted = 0;
  Encoding encoding = Encoding::kUtf8;
  bool caseSensitive = false;
  std::size_t end = 0;  // where the key section starts

  std::string attr(const char* name) const {
    auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
  }
};

// The file starts with a 4-byte big-endian length, that many bytes of UTF-16LE header text, and a
// 4-byte checksum that is skipped. A file too short for these gives nullopt. A header with none of
// the three identifying attributes throws "header".
std::optional<Header> readHeader(std::span<const std::uint8_t> file, bool resource) {
  if (file.size() < 8) return std::nullopt;
  Cursor c(file);
  const std::uint64_t length = c.number(4);
  // file.size() is at least 8 here, so the subtraction cannot wrap, and the length plus both
  // 4-byte fields fit.
  if (length > file.size() - 8) return std::nullopt;
  auto raw = c.bytes(length);
  c.bytes(4);  // checksum
  std::string text = decodeText(raw, Encoding::kUtf16);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  Header h;
  h.attributes = parseMDictHeaderText(text);
  h.end = c.pos();
  if (!h.attributes.contains("GeneratedByEngineVersion") && !h.attributes.contains("Encoding") &&
      !h.attributes.contains("Format")) {
    fail("header", "not an MDict header");
  }
  if (auto v = h.attr("GeneratedByEngineVersion"); !v.empty()) {
    // Only the integer part is kept: "2.0" gives 2 and "1.2" gives 1.
    h.major = static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
  }
  const std::string enc = asciiLower(trimAscii(h.attr("Encrypted")));
  h.encrypted =
      enc.empty() || enc == "no" || enc == "false" ? 0 : std::strtol(enc.c_str(), nullptr, 10);
  const std::string encoding = upperNoDashSpace(h.attr("Encoding"));
  // A resource file with no Encoding attribute is read as UTF-16. Any encoding not listed here
  // stays UTF-8.
  if (encoding == "UTF16" || (resource && encoding.empty())) {
    h.encoding = Encoding::kUtf16;
  } else if (encoding == "GBK" || encoding == "GB2312" || encoding == "GB18030") {
    h.encoding = Encoding::kGbk;
  } else if (encoding == "BIG5") {
    h.encoding = Encoding::kBig5;
  }
  const std::string cs = asciiLower(h.attr("KeyCaseSensitive"));
  h.caseSensitive = cs == "yes" || cs == "true";
  return h;
}

// When probing, the version message leaves out the "need v1.2 or v2.x" hint.
void checkSupported(const Header& h, bool probing) {
  if (h.major != 1 && h.major != 2) {
    fail("version", "MDict v" + std::to_string(h.major) + ".x is not supported" +
                        (probing ? "" : " (need v1.2 or v2.x)"));
  }
  if (h.encrypted & 1) {
    fail("encrypted-record", "record-level (purchaser-key) encryption is not supported");
  }
}

// Inflates into a buffer of exactly the declared size, which decodeBlock has already capped.
// Output that ends early is accepted.
Bytes inflateBounded(std::span<const std::uint8_t> in, std::size_t declared) {
  Bytes out(declared);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) fail("compression", "zlib block cannot be inflated");
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  std::size_t produced = out.size() - zs.avail_out;
  if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
    // Full buffer: one more byte of room tells a stream that ends here from one that goes on.
    std::uint8_t extra;
    zs.next_out = &extra;
    zs.avail_out = 1;
    rc = inflate(&zs, Z_FINISH);
    // The extra byte was filled, so the stream holds more than the declared size.
    if (zs.avail_out == 0) {
      inflateEnd(&zs);
      fail("compression", "zlib block expands beyond its declared size");
    }
  }
  inflateEnd(&zs);
  // Anything other than a clean stream end is refused, including input that runs out mid-stream.
  if (rc != Z_STREAM_END) fail("compression", "zlib block is damaged");
  out.resize(produced);
  out.shrink_to_fit();  // cached blocks keep only what they hold, not what was declared
  return out;
}

// Each block starts with an 8-byte prefix whose first byte is the compression type (0 stored, 1
// LZO, 2 zlib); the other prefix bytes are skipped here. A stored block ignores declared.
Bytes decodeBlock(std::span<const std::uint8_t> block, std::uint64_t declared) {
  if (declared > kMdictMaxBlock) {
    fail("compression", "MDict block declares an implausible decompressed size");
  }
  if (block.size() < 8) pastEnd();
  const std::uint8_t type = block[0];
  auto data = block.subspan(8);
  switch (type) {
    case 0:
      return Bytes(data.begin(), data.end());
    case 1:
      return lzo1xDecompress(data, static_cast<std::size_t>(declared), kMdictMaxBlock);
    case 2:
      return inflateBounded(data, static_cast<std::size_t>(declared));
    default:
      fail("compression", "unknown MDict block compression type " + std::to_string(type));
  }
}

// The format's obfuscation of an encrypted key index: a key from the block's
// checksum, then a byte-wise running XOR.
Bytes deobfuscateKeyInfo(std::span<const std::uint8_t> block) {
  if (block.size() < 8) pastEnd();
  // Bytes 4-7 of the block prefix, followed by four fixed bytes, are hashed with RIPEMD-128 into a
  // 16-byte key.
  Bytes seed(block.begin() + 4, block.begin() + 8);
  for (std::uint8_t b : {0x95, 0x36, 0x00, 0x00}) seed.push_back(b);
  const auto key = ripemd128(seed);
  Bytes out(block.begin(), block.end());
  std::uint8_t previous = 0x36;
  // The 8-byte prefix is left as is, so decodeBlock can still read the type. Each later byte has
  // its nibbles swapped and is XORed with the previous encrypted byte, the low byte of its
  // position after the prefix, and a key byte that repeats every 16.
  for (std::size_t i = 8; i < out.size(); ++i) {
    const std::uint8_t b = out[i];
    const std::uint8_t swapped = static_cast<std::uint8_t>((b >> 4) | (b << 4));
    out[i] = swapped ^ previous ^ static_cast<std::uint8_t>((i - 8) & 0xFF) ^ key[(i - 8) % 16];
    previous = b;
  }
  return out;
}

// offset is where the entry's record starts in the decompressed record stream; the record runs up
// to the next entry's offset.
struct Entry {
  std::uint64_t offset;
  std::string key;  // as the dictionary spells it
};

// fileOffset is where the block's compressed bytes begin in the whole file.
struct RecordBlock {
  std::size_t fileOffset;
  std::uint64_t compressed;
  std::uint64_t decompressed;
  std::uint64_t start;  // in the decompressed record stream
};

// The constructor does all the parsing. After it, entries_, index_, blocks_ and streamSize_ never
// change, and only cache_ changes, under cacheMutex_, which lets const methods run from several
// threads.
class MDictFile {
 public:
  MDictFile(Bytes data, bool resource) : data_(std::move(data)) {
    auto header = readHeader(data_, resource);
    if (!header) pastEnd();
    header_ = std::move(*header);
    checkSupported(header_, false);
    readKeys();
  }

  const Header& header() const { return header_; }
  std::size_t entryCount() const { return entries_.size(); }

  // Trims, then lowercases fully unless keys are case-sensitive. For example, " APPLE " and
  // "apple" both become "apple", so every spelling of a key shares one index slot.
  std::string normalise(std::string_view key) const {
    std::u16string k(lang::trimJs(lang::toUtf16(key)));
    if (!header_.caseSensitive) k = lang::toLowerFull(k);
    return lang::toUtf8(k);
  }

  // Returns the positions in entries_ of every entry with this normalised key, in file order, or
  // null.
  const std::vector<std::size_t>* find(std::string_view word) const {
    auto it = index_.find(normalise(word));
    return it == index_.end() ? nullptr : &it->second;
  }
  const Entry& entry(std::size_t i) const { return entries_[i]; }

  // A record ends at the next entry's offset, or at the end of the stream for the last entry. A
  // next offset below this one, or a span outside the stream, throws "truncated".
  Bytes record(std::size_t i) const {
    const std::uint64_t start = entries_[i].offset;
    const std::uint64_t end = i + 1 < entries_.size() ? entries_[i + 1].offset : streamSize_;
    if (end < start || end > streamSize_) pastEnd();
    if (end - start > kMdictMaxRecord) {
      fail("compression", "MDict block declares an implausible decompressed size");
    }
    Bytes out;
    // upper_bound finds the first block starting after start, and the one before it holds start.
    // For example, with blocks at 0, 100 and 250, a start of 120 steps back from 250 to 100.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), start,
                               [](std::uint64_t v, const RecordBlock& b) { return v < b.start; });
    if (it == blocks_.begin()) pastEnd();
    for (--it; it != blocks_.end() && it->start < end; ++it) {
      const auto block = decompressed(static_cast<std::size_t>(it - blocks_.begin()));
      const std::uint64_t from = std::max(start, it->start) - it->start;
      // The end is clamped to the block's real size, since an inflated block may be shorter than
      // declared.
      const std::uint64_t to = std::min<std::uint64_t>(end - it->start, block->size());
      if (from < to) out.insert(out.end(), block->begin() + from, block->begin() + to);
    }
    return out;
  }

  std::string text(const Bytes& bytes) const { return decodeText(bytes, header_.encoding); }

 private:
  void readKeys() {
    // Version 2 uses 8-byte numbers and adds a decompressed key-info size and a checksum. Version
    // 1 uses 4-byte numbers and stores its key info uncompressed.
    const bool v2 = header_.major >= 2;
    const int width = v2 ? 8 : 4;
    Cursor c(data_, header_.end);
    const std::uint64_t keyBlockCount = c.number(width);
    c.number(width);  // entry count
    std::uint64_t infoDecompressed = 0;
    if (v2) infoDecompressed = c.number(8);
    const std::uint64_t infoSize = c.number(width);
    const std::uint64_t keyBlocksSize = c.number(width);
    if (v2) c.bytes(4);  // checksum

    Bytes info;
    auto rawInfo = c.bytes(infoSize);
    if (v2) {
      if (infoDecompressed > kMdictMaxKeyIndex) {
        fail("compression", "MDict key index declares an implausible size");
      }
      Bytes block = (header_.encrypted & 2) ? deobfuscateKeyInfo(rawInfo)
                                            : Bytes(rawInfo.begin(), rawInfo.end());
      info = decodeBlock(block, infoDecompressed);
    } else {
      info.assign(rawInfo.begin(), rawInfo.end());
    }
    const std::size_t keyBlocksStart = c.pos();
    auto keyBlocks = c.bytes(keyBlocksSize);

    // Key info: per block its entry count, first and last key, and sizes.
    const bool utf16 = header_.encoding == Encoding::kUtf16;
    // Bytes per character in the key strings and their terminators.
    const std::uint64_t charWidth = utf16 ? 2 : 1;
    struct BlockInfo {
      std::uint64_t compressed, decompressed;
    };
    std::vector<BlockInfo> blockInfo;
    std::uint64_t totalKeys = 0;
    try {
      Cursor ic(info);
      for (std::uint64_t b = 0; b < keyBlockCount; ++b) {
        ic.number(width);
        for (int k = 0; k < 2; ++k) {
          // Each block's first and last keys are skipped: a count (2 bytes in v2, 1 in v1), then
          // that many characters, plus a terminator in v2. For example, a v2 UTF-16 count of 5
          // skips 12 bytes.
          const std::uint64_t chars = ic.number(v2 ? 2 : 1);
          ic.bytes((chars + (v2 ? 1 : 0)) * charWidth);
        }
        const std::uint64_t compressed = ic.number(width);
        const std::uint64_t decompressed = ic.number(width);
        // The sum of declared sizes is capped before any key block is decoded, so an oversized
        // total is refused before any allocation.
        totalKeys += decompressed;
        if (totalKeys > kMdictMaxKeyIndex) {
          fail("compression", "MDict key index declares an implausible size");
        }
        blockInfo.push_back({compressed, decompressed});
      }
    } catch (const MDictError& e) {
      // Running out of key info here means keyBlockCount claims more blocks than the info holds.
      if (e.code() == "truncated") {
        fail("truncated", "key-block count exceeds the key-info buffer");
      }
      throw;
    }

    Cursor kc(keyBlocks);
    for (const BlockInfo& b : blockInfo) {
      const Bytes keys = decodeBlock(kc.bytes(b.compressed), b.decompressed);
      Cursor ec(keys);
      // A key block is a series of entries, each an offset number followed by a key that ends with
      // a zero character: one zero byte, or two for UTF-16, scanned in 2-byte steps.
      while (!ec.done()) {
        const std::uint64_t offset = ec.number(width);
        const std::size_t keyStart = ec.pos();
        std::size_t keyEnd = keyStart;
        if (utf16) {
          while (keyEnd + 1 < keys.size() && (keys[keyEnd] | keys[keyEnd + 1]) != 0) keyEnd += 2;
          if (keyEnd + 1 >= keys.size()) pastEnd();
        } else {
          while (keyEnd < keys.size() && keys[keyEnd] != 0) ++keyEnd;
          if (keyEnd >= keys.size()) pastEnd();
        }
        Entry entry{offset, text(Bytes(keys.begin() + keyStart, keys.begin() + keyEnd))};
        // Consumes the key together with its terminator.
        ec.bytes(keyEnd - keyStart + charWidth);
        // Keys that match after normalising append to the same list, which is how lookup returns
        // several spellings.
        index_[normalise(entry.key)].push_back(entries_.size());
        entries_.push_back(std::move(entry));
      }
    }
    (void)keyBlocksStart;
    // The record section starts directly after the key blocks.
    readRecordSection(keyBlocksStart + static_cast<std::size_t>(keyBlocksSize), width);
  }

  // Record info is a list of (compressed, decompressed) size pairs, and the compressed blocks
  // follow the info directly, in the same order.
  void readRecordSection(std::size_t at, int width) {
    Cursor c(data_, at);
    const std::uint64_t blockCount = c.number(width);
    c.number(width);  // entry count
    const std::uint64_t infoSize = c.number(width);
    c.number(width);  // size of all blocks
    // Each block needs 2*width bytes of info, so the count is capped before the loop. For example,
    // v2 info of 160 bytes allows at most 10 blocks.
    if (blockCount > infoSize / (2 * static_cast<std::uint64_t>(width))) {
      fail("truncated", "record-block count exceeds the record-info buffer");
    }
    Cursor ic(c.bytes(infoSize));
    std::size_t fileOffset = c.pos();
    std::uint64_t start = 0;
    for (std::uint64_t b = 0; b < blockCount; ++b) {
      const std::uint64_t compressed = ic.number(width);
      const std::uint64_t decompressed = ic.number(width);
      // Only the compressed span is checked against the file here; the decompressed size is
      // checked when decodeBlock runs.
      if (compressed > data_.size() - fileOffset) pastEnd();
      blocks_.push_back({fileOffset, compressed, decompressed, start});
      fileOffset += static_cast<std::size_t>(compressed);
      // The running sum gives each block its starting position in the record stream.
      start += decompressed;
    }
    streamSize_ = start;
  }

  // A least-recently-used list searched linearly. A hit moves to the front. A miss decodes the
  // block under the lock, inserts it at the front, and drops the oldest entry beyond
  // kMdictRecordCacheBlocks. The shared pointer keeps an evicted block alive for a caller still
  // using it.
  std::shared_ptr<const Bytes> decompressed(std::size_t block) const {
    std::lock_guard lock(cacheMutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (it->first == block) {
        cache_.splice(cache_.begin(), cache_, it);
        return it->second;
      }
    }
    const RecordBlock& b = blocks_[block];
    auto bytes = std::make_shared<const Bytes>(decodeBlock(
        std::span<const std::uint8_t>(data_).subspan(b.fileOffset, b.compressed), b.decompressed));
    cache_.emplace_front(block, bytes);
    if (cache_.size() > kMdictRecordCacheBlocks) cache_.pop_back();
    return bytes;
  }

  Bytes data_;
  Header header_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::vector<std::size_t>> index_;
  std::vector<RecordBlock> blocks_;
  std::uint64_t streamSize_ = 0;
  mutable std::mutex cacheMutex_;
  mutable std::list<std::pair<std::size_t, std::shared_ptr<const Bytes>>> cache_;
};

struct Style {
  std::string open, close;
};

// The sheet comes in groups of three lines: style number, opening text, closing text. A group
// whose first line is not a whole number is skipped, and missing lines become empty. For example,
// "1\n<b>\n</b>" maps 1 to <b> and </b>.
std::map<long, Style> parseStyleSheet(std::string_view sheet) {
  std::vector<std::string> lines;
  while (!sheet.empty()) {
    const auto nl = sheet.find('\n');
    std::string line(sheet.substr(0, nl));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    sheet = nl == std::string_view::npos ? std::string_view() : sheet.substr(nl + 1);
  }
  std::map<long, Style> styles;
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    const std::string number(trimAscii(lines[i]));
    char* end = nullptr;
    const long n = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != 0) continue;
    styles[n] = {i + 1 < lines.size() ? lines[i + 1] : "",
                 i + 2 < lines.size() ? lines[i + 2] : ""};
  }
  return styles;
}

// Pieces between backticks alternate between text and style numbers. Each number closes the
// current style and opens its own, and an unknown number only closes. For example, "`1`bold" with
// style 1 as <b>/</b> gives "<b>bold</b>".
std::string expandStyles(const std::string& record, const std::map<long, Style>& styles) {
  if (styles.empty() || record.find('`') == std::string::npos) return record;
  std::string out;
  const Style* current = nullptr;
  std::size_t piece = 0;
  for (std::size_t at = 0;; ++piece) {
    const auto next = record.find('`', at);
    const std::string part = record.substr(at, next - at);
    if (piece % 2 == 1) {
      if (current) out += current->close;
      char* end = nullptr;
      const long n = std::strtol(part.c_str(), &end, 10);
      auto it = (!part.empty() && *end == 0) ? styles.find(n) : styles.end();
      current = it == styles.end() ? nullptr : &it->second;
      if (current) out += current->open;
    } else {
      out += part;
    }
    if (next == std::string::npos) break;
    at = next + 1;
  }
  if (current) out += current->close;
  return out;
}

// Trailing zero characters are stripped first, then trailing newlines.
std::string trimRecord(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class OpenedMDict final : public MDict {
 public:
  // Errors from the .mdx propagate to the caller. An .mdd that fails to open is dropped, leaving
  // mdd_ null.
  OpenedMDict(Bytes mdx, std::optional<Bytes> mdd) : mdx_(std::move(mdx), false) {
    title_ = trimAscii(mdx_.header().attr("Title"));
    description_ = mdx_.header().attr("Description");
    styleSheet_ = mdx_.header().attr("StyleSheet");
    styles_ = parseStyleSheet(styleSheet_);
    if (mdd) {
      try {
        mdd_ = std::make_unique<MDictFile>(std::move(*mdd), true);
      } catch (const Error&) {
        // Entries still read without their pictures.
      }
    }
  }

  const std::string& title() const override { return title_; }
  const std::string& description() const override { return description_; }
  const std::string& styleSheet() const override { return styleSheet_; }
  std::size_t entryCount() const override { return mdx_.entryCount(); }

  std::vector<MDictMatch> lookup(std::string_view word) const override {
    std::vector<MDictMatch> out;
    lookupInto(word, 0, out);
    return out;
  }

  // Removes leading slashes, turns '/' into '\', and lowercases, so "/img/Apple.png" becomes
  // "img\apple.png". The path is looked up first with a leading backslash, then without.
  std::optional<Bytes> readResource(std::string_view path) const override {
    if (!mdd_) return std::nullopt;
    std::string p(path);
    std::size_t lead = 0;
    while (lead < p.size() && (p[lead] == '/' || p[lead] == '\\')) ++lead;
    p.erase(0, lead);
    std::replace(p.begin(), p.end(), '/', '\\');
    p = lang::toUtf8(lang::toLowerFull(lang::toUtf16(p)));
    for (const std::string& key : {"\\" + p, p}) {
      // Only the first record under the key is returned.
      if (const auto* hits = mdd_->find(key)) return mdd_->record(hits->front());
    }
    return std::nullopt;
  }

 private:
  static constexpr int kMaxRedirects = 5;

  // A record starting with "@@@LINK=" is replaced by a lookup of its target one level deeper. Once
  // the depth limit is reached the link is dropped, which also ends loops, so five redirects
  // resolve and six do not.
  void lookupInto(std::string_view word, int depth, std::vector<MDictMatch>& out) const {
    const auto* hits = mdx_.find(word);
    if (!hits) return;
    for (std::size_t i : *hits) {
      std::string text = trimRecord(mdx_.text(mdx_.record(i)));
      if (text.starts_with("@@@LINK=")) {
        if (depth < kMaxRedirects) lookupInto(trimAscii(text.substr(8)), depth + 1, out);
        continue;
      }
      out.push_back({mdx_.entry(i).key, expandStyles(text, styles_)});
    }
  }

  MDictFile mdx_;
  std::unique_ptr<MDictFile> mdd_;
  std::string title_, description_, styleSheet_;
  std::map<long, Style> styles_;
};

}  // namespace

// Searches for =", walks back over letters, digits, '_' and '-' to find the name, and takes the
// value up to the next quote. A quote with no name before it is skipped, a duplicate name keeps
// its first value, and an unclosed value stops parsing.
std::map<std::string, std::string> parseMDictHeaderText(std::string_view text) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto eq = text.find("=\"", i);
    if (eq == std::string_view::npos) break;
    std::size_t nameStart = eq;
    while (nameStart > i && (std::isalnum(static_cast<unsigned char>(text[nameStart - 1])) ||
                             text[nameStart - 1] == '_' || text[nameStart - 1] == '-')) {
      --nameStart;
    }
    const auto close = text.find('"', eq + 2);
    if (close == std::string_view::npos) break;
    if (nameStart < eq) {
      out.emplace(std::string(text.substr(nameStart, eq - nameStart)),
                  decodeEntities(text.substr(eq + 2, close - eq - 2)));
    }
    i = close + 1;
  }
  return out;
}

// A supported header without a title gives nullopt, just like a file too short to hold a header.
std::optional<std::string> probeMDict(std::span<const std::uint8_t> mdx) {
  auto header = readHeader(mdx, false);
  if (!header) return std::nullopt;
  checkSupported(*header, true);
  std::string title(trimAscii(header->attr("Title")));
  if (title.empty()) return std::nullopt;
  return title;
}

std::unique_ptr<MDict> openMDict(Bytes mdx, std::optional<Bytes> mdd) {
  return std::make_unique<OpenedMDict>(std::move(mdx), std::move(mdd));
}

}  // namespace mirel::dict
