// Errors that cross module boundaries.
//
// Every operation that a caller must be able to explain raises mirel::Error.
// `code()` is stable and machine-readable (screens map it to a message key,
// the command bridge sends it to the interface); `what()` is the English
// description for people and logs. Never put secrets into either.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace mirel {

class Error : public std::runtime_error {
 public:
  Error(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}

  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// Codes shared by every command.
inline constexpr const char* kInvalidArgument = "invalid_argument";
inline constexpr const char* kNotFound = "not_found";
inline constexpr const char* kNotAvailable = "not_available";
inline constexpr const char* kInternal = "internal";
// Reading or writing this machine's files failed (disk full, permissions).
inline constexpr const char* kIoError = "io_error";
// A stored record or file this program wrote cannot be read back; it is left
// as it was (or kept aside), never overwritten.
inline constexpr const char* kDatabaseDamaged = "database_damaged";

}  // namespace mirel
