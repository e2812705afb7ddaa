/*
 * Computes lower-case hex SHA-256 and MD5 digests with OpenSSL's EVP interface. One-shot digests
 * of a buffer go through digestHex. Sha256 owns an EVP_MD_CTX behind a void pointer, which
 * hashBlob(std::istream&) feeds in 64 KiB pieces, so a file is never held whole. Any OpenSSL
 * failure throws Error with kInternal, an unopenable file throws kNotFound, and a stream read
 * error throws kIoError.
 */
#include "core/storage/hash.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>

#include "core/error.h"

namespace mirel {
namespace {

// 65,536 bytes per read.
constexpr std::size_t kChunk = 1 << 16;

// Each byte gives its high nibble, then its low one: 0xAB becomes "ab".
std::string toHex(const unsigned char* digest, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  return out;
}

std::string digestHex(const EVP_MD* md, const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, md, nullptr) != 1) {
    throw Error(kInternal, "digest failed");
  }
  return toHex(digest, length);
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr ||
      EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
    // EVP_MD_CTX_free does nothing on null, so this covers both a failed allocation and a failed
    // init.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    throw Error(kInternal, "SHA-256 unavailable");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size) != 1) {
    throw Error(kInternal, "SHA-256 update failed");
  }
}

std::string Sha256::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &length) != 1) {
    throw Error(kInternal, "SHA-256 final failed");
  }
  return toHex(digest, length);
}

std::string sha256Hex(std::string_view text) {
  return digestHex(EVP_sha256(), text.data(), text.size());
}

std::string hashBlob(std::span<const std::uint8_t> bytes) {
  return digestHex(EVP_sha256(), bytes.data(), bytes.size());
}

std::string hashBlob(std::istream& in) {
  Sha256 sha;
  std::array<char, kChunk> buffer;
  // A short final read sets eof and fail, yet gcount still holds the bytes read, so the last
  // partial piece is hashed before the loop stops.
  while (in) {
    in.read(buffer.data(), buffer.size());
    if (in.gcount() > 0) sha.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // bad() marks a real read error; reaching the end only sets eof and fail.
  if (in.bad()) throw Error(kIoError, "reading the stream to hash failed");
  return sha.finishHex();
}

std::string hashBlob(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(kNotFound, "cannot open " + file.string());
  return hashBlob(in);
}

std::string md5Hex(std::string_view text) { return digestHex(EVP_md5(), text.data(), text.size()); }

bool isContentHash(std::string_view text) {
  // Only lower-case digits and a to f pass, so anything holding a slash, a dot or upper case is
  // refused.
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace mirel
