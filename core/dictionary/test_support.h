// Shared by the dictionary tests: small StarDict dictionaries written in
// memory (plain and DictZip data), and a temporary folder.
#pragma once

#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/command_registry.h"
#include "core/temp_dir_for_tests.h"

namespace mirel::dictionary::testing {

using mirel::testing::TempDir;

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The order real ".idx" files use: ASCII letters folded, then bytes.
inline bool asciiFoldLess(const std::string& a, const std::string& b) {
  auto fold = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  const std::string fa = fold(a), fb = fold(b);
  return fa != fb ? fa < fb : a < b;
}

struct StarDictFixture {
  std::string ifo;
  Bytes idx;
  Bytes dict;
};

// Entries (headword, body) in ".idx" order as real files sort them.
inline StarDictFixture makeStarDict(std::vector<std::pair<std::string, std::string>> entries,
                                    const std::string& ifoExtra = "sametypesequence=m\n",
                                    const std::string& bookname = "Test Dictionary") {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return asciiFoldLess(a.first, b.first); });
  StarDictFixture f;
  for (const auto& [word, body] : entries) {
    const auto offset = static_cast<std::uint32_t>(f.dict.size());
    f.dict.insert(f.dict.end(), body.begin(), body.end());
    f.idx.insert(f.idx.end(), word.begin(), word.end());
    f.idx.push_back(0);
    for (std::uint32_t v : {offset, static_cast<std::uint32_t>(body.size())}) {
      for (int s = 24; s >= 0; s -= 8) f.idx.push_back(static_cast<std::uint8_t>(v >> s));
    }
  }
  f.ifo = "StarDict's dict ifo file\nversion=2.4.2\n";
  if (!bookname.empty()) f.ifo += "bookname=" + bookname + "\n";
  f.ifo += "wordcount=" + std::to_string(entries.size()) +
           "\nidxfilesize=" + std::to_string(f.idx.size()) + "\n" + ifoExtra;
  return f;
}

// DictZip as the dictzip tool writes it: one DEFLATE stream, fully flushed
// after each chunk so that every chunk inflates on its own.
inline Bytes dictZip(const Bytes& data, std::uint16_t chunkLength) {
  std::vector<Bytes> chunks;
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  for (std::size_t at = 0; at < data.size(); at += chunkLength) {
    const std::size_t n = std::min<std::size_t>(chunkLength, data.size() - at);
    Bytes out(n + 1024);
    zs.next_in = const_cast<Bytef*>(data.data() + at);
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, at + n >= data.size() ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(out.size() - zs.avail_out);
    chunks.push_back(std::move(out));
  }
  deflateEnd(&zs);
  Bytes file = {0x1F, 0x8B, 8, 0x04 | 0x08, 0, 0, 0, 0, 2, 3};
  const std::size_t xlen = 4 + 6 + 2 * chunks.size();
  auto le16 = [&](std::size_t v) {
    file.push_back(static_cast<std::uint8_t>(v & 0xFF));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  le16(xlen);
  file.push_back('R');
  file.push_back('A');
  le16(6 + 2 * chunks.size());
  le16(1);
  le16(chunkLength);
  le16(chunks.size());
  for (const Bytes& c : chunks) le16(c.size());
  for (char c : std::string("test.dict")) file.push_back(static_cast<std::uint8_t>(c));
  file.push_back(0);
  for (const Bytes& c : chunks) file.insert(file.end(), c.begin(), c.end());
  const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
  for (int s = 0; s < 32; s += 8) file.push_back(static_cast<std::uint8_t>(crc >> s));
  for (int s = 0; s < 32; s += 8) file.push_back(static_cast<std::uint8_t>(data.size() >> s));
  return file;
}

// What a plain gzip reader makes of a file: its whole content, checked
// against the CRC and length in the trailer; empty when that fails or bytes
// follow the member.
inline Bytes gunzip(const Bytes& file) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return {};
  zs.next_in = const_cast<Bytef*>(file.data());
  zs.avail_in = static_cast<uInt>(file.size());
  Bytes out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    std::uint8_t buffer[16384];
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
  }
  const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  return whole ? out : Bytes();
}

}  // namespace mirel::dictionary::testing
