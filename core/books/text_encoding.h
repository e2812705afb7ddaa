// The encoding of a text file that names none: byte-order marks, then the
// UTF-16 zero-byte guess, then strict UTF-8, then the Chinese legacy
// encodings (GB18030 and Big5) told apart by how Chinese the result reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mirel::books {

// How much of the file the zero-byte and legacy-encoding guesses look at.
inline constexpr std::size_t kTextSampleBytes = 8192;

// UTF-8 text from the bytes of a text file: byte-order marks, then the
// UTF-16 zero-byte guess on the first 8,192 bytes, then strict UTF-8, then
// the better scoring of GB18030 and Big5 (GB18030 on a tie).
std::string decodeText(std::span<const std::uint8_t> bytes);

// The guess's name for tests and logs: "utf-8", "utf-16le", "utf-16be",
// "gb18030" or "big5".
std::string detectTextEncoding(std::span<const std::uint8_t> bytes);

}  // namespace mirel::books
