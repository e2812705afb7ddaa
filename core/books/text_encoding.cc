/*
 * Guesses the encoding of a text file and converts it to UTF-8. detectTextEncoding tries, in
 * order, a byte-order mark, a share of zero bytes in the sample, strict UTF-8 over all bytes, and
 * then the better of the GB18030 and Big5 decodings of the sample, scored by how many Chinese
 * characters they give. decodeText calls it, strips any mark, and decodes the whole input: UTF-16
 * by hand, legacy encodings through ICU converters.
 */
#include "core/books/text_encoding.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>

#include "core/base/utf8.h"
#include "core/lang/text.h"

namespace mirel::books {
namespace {

using lang::toUtf8;

std::string decodeUtf16(std::span<const std::uint8_t> bytes, bool littleEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // A trailing odd byte is dropped: 3 bytes give one code unit.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(littleEndian ? static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))
                                 : static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
  }
  return toUtf8(units);
}

std::u16string decodeWith(const char* converterName, std::span<const std::uint8_t> bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(converterName, &status),
                                                               &ucnv_close);
  if (U_FAILURE(status)) return {};
  // The output holds twice as many units as input bytes, plus 16. An open or conversion failure
  // returns an empty string, which then scores 0.
  std::u16string out(bytes.size() * 2 + 16, u'\0');
  status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(
      converter.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
      reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

long scoreChinese(const std::u16string& text) {
  long score = 0;
  for (char16_t c : text) {
    // Counts +1 for each CJK ideograph, CJK punctuation or fullwidth form, and -4 for each
    // replacement character, private-use unit or control character other than tab, LF and CR. For
    // example, "我爱" plus one U+FFFD scores 2 − 4 = −2.
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) ||
        (c >= 0xFF00 && c <= 0xFFEF)) {
      score += 1;
    }
    if (c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) ||
        (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)) {
      score -= 4;
    }
  }
  return score;
}

}  // namespace

std::string detectTextEncoding(std::span<const std::uint8_t> bytes) {
  // The UTF-8 mark is checked first; the two UTF-16 marks do not overlap it.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return "utf-8";
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return "utf-16le";
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return "utf-16be";
  std::span<const std::uint8_t> sample = bytes.subspan(0, std::min(bytes.size(), kTextSampleBytes));
  std::size_t zeros = 0;
  std::size_t oddZeros = 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    if (sample[i] != 0) continue;
    ++zeros;
    if (i % 2 == 1) ++oddZeros;
  }
  // More than a fifth zeros means UTF-16. ASCII in little-endian puts its zero high bytes at odd
  // positions. For {0,'h',0,'i'} the zeros are at 0 and 2, so oddZeros = 0 < 2 and the guess is
  // utf-16be; a tie picks utf-16le.
  if (!sample.empty() && zeros * 5 > sample.size()) {
    return oddZeros >= zeros - oddZeros ? "utf-16le" : "utf-16be";
  }
  // This checks all of the bytes, while the legacy scoring below looks only at the sample.
  if (isValidUtf8(bytes)) return "utf-8";
  long gb = scoreChinese(decodeWith("GB18030", sample));
  long big5 = scoreChinese(decodeWith("Big5", sample));
  // Big5 needs a strictly higher score; a tie, including two failed decodings, gives GB18030.
  return big5 > gb ? "big5" : "gb18030";
}

std::string decodeText(std::span<const std::uint8_t> bytes) {
  const std::string encoding = detectTextEncoding(bytes);
  bool bom = false;
  // A mark can only have led to utf-8 here; a guessed utf-8 without a mark is copied as is below.
  if (encoding == "utf-8" && bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB &&
      bytes[2] == 0xBF) {
    return std::string(bytes.begin() + 3, bytes.end());
  }
  if (encoding == "utf-16le" || encoding == "utf-16be") {
    bool little = encoding == "utf-16le";
    bom = bytes.size() >= 2 && ((little && bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                (!little && bytes[0] == 0xFE && bytes[1] == 0xFF));
    return decodeUtf16(bytes.subspan(bom ? 2 : 0), little);
  }
  if (encoding == "utf-8") return std::string(bytes.begin(), bytes.end());
  // The whole input is converted, not only the sample the guess was made on.
  return toUtf8(decodeWith(encoding == "big5" ? "Big5" : "GB18030", bytes));
}

}  // namespace mirel::books
