// Content identifiers: lower-case hexadecimal SHA-256.
//
// A stored file is identified by the hash of its bytes (`hashBlob`), an
// identifier built from text by the hash of its UTF-8 encoding
// (`sha256Hex`). The same bytes give the same identifier on every device.
// Files and streams are hashed in fixed-size pieces, never loaded whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <string>
#include <string_view>

namespace mirel {

// 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view text);
std::string hashBlob(std::span<const std::uint8_t> bytes);

// Reads the stream to its end. Throws Error("io_error") when reading fails.
std::string hashBlob(std::istream& in);

// Throws Error("not_found") when the file cannot be opened, Error("io_error")
// when reading it fails.
std::string hashBlob(const std::filesystem::path& file);

// Lower-case hexadecimal MD5 of a text (reading-session ids).
std::string md5Hex(std::string_view text);

// Incremental SHA-256 for writers that hash while they copy.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  std::string finishHex();  // the object cannot be updated afterwards

 private:
  void* ctx_;
};

// True for 64 lower-case hexadecimal characters.
bool isContentHash(std::string_view text);

}  // namespace mirel
