// libFuzzer target for the MDict reader: the input is an ".mdx" (also tried
// as its own ".mdd"); the header is probed, the key index and record table
// read, and a few keys looked up. Built by fuzz/build.sh.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dictionary/mdict.h"
#include "core/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirel::dict;
  const mirel::Bytes bytes(data, data + size);
  try {
    probeMDict(bytes);
  } catch (const mirel::Error&) {
  }
  try {
    auto dict = openMDict(bytes, bytes);
    for (const char* word : {"a", "apple", "apples", "red fruit", "茶", ""}) {
      try {
        for (const MDictMatch& m : dict->lookup(word)) {
          inlineMdxResources(m.text,
                             [&](const std::string& path) { return dict->readResource(path); });
        }
      } catch (const mirel::Error&) {
      }
    }
    try {
      dict->readResource("\\img.png");
    } catch (const mirel::Error&) {
    }
  } catch (const mirel::Error&) {
  }
  return 0;
}
