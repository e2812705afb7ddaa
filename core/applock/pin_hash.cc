/*
 * Builds and checks PIN records with OpenSSL: RAND_bytes draws the salt, PBKDF2-HMAC-SHA-256
 * derives 32 bytes written as lower-case hex, and EVP block codecs do the Base64. hashPin decodes
 * or draws the salt, derives, and returns the salt re-encoded with the hash and count. verifyPin
 * derives again with the record's own salt and count, then compares hex texts through
 * equalInConstantTime. OpenSSL failures raise kInternal. Bad input raises kInvalidArgument in
 * hashPin but gives a plain false in verifyPin.
 */
#include "core/applock/pin_hash.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

#include "core/error.h"

namespace mirel::applock {
namespace {

// The SHA-256 output size, so the hex text is always 64 characters.
constexpr std::size_t kHashBytes = 32;

std::string toHex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first, then low, so the byte 0x3a becomes "3a". The lower-case digits match the
    // record's hashHex format.
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0f]);
  }
  return out;
}

std::string derive(std::string_view pin, const std::string& salt, int iterations) {
  std::array<unsigned char, kHashBytes> out{};
  // PKCS5_PBKDF2_HMAC returns 1 on success. Any other result raises an error instead of returning
  // a zero-filled hash.
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    throw Error(kInternal, "PIN derivation failed");
  }
  return toHex(out.data(), out.size());
}

std::string randomSalt() {
  std::array<unsigned char, kSaltBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw Error(kInternal, "no secure random source");
  }
  // The salt is kept as raw bytes in a std::string, which may hold zero bytes. It is
  // Base64-encoded only when the record is built.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters for every 3 bytes, rounding up, and then a NUL. For a
  // 16-byte salt the buffer is 24 + 1 characters. The returned count of 24 excludes the NUL, so
  // the resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // Before EVP_DecodeBlock runs, the text is screened. Its length must be a multiple of 4, it may
  // use only the standard alphabet, and '=' may appear only as the last character or as the last
  // two.
  if (text.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // A '=' passes only in the last two places, and one in the second-to-last place must be
    // followed by '='. For example, "ab=c" fails at i = 2, and "a=bc" fails because 1 + 2 < 4.
    const bool pad =
        c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!alnum && c != '+' && c != '/' && !pad) return std::nullopt;
  }
  // Decoding gives at most 3 bytes per 4 characters. The extra byte is spare room.
  std::string out(3 * text.size() / 4 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t size = static_cast<std::size_t>(n);
  // A final group with two '=' holds one real byte. EVP_DecodeBlock counts 3 for that group, and
  // the two decrements leave 1.
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

// Every byte pair is XORed into diff with no early exit, so the loop takes the same time wherever
// the first difference lies. Only the length check returns early.
bool equalInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

PinRecord hashPin(std::string_view pin, std::optional<std::string_view> saltB64, int iterations) {
  // The count is checked first, so a bad count throws before any salt is decoded or drawn.
  if (iterations < 1) throw Error(kInvalidArgument, "iterations must be at least 1");
  std::string salt;
  if (saltB64) {
    auto decoded = decodeBase64(*saltB64);
    if (!decoded) throw Error(kInvalidArgument, "saltB64 is not Base64");
    salt = std::move(*decoded);
  } else {
    salt = randomSalt();
  }
  // saltB64 is re-encoded from the decoded bytes. For canonical input it equals the argument, as
  // MatchesKnownVectors checks.
  return {encodeBase64(salt), derive(pin, salt, iterations), iterations};
}

bool verifyPin(std::string_view pin, const PinRecord& record) {
  // A damaged record gives false rather than an exception: a count below 1, an empty hash, or a
  // salt that is not Base64 or is empty. A hash of the wrong length or case can never equal
  // derive's 64 lower-case characters.
  if (record.iterations < 1 || record.hashHex.empty()) return false;
  const auto salt = decodeBase64(record.saltB64);
  if (!salt || salt->empty()) return false;
  return equalInConstantTime(derive(pin, *salt, record.iterations), record.hashHex);
}

}  // namespace mirel::applock
