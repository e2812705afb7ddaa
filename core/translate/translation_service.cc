/*
 * The translation service is assembled here: it picks the HTTP client, creates and warms the
 * single cache lazily, caches the resolved hub by revision, keeps the Google Cloud key in the
 * secret store, and builds a fresh provider chain for every translation. The cache is shared
 * across calls, while each chain lives only for one translate call. Running requests are tracked
 * as id-to-flag entries under mutex_. A caller is expected to call beginRequest, pass the flag in
 * the request, and call endRequest; cancel may come from another thread in between. The hub cache
 * has its own mutex, hubMutex_.
 */
#include "core/translate/translation_service.h"

#include "core/lang/lang_code.h"
#include "core/translate/hub.h"
#include "core/translate/proper_nouns.h"

namespace mirel::translate {
namespace {

using json = nlohmann::json;

// Sends requests for the service's origin to the in-process service.
class ServiceRoutingClient : public HttpClient {
 public:
  ServiceRoutingClient(std::shared_ptr<HttpClient> network, std::shared_ptr<HttpClient> service,
                       std::string serviceOrigin)
      : network_(std::move(network)),
        service_(std::move(service)),
        serviceOrigin_(std::move(serviceOrigin)) {}

  // The origin must equal the service origin exactly; every other request goes to the network
  // client.
  HttpResponse send(const HttpRequest& request, const CancelFlag& cancel) override {
    if (originOf(request.url) == serviceOrigin_) return service_->send(request, cancel);
    return network_->send(request, cancel);
  }

 private:
  std::shared_ptr<HttpClient> network_;
  std::shared_ptr<HttpClient> service_;
  std::string serviceOrigin_;
};

// With options.http unset, the network client is a CurlHttpClient limited to the endpoints'
// origins. Without a serviceClient, that network client is used directly and nothing is routed.
std::shared_ptr<HttpClient> clientFor(const TranslationServiceOptions& options) {
  std::shared_ptr<HttpClient> network = options.http;
  if (!network) network = std::make_shared<CurlHttpClient>(options.endpoints.origins());
  if (!options.serviceClient) return network;
  return std::make_shared<ServiceRoutingClient>(network, options.serviceClient,
                                                originOf(options.endpoints.service));
}

}  // namespace

// options_ is declared before context_ and cacheStore_, so it has already been moved in when
// clientFor(options_) and cacheStore_ read it.
TranslationService::TranslationService(TranslationServiceOptions options, SecretStore& secrets)
    : options_(std::move(options)),
      secrets_(secrets),
      context_(clientFor(options_), options_.endpoints),
      cacheStore_(options_.dataDir) {}

TranslationCache& TranslationService::cache() {
  // std::call_once lets only the first caller build and warm the cache, and concurrent callers
  // wait for it. cache_ is assigned only after warming, so the reference returned below always
  // points at a finished cache.
  std::call_once(warmOnce_, [this] {
    auto cache = std::make_unique<TranslationCache>(cacheStore_, options_.cacheLimits,
                                                    MEMORY_CACHE_LIMIT, options_.now);
    // A cache that cannot be cleaned still serves; the next run tries again.
    try {
      cache->warm();
    } catch (const Error&) {
    }
    cache_ = std::move(cache);
  });
  return *cache_;
}

json TranslationService::hub() {
  // Without a revision function, nothing is cached: each call loads and resolves the hub again.
  if (!options_.hubRevision) {
    return resolveTranslationHub(options_.loadHub ? options_.loadHub() : json());
  }
  // The revision is read, and the hub loaded, outside the lock, so a slow load does not block
  // other callers. Example: hub cached at revision 0, revision moves to 1, the numbers differ, and
  // the hub is reloaded and stored under 1.
  const auto revision = options_.hubRevision();
  {
    std::lock_guard lock(hubMutex_);
    if (hubCache_ && hubCache_->first == revision) return hubCache_->second;
  }
  auto loaded = resolveTranslationHub(options_.loadHub ? options_.loadHub() : json());
  std::lock_guard lock(hubMutex_);
  hubCache_ = std::pair(revision, loaded);
  return loaded;
}

// The merge is shallow: each top-level field of the patch replaces the whole field. A patch of
// {targetLang:"fr"} keeps "provider". Resolving afterwards can rewrite fields; in the test, a
// glossary entry given only a source becomes an empty list. The merged hub is returned even when
// saveHub is unset.
json TranslationService::updateHub(const json& patch) {
  if (!patch.is_object()) throw Error(kInvalidArgument, "patch must be an object");
  auto merged = hub();
  for (const auto& [field, value] : patch.items()) merged[field] = value;
  merged = resolveTranslationHub(merged);
  if (options_.saveHub) options_.saveHub(merged);
  return merged;
}

// A stored empty string counts as no key.
bool TranslationService::hasByokKey() {
  auto key = secrets_.get(kByokSecretKey);
  return key && !key->empty();
}

// An empty key deletes the entry instead of storing "", so hasByokKey reads false afterwards.
void TranslationService::setByokKey(const std::string& key) {
  if (key.empty()) {
    secrets_.remove(kByokSecretKey);
  } else {
    secrets_.set(kByokSecretKey, key);
  }
}

// A missing target is a plain invalid_argument Error, not a TranslationError. With no key stored,
// apiKey is "". The test shows such a request being cached under "google-free".
TranslationResult TranslationService::translate(const std::string& provider,
                                                TranslationRequest request) {
  if (request.target.empty()) throw Error(kInvalidArgument, "target is required");
  ProviderOptions providerOptions{provider, "", options_.accessToken};
  if (provider == "google-byok") providerOptions.apiKey = secrets_.get(kByokSecretKey).value_or("");
  const auto currentHub = hub();
  // The lambda captures currentHub by reference, which is valid because the chain is used only
  // inside this call. The seed glossary comes first, followed by the hub's own terms.
  auto settings = [&currentHub] {
    ProperNounSettings out;
    out.policy = currentHub["properNounPolicy"].get<std::string>();
    out.glossary = SEED_GLOSSARY();
    for (auto& term : glossaryTermsFromJson(currentHub["glossary"])) {
      out.glossary.push_back(std::move(term));
    }
    return out;
  };
  // The cache sits under the masking, so it holds translations of masked text.
  auto chain = createProperNounProvider(
      createCachingProvider(createTranslationProvider(providerOptions, context_), cache(),
                            options_.now),
      settings);
  return chain->translate(request);
}

// Without an accessToken function, nullopt is passed as the token.
std::optional<DeeplUsage> TranslationService::usage() {
  return fetchDeeplUsage(context_, options_.accessToken ? options_.accessToken() : std::nullopt);
}

// An empty id gives a flag that cancel can never reach. If an id is reused, the older flag is
// replaced, so cancel reaches only the newest request with that id.
CancelFlag TranslationService::beginRequest(const std::string& requestId) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (requestId.empty()) return flag;
  std::lock_guard lock(mutex_);
  running_[requestId] = flag;
  return flag;
}

// Unknown ids are ignored. The caller's flag itself stays valid after its entry is erased.
void TranslationService::endRequest(const std::string& requestId) {
  std::lock_guard lock(mutex_);
  running_.erase(requestId);
}

// Setting the flag only asks the running request to stop; providers check the flag before and
// while they wait. An unknown or already-ended id does nothing.
void TranslationService::cancel(const std::string& requestId) {
  std::lock_guard lock(mutex_);
  if (auto found = running_.find(requestId); found != running_.end()) found->second->store(true);
}

}  // namespace mirel::translate
