/*
 * Opens a StarDict dictionary and answers case-insensitive look-ups through a sorted key index of
 * every headword's full case folding. The constructor parses the ".ifo" and picks plain or DictZip
 * data by its first two bytes. It then loads a kept key index whose header matches the ".idx"
 * size, or builds one from the whole ".idx" and tries to save it. lookup folds the query,
 * binary-searches the key index, and rereads each hit's entry from the ".idx" to fetch and check
 * its body.
 */
#include "core/dictionary/stardict.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base/ascii.h"
#include "core/base/utf8.h"
#include "core/dictionary/dictzip.h"
#include "core/error.h"
#include "core/lang/text.h"

namespace mirel::dict {
namespace {

// A headword plus its NUL must fit in kMaxHeadword + 1 bytes; both the build scan and the
// per-match read use this window.
constexpr std::size_t kMaxHeadword = 256;
// No real entry comes near this; a hostile size must not reserve gigabytes.
constexpr std::uint32_t kMaxEntry = 64u << 20;
// Marks a key-index file written by saveKeyIndex; loadKeyIndex ignores any file whose first eight
// bytes differ.
constexpr char kKeyIndexMagic[8] = {'M', 'R', 'L', 'S', 'D', 'K', 'X', '1'};

[[noreturn]] void formatError(const std::string& why) {
  throw Error("stardict_format", "damaged StarDict dictionary: " + why);
}

// Decodes four big-endian bytes, e.g. 00 00 01 02 gives 258; the ".idx" stores offsets and sizes
// this way.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Well-formed text is copied unchanged; anything else is converted through UTF-16 by the lang
// helpers, which the tests show turns ill-formed bytes into U+FFFD.
std::string validUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  return lang::toUtf8(lang::toUtf16(bytes));
}

// The folded key is the slice [foldedOffset, foldedOffset + foldedLength) of KeyIndex::folded.
struct KeyEntry {
  std::uint32_t foldedOffset;
  std::uint32_t foldedLength;
  std::uint32_t entryOffset;  // where the headword starts in the ".idx"
};

// Read and written as raw bytes ahead of count KeyEntry records and foldedSize bytes of keys;
// idxSize ties the file to one ".idx" size, and reserved is written as zero and never read.
struct KeyIndexHeader {
  char magic[8];
  std::uint32_t count;
  std::uint32_t reserved;
  std::uint64_t idxSize;
  std::uint64_t foldedSize;
};

// All folded keys share one string so that each entry stays three integers.
struct KeyIndex {
  std::vector<KeyEntry> entries;
  std::string folded;

