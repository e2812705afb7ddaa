// libFuzzer target for the StarDict reader: the input holds all three files,
// introduced by the lengths of the ".ifo" and ".idx" (2 bytes each, big
// endian); the rest is the data (plain, or DictZip when it starts like gzip).
// Built by fuzz/build.sh.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dictionary/stardict.h"
#include "core/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirel::dict;
  if (size < 4) return 0;
  const std::size_t ifoSize = std::min<std::size_t>((data[0] << 8) | data[1], size - 4);
  const std::size_t idxSize = std::min<std::size_t>((data[2] << 8) | data[3], size - 4 - ifoSize);
  const std::uint8_t* at = data + 4;
  StarDictFiles files;
  files.ifo.assign(at, at + ifoSize);
  files.idx.assign(at + ifoSize, at + ifoSize + idxSize);
  files.dict = memorySource(mirel::Bytes(at + ifoSize + idxSize, data + size));
  try {
    auto dict = openStarDict(std::move(files));
    // The first headword of the index, and words the index may or may not hold.
    const auto* first = at + ifoSize;
    std::string head(reinterpret_cast<const char*>(first),
                     strnlen(reinterpret_cast<const char*>(first), idxSize));
    for (const std::string& word : {head, std::string("a"), std::string("ČD"), std::string()}) {
      try {
        dict->lookup(word);
      } catch (const mirel::Error&) {
      }
    }
  } catch (const mirel::Error&) {
  }
  return 0;
}
