// Machine translation: the request and result every provider speaks, the
// provider ids, the languages offered, and the coded failure screens turn
// into messages.
//
// A provider is anything with an `id` and a `translate(request)`; providers
// wrap one another (proper-noun protection → cache → the network provider),
// so each layer sees the same records.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace mirel::translate {

inline constexpr std::array<std::string_view, 5> TRANSLATION_PROVIDERS = {
    "google-free", "azure-free", "google-byok", "deepl", "cn"};
inline constexpr std::array<std::string_view, 2> KEYLESS_THIRD_PARTY_PROVIDERS = {"google-free",
                                                                                  "azure-free"};

bool isTranslationProviderId(std::string_view id);
bool isKeylessThirdParty(std::string_view id);
// "Google (Free)", …; the id itself for an unknown one.
std::string_view providerLabel(std::string_view id);

struct TranslationLang {
  std::string_view code;
  std::string_view label;  // the language's own name
};
extern const std::array<TranslationLang, 55> TRANSLATION_LANGS;
// The native label of a translation language, else the code itself.
std::string langLabel(std::string_view code);

// Set from another thread to abandon a request; providers check it before
// and while they wait on the network.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
inline bool isCancelled(const CancelFlag& flag) { return flag && flag->load(); }

struct TranslationRequest {
  std::string text;
  std::string source = "auto";  // a normalised code or "auto"
  std::string target;           // a normalised code
  CancelFlag cancel;
};

struct TranslationSegment {
  std::string text;
  bool isProperNoun = false;
  std::optional<std::string> original;
  std::optional<std::string> transliteration;
};

struct TranslationResult {
  std::string text;
  std::optional<std::string> detectedSource;
  std::vector<TranslationSegment> segments;  // only when proper nouns were restored
};

nlohmann::json toJson(const TranslationResult& result);

// Codes of TranslationError. "cancelled" is raised when the caller gave up;
// it is never mistaken for a network failure.
inline constexpr const char* kNetwork = "network";
inline constexpr const char* kHttp = "http";
inline constexpr const char* kShape = "shape";
inline constexpr const char* kAuth = "auth";
inline constexpr const char* kQuota = "quota";
inline constexpr const char* kNoKey = "no-key";
inline constexpr const char* kCancelled = "cancelled";

class TranslationError : public Error {
 public:
  TranslationError(std::string code, const std::string& message,
                   std::optional<std::string> reason = std::nullopt)
      : Error(std::move(code), message), reason_(std::move(reason)) {}

  // "network" carries the underlying text; "http" carries "HTTP <status>";
  // the others carry their code.
  static TranslationError of(const std::string& code) { return {code, code}; }
  static TranslationError http(long status) { return {kHttp, "HTTP " + std::to_string(status)}; }

  // For "quota": the reason the service gave ("monthly-exceeded").
  const std::optional<std::string>& reason() const { return reason_; }

  nlohmann::json toJson() const;

 private:
  std::optional<std::string> reason_;
};

class TranslationProvider {
 public:
  virtual ~TranslationProvider() = default;
  virtual std::string id() const = 0;
  // Raises TranslationError.
  virtual TranslationResult translate(const TranslationRequest& request) = 0;
};

}  // namespace mirel::translate