  std::string_view key(const KeyEntry& e) const {
    return std::string_view(folded).substr(e.foldedOffset, e.foldedLength);
  }
};

// Each ".idx" entry is a headword, its NUL and 8 bytes of offset and size, so a headword like
// "run" advances pos by 3 + 1 + 8 = 12.
KeyIndex buildKeyIndex(const Bytes& idx, const StarDictOpenOptions::Progress& progress) {
  KeyIndex index;
  std::size_t pos = 0;
  while (pos < idx.size()) {
    // Reports at the first entry and then every 4096 entries, in bytes of the ".idx" consumed.
    if (progress && index.entries.size() % 4096 == 0) progress(pos, idx.size());
    const auto* start = idx.data() + pos;
    // Searching at most 257 bytes admits a 256-byte headword plus its NUL and refuses anything
    // longer.
    const std::size_t limit = std::min(idx.size() - pos, kMaxHeadword + 1);
    const void* nul = std::memchr(start, 0, limit);
    if (!nul) formatError("a headword is not terminated within 256 bytes");
    const std::size_t wordLength = static_cast<const std::uint8_t*>(nul) - start;
    if (pos + wordLength + 1 + 8 > idx.size()) formatError("the index ends inside an entry");
    // Positions are stored below as 32-bit values, so a larger ".idx" is refused.
    if (idx.size() > UINT32_MAX) formatError("the index is too large");
    const std::string key =
        foldKey(std::string_view(reinterpret_cast<const char*>(start), wordLength));
    index.entries.push_back({static_cast<std::uint32_t>(index.folded.size()),
                             static_cast<std::uint32_t>(key.size()),
                             static_cast<std::uint32_t>(pos)});
    index.folded += key;
    pos += wordLength + 1 + 8;
  }
  // Stable, so headwords with the same folded key stay in ".idx" order, the order lookup returns
  // them in.
  std::stable_sort(
      index.entries.begin(), index.entries.end(),
      [&](const KeyEntry& a, const KeyEntry& b) { return index.key(a) < index.key(b); });
  return index;
}

// Returns nullopt for a missing, short, foreign or inconsistent file so the caller rebuilds
// instead of failing.
std::optional<KeyIndex> loadKeyIndex(const std::filesystem::path& file, std::uint64_t idxSize) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  KeyIndexHeader header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
  // Counts are bounded before anything is allocated: an idxSize of 100 allows at most 11 entries
  // and 416 folded bytes.
  if (std::memcmp(header.magic, kKeyIndexMagic, 8) != 0 || header.idxSize != idxSize ||
      header.count > idxSize / 10 + 1 || header.foldedSize > idxSize * 4 + 16) {
    return std::nullopt;
  }
  KeyIndex index;
  index.entries.resize(header.count);
  index.folded.resize(header.foldedSize);
  if (!in.read(reinterpret_cast<char*>(index.entries.data()),
               static_cast<std::streamsize>(header.count * sizeof(KeyEntry))) ||
      !in.read(index.folded.data(), static_cast<std::streamsize>(header.foldedSize))) {
    return std::nullopt;
  }
  // Every entry must point inside the ".idx" and its key slice inside folded, so key() and read()
  // stay in bounds.
  for (const KeyEntry& e : index.entries) {
    if (e.entryOffset >= idxSize ||
        std::uint64_t{e.foldedOffset} + e.foldedLength > header.foldedSize) {
      return std::nullopt;
    }
  }
  return index;
}

