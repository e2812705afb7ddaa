// The translation service the screens use, as core commands. It keeps the
// process-wide provider state (the Microsoft token, the providers moved to
// the relay), one cache warmed on first use, the hub in the system settings
// record and the Google Cloud key in the secret store (never returned to a
// page, never logged).
//
//   translate.languages   {}                          → {languages: [{code, label}],
//                                                        providers: [{id, label}]}
//   translate.hub         {}                          → the resolved hub
//   translate.updateHub   {patch}                     → the hub after merging `patch`
//   translate.setByokKey  {key}                       → {hasKey}; "" deletes it
//   translate.byokStatus  {}                          → {hasKey}
//   translate.preferences {interfaceLang, loggedIn}   → {systemLang, effectiveProvider,
//                                                        effectiveTarget}
//   translate.translate   {text, source, target, provider, requestId?}
//                         → {text, detectedSource?, segments?}
//                         | {error: {code, message, reason?}}
//   translate.cancel      {requestId}                 → null
//   translate.usage       {}                          → {dailyUsed, dailyLimit} | null
//
// Translation failures are answers, not command errors, so that a screen
// gets the reason of a "quota" failure with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/command_registry.h"
#include "core/secrets/secret_store.h"
#include "core/translate/cache.h"
#include "core/translate/providers.h"

namespace mirel::translate {

struct TranslationServiceOptions {
  std::filesystem::path dataDir;
  TranslationEndpoints endpoints;
  // Null: a CurlHttpClient admitting only the endpoints' origins.
  std::shared_ptr<HttpClient> http;
  // Requests to the service's origin go here when set (the in-process service).
  std::shared_ptr<HttpClient> serviceClient;
  // The stored hub (the settings record's "translationHub") and saving it.
  std::function<nlohmann::json()> loadHub;
  std::function<void(const nlohmann::json&)> saveHub;
  // Moves whenever the stored settings may have changed; while it stands
  // still the loaded hub is reused. Null: the hub is loaded on every use.
  std::function<std::uint64_t()> hubRevision;
  // The signed-in user's access token, or none.
  std::function<std::optional<std::string>()> accessToken;
  CacheLimits cacheLimits = DEFAULT_CACHE_LIMITS;
  Clock now;
};

class TranslationService {
 public:
  TranslationService(TranslationServiceOptions options, SecretStore& secrets);

  nlohmann::json hub();
  nlohmann::json updateHub(const nlohmann::json& patch);
  bool hasByokKey();
  void setByokKey(const std::string& key);
  // Raises TranslationError.
  TranslationResult translate(const std::string& provider, TranslationRequest request);
  std::optional<DeeplUsage> usage();

  // Cancel flags of running requests by the page's request id.
  CancelFlag beginRequest(const std::string& requestId);
  void endRequest(const std::string& requestId);
  void cancel(const std::string& requestId);

  ProviderContext& context() { return context_; }

 private:
  TranslationCache& cache();

  TranslationServiceOptions options_;
  SecretStore& secrets_;
  ProviderContext context_;
  TranslationCacheStore cacheStore_;
  std::once_flag warmOnce_;
  std::unique_ptr<TranslationCache> cache_;
  std::mutex mutex_;
  std::map<std::string, CancelFlag> running_;
  std::mutex hubMutex_;
  std::optional<std::pair<std::uint64_t, nlohmann::json>> hubCache_;
};

}  // namespace mirel::translate
