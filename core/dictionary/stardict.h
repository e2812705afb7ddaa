// StarDict dictionaries: an information file (".ifo"), a headword index
// (".idx"), the entry data (".dict", or DictZip ".dict.dz") and an optional
// synonym file (".syn", kept but not consulted).
//
// The ".idx" holds NUL-terminated UTF-8 headwords (at most 256 bytes) each
// followed by a 32-bit big-endian offset and size into the data. Its own
// order folds ASCII letters only, so a binary search over it misses
// headwords such as "čabraka" or "ČD". Opening therefore builds a key index
// sorted by the full case-folded headword and searches that; the key index
// can be kept in a file beside the dictionary and is reused on later opens
// when it still matches the ".idx".
//
// Only dictionaries whose `sametypesequence` is a single type letter can be
// read; a match's body is its data as UTF-8 (ill-formed bytes become U+FFFD).
//
// Errors (mirel::Error codes):
//   "stardict_format"       the ".idx" is malformed, uses 64-bit offsets, or an
//                           entry points outside the data or is over 64 MiB
//   "stardict_unsupported"  look-ups in a dictionary whose type sequence is not
//                           a single letter
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/byte_source.h"

namespace mirel::dict {

// The key = value lines of an ".ifo" (the first line, the file's magic, has
// no "=" and is skipped; later keys do not replace earlier ones).
std::map<std::string, std::string> parseIfo(std::string_view text);

struct StarDictMatch {
  std::string word;  // the headword as the dictionary spells it
  char type = 'm';   // the StarDict type letter
  std::string body;  // UTF-8
};

struct StarDictFiles {
  Bytes ifo;
  Bytes idx;
  ByteSource dict;  // plain or DictZip; told apart by the gzip signature
  std::optional<Bytes> syn;
  // When set, used instead of `idx`: the ".idx" is then read whole only to
  // build the key index, and otherwise one entry at a time.
  ByteSource idxSource;
};

struct StarDictOpenOptions {
  // Where the key index is kept; empty keeps it in memory only. The name
  // must identify the ".idx" (its content hash): a file whose header does
  // not match the ".idx" size, or that is damaged, is rebuilt and rewritten
  // (atomically), but one of another ".idx" of the same size would be used.
  std::filesystem::path keyIndexFile;
  // Told how far building the key index has come, in bytes of the ".idx"
  // (done == total once it is built and kept); never called when a kept key
  // index is used. May throw to abandon the opening.
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
  Progress onIndexProgress;
};

class StarDict {
 public:
  virtual ~StarDict() = default;
  virtual const std::string& name() const = 0;
  // `copyright`, else `author`; empty when neither is set.
  virtual const std::string& attribution() const = 0;
  virtual std::size_t headwordCount() const = 0;
  // Every headword equal to `word` ignoring case, in ".idx" order.
  virtual std::vector<StarDictMatch> lookup(std::string_view word) const = 0;
};

std::unique_ptr<StarDict> openStarDict(StarDictFiles files,
                                       const StarDictOpenOptions& options = {});

// The full case folding of UTF-8 text, the form the key index sorts by.
std::string foldKey(std::string_view text);

}  // namespace mirel::dict
