// The five translation providers and how a provider id becomes one.
//
//   "google-free"  Google's public web endpoint ("gtx"); the relay after a
//                  network failure
//   "azure-free"   Microsoft Translator 3.0 with an Edge-issued token; the
//                  relay after a network failure
//   "google-byok"  Google Cloud Translation v2 with the user's key; without
//                  a key, "google-free"
//   "deepl"        DeepL through the companion service
//   "cn"           the companion service's relay
//
// The Microsoft token and the providers moved to the relay live in a
// ProviderContext, which the caller keeps for the life of the process (one
// per Core) so that every screen shares them.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/translate/http_client.h"
#include "core/translate/translation.h"

namespace mirel::translate {

// Base addresses ("https://host[:port]") of the endpoints; paths are fixed.
struct TranslationEndpoints {
  std::string googleWeb = "https://translate.googleapis.com";
  std::string microsoftAuth = "https://edge.microsoft.com";
  std::string microsoftTranslate = "https://api-edge.cognitive.microsofttranslator.com";
  std::string googleCloud = "https://translation.googleapis.com";
  std::string service;  // the companion service's API base

  // The origins an HttpClient for these endpoints must admit.
  std::vector<std::string> origins() const;
};

// The Microsoft access token, fetched once and shared: concurrent callers
// wait for one pending request; a forced refresh fetches anew.
class MicrosoftTokenSource {
 public:
  std::string get(HttpClient& http, const std::string& authBase, bool forceRefresh);

 private:
  std::mutex mutex_;
  std::optional<std::string> token_;
  std::optional<std::shared_future<std::string>> pending_;
};

// Keyless providers that failed on the network once and now go through the
// relay for the rest of the process.
class RelayMarks {
 public:
  bool moved(const std::string& provider) const;
  void move(const std::string& provider);

 private:
  mutable std::mutex mutex_;
  std::set<std::string> moved_;
};

struct ProviderContext {
  ProviderContext(std::shared_ptr<HttpClient> client, TranslationEndpoints addresses)
      : http(std::move(client)), endpoints(std::move(addresses)) {}
  std::shared_ptr<HttpClient> http;
  TranslationEndpoints endpoints;
  MicrosoftTokenSource microsoftToken;
  RelayMarks relayMarks;
};

struct ProviderOptions {
  std::string provider;
  std::string apiKey;  // "google-byok" only
  // The signed-in user's access token, or none.
  std::function<std::optional<std::string>()> getToken;
};

std::unique_ptr<TranslationProvider> createTranslationProvider(const ProviderOptions& options,
                                                               ProviderContext& context);

// "google-free" or "azure-free" reached directly, without the move to the
// relay (the relay itself uses them); null for any other id.
std::unique_ptr<TranslationProvider> createDirectKeylessProvider(const std::string& providerId,
                                                                 ProviderContext& context);

// The companion service's relay for `providerId`.
std::unique_ptr<TranslationProvider> createRelayProvider(std::string providerId,
                                                         ProviderContext& context);

struct DeeplUsage {
  long long dailyUsed = 0;
  long long dailyLimit = 0;
};
// Only when signed in; any failure gives none.
std::optional<DeeplUsage> fetchDeeplUsage(ProviderContext& context,
                                          const std::optional<std::string>& accessToken);

// Decodes the character references of Google Cloud's answers; unknown named
// references and code points beyond U+10FFFF are kept as written.
std::string decodeCharacterReferences(std::string_view text);

}  // namespace mirel::translate