// Best effort, with errors swallowed: writes go to a ".tmp" sibling that is renamed into place
// only after every write succeeded.
void saveKeyIndex(const std::filesystem::path& file, const KeyIndex& index, std::uint64_t idxSize) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const auto temp = std::filesystem::path(file.string() + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    KeyIndexHeader header{};
    std::memcpy(header.magic, kKeyIndexMagic, 8);
    header.count = static_cast<std::uint32_t>(index.entries.size());
    header.idxSize = idxSize;
    header.foldedSize = index.folded.size();
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(index.entries.data()),
              static_cast<std::streamsize>(index.entries.size() * sizeof(KeyEntry)));
    out.write(index.folded.data(), static_cast<std::streamsize>(index.folded.size()));
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return;  // the index still serves from memory; the next open rebuilds it
    }
  }
  // A failed rename would leave the temporary file behind, so it is removed.
  std::filesystem::rename(temp, file, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

class OpenedStarDict final : public StarDict {
 public:
  // A set idxSource.read takes precedence; otherwise the in-memory idx bytes are wrapped, so
  // read() always goes through idx_.
  OpenedStarDict(StarDictFiles files, const StarDictOpenOptions& options)
      : idx_(files.idxSource.read ? std::move(files.idxSource)
                                  : memorySource(std::move(files.idx))) {
    const auto info = parseIfo(
        std::string_view(reinterpret_cast<const char*>(files.ifo.data()), files.ifo.size()));
    auto field = [&](const char* key) {
      auto it = info.find(key);
      return it == info.end() ? std::string() : it->second;
    };
    name_ = field("bookname");
    attribution_ = field("copyright");
    if (attribution_.empty()) attribution_ = field("author");
    typeSequence_ = field("sametypesequence");
    // Offsets are decoded as 4 bytes by be32, so 64-bit offsets are refused at open.
    if (field("idxoffsetbits") == "64") formatError("64-bit offsets are not supported");

    // A gzip signature in the first two bytes means DictZip, which is wrapped in an inflating
    // source.
    const Bytes head = files.dict.read(0, 2);
    dict_ = hasGzipSignature(head) ? dictZipSource(std::move(files.dict)) : std::move(files.dict);

    std::optional<KeyIndex> loaded;
    if (!options.keyIndexFile.empty()) loaded = loadKeyIndex(options.keyIndexFile, idx_.size);
    // With a reused key index the ".idx" is not read at all while opening.
    if (loaded) {
      keys_ = std::move(*loaded);
    } else {
      const Bytes whole = idx_.read(0, idx_.size);
      if (whole.size() != idx_.size) formatError("the index cannot be read");
      keys_ = buildKeyIndex(whole, options.onIndexProgress);
      if (!options.keyIndexFile.empty()) saveKeyIndex(options.keyIndexFile, keys_, idx_.size);
      // Signals done == total, since buildKeyIndex only reports at the start of each 4096-entry
      // batch.
      if (options.onIndexProgress) options.onIndexProgress(idx_.size, idx_.size);
    }
  }

  const std::string& name() const override { return name_; }
  const std::string& attribution() const override { return attribution_; }
  std::size_t headwordCount() const override { return keys_.entries.size(); }

  // Checked here rather than at open, so a dictionary of another kind still opens and reports its
  // name and count.
  std::vector<StarDictMatch> lookup(std::string_view word) const override {
    if (typeSequence_.size() != 1) {
      throw Error("stardict_unsupported", "StarDict dictionaries with type sequence '" +
                                              typeSequence_ + "' cannot be read");
    }
    const std::string key = foldKey(word);
    // Example: "ČD" folds to "čd", and equal_range finds only entries whose folded key is exactly
    // "čd"; a prefix such as "cab" finds none.
    auto [first, last] =
        std::equal_range(keys_.entries.begin(), keys_.entries.end(), key, Less{&keys_});
    std::vector<StarDictMatch> matches;
    for (auto it = first; it != last; ++it) matches.push_back(read(it->entryOffset));
    return matches;
  }

 private:
  // equal_range needs both argument orders: a stored key slice against the folded query and the
  // reverse.
  struct Less {
    const KeyIndex* index;
    bool operator()(const KeyEntry& e, const std::string& k) const { return index->key(e) < k; }
    bool operator()(const std::string& k, const KeyEntry& e) const { return k < index->key(e); }
  };

  // Rereads one entry at entryOffset in a window as large as the longest allowed entry.
  StarDictMatch read(std::uint32_t entryOffset) const {
    // A headword, its NUL and the offset and size that follow it.
    const Bytes entry = idx_.read(entryOffset, kMaxHeadword + 1 + 8);
    const auto* start = entry.data();
    const auto* end = entry.data() + entry.size();
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, end - start));
    // Nine bytes from the NUL on: the NUL itself, then 4 bytes of offset and 4 of size.
    if (!nul || end - nul < 9) formatError("the index ends inside an entry");
    const std::uint32_t offset = be32(nul + 1);
    const std::uint32_t size = be32(nul + 5);
    // Checked before the bounds and the read, so a size of 0xFFFFFFFF is refused even when the
    // data source claims to be huge.
    if (size > kMaxEntry) formatError("an entry is larger than 64 MiB");
    // Summed in 64 bits so that offset 0xFFFFFFF0 with size 0x20 cannot wrap to a small value and
    // pass.
    if (std::uint64_t{offset} + size > dict_.size) formatError("an entry points past the data");
    const Bytes data = dict_.read(offset, size);
    if (data.size() != size) formatError("an entry's data is cut short");
    return {validUtf8(std::string_view(reinterpret_cast<const char*>(start), nul - start)),
            typeSequence_[0],
            validUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))};
  }

  ByteSource idx_;  // read per match: only the key index stays in memory
  ByteSource dict_;
  KeyIndex keys_;
  std::string name_;
  std::string attribution_;
  // Must be exactly one letter for lookup; that letter becomes every match's type.
  std::string typeSequence_;
};

}  // namespace

// Each line splits at its first '=', so "description=a=b" yields "a=b"; per the tests, trimming
// also drops a trailing '\r'.
std::map<std::string, std::string> parseIfo(std::string_view text) {
  std::map<std::string, std::string> fields;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    fields.emplace(trimAscii(line.substr(0, eq)), trimAscii(line.substr(eq + 1)));
  }
  return fields;
}

// ICU full case folding: "Straße" becomes "strasse" and "ČD" becomes "čd", so keys and queries
// compare byte by byte.
std::string foldKey(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  s.foldCase();
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::unique_ptr<StarDict> openStarDict(StarDictFiles files, const StarDictOpenOptions& options) {
  return std::make_unique<OpenedStarDict>(std::move(files), options);
}

}  // namespace mirel::dict
