// PIN derivation for the app lock.
//
// A lock record keeps a random salt, the PBKDF2-HMAC-SHA-256 derivation of
// the PIN's UTF-8 bytes (256 bits, lower-case hex) and the iteration count.
// The record only screens the interface; it protects no data, so the
// derivation exists to keep the PIN itself out of the stored text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::applock {

inline constexpr int kPinIterations = 100'000;
inline constexpr std::size_t kSaltBytes = 16;

struct PinRecord {
  std::string saltB64;  // standard Base64 with padding
  std::string hashHex;  // 64 lower-case hexadecimal characters
  int iterations = kPinIterations;
};

// Derives the record for `pin`. Without `saltB64` a new random salt of
// kSaltBytes is drawn. Raises Error("invalid_argument") for a salt that is
// not Base64 or an iteration count below 1.
PinRecord hashPin(std::string_view pin, std::optional<std::string_view> saltB64 = std::nullopt,
                  int iterations = kPinIterations);

// True when `pin` derives to the record's hash with its own salt and count.
// A record whose salt, hash or count is damaged is never matched.
bool verifyPin(std::string_view pin, const PinRecord& record);

// Compares two texts without leaving where they differ in the running time.
bool equalInConstantTime(std::string_view a, std::string_view b);

// Standard Base64 (with padding); decodeBase64 is empty for malformed text.
std::string encodeBase64(std::string_view bytes);
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace mirel::applock
