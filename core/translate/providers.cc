/*
 * Turns a TranslationRequest into a TranslationResult over HTTP, with one provider class per
 * upstream: the public Google web endpoint, Microsoft Translator with a shared token, Google Cloud
 * with a key, DeepL through the companion service, and the service's generic relay. Each provider
 * builds an HttpRequest, sends it through the context's HttpClient with the request's cancel flag,
 * checks the status and reads the JSON answer, throwing a kShape TranslationError when expected
 * fields or text are missing. The keyless Google web and Microsoft providers are wrapped in
 * RelayFallbackProvider, which reads and updates the context's RelayMarks. Providers hold the
 * ProviderContext by reference, so it must outlive every provider made from it.
 */
#include "core/translate/providers.h"

#include <nlohmann/json.hpp>

#include "core/base/text_codec.h"
#include "core/json_text.h"

namespace mirel::translate {
namespace {

using json = nlohmann::json;

// Parses with the size-limited JSON reader and turns a discarded result into a kShape error.
json parseBody(const HttpResponse& response) {
  auto body = parseJsonLimited(response.body);
  if (body.is_discarded()) throw TranslationError::of(kShape);
  return body;
}

// Throws kShape unless object is a JSON object whose field is a non-empty string; a missing field,
// a wrong type and "" are all treated alike.
std::string nonEmptyText(const json& object, const char* field) {
  if (!object.is_object() || !object.contains(field) || !object[field].is_string()) {
    throw TranslationError::of(kShape);
  }
  auto text = object[field].get<std::string>();
  if (text.empty()) throw TranslationError::of(kShape);
  return text;
}

// Any status outside 200–299 becomes an HTTP error carrying that status; for example, 502 gives
// the error whose message the tests expect to be "HTTP 502".
void requireSuccess(const HttpResponse& response) {
  if (response.status < 200 || response.status >= 300)
    throw TranslationError::http(response.status);
}

// An empty source and "auto" both ask for detection; Google web sends sl=auto for it, while
// Microsoft and Google Cloud leave the source out entirely.
bool autoSource(const std::string& source) { return source.empty() || source == "auto"; }

// Maps the few codes whose Microsoft Translator spelling differs and passes all others through,
// e.g. "zh-CN" becomes "zh-Hans" and "de" stays "de".
std::string microsoftCode(const std::string& code) {
  if (code == "zh-CN") return "zh-Hans";
  if (code == "zh-TW") return "zh-Hant";
  if (code == "tl") return "fil";
  return code;
}

// Calls the keyless Google web endpoint with a GET whose query carries the source, target and
// text, each percent-encoded.
class GoogleWebProvider : public TranslationProvider {
 public:
  explicit GoogleWebProvider(ProviderContext& context) : context_(context) {}
  std::string id() const override { return "google-free"; }

  TranslationResult translate(const TranslationRequest& request) override {
    HttpRequest http;
    http.url = context_.endpoints.googleWeb + "/translate_a/single?client=gtx&sl=" +
               percentEncode(autoSource(request.source) ? "auto" : request.source) +
               "&tl=" + percentEncode(request.target) + "&dt=t&q=" + percentEncode(request.text);
    http.headers = {{"Accept", "application/json"}};
    auto response = context_.http->send(http, request.cancel);
    requireSuccess(response);
    auto body = parseBody(response);
    // The answer is a positional array: element 0 holds the translated segments and element 2,
    // when it is a string, holds the detected source language.
    if (!body.is_array() || body.empty() || !body[0].is_array()) throw TranslationError::of(kShape);
    TranslationResult result;
    // Segments are joined with no separator, and entries that are not arrays with a leading string
    // are skipped; for example, [["Guten Tag",null],["und mehr"],7] yields "Guten Tagund mehr".
    for (const auto& segment : body[0]) {
      if (segment.is_array() && !segment.empty() && segment[0].is_string()) {
        result.text += segment[0].get<std::string>();
      }
    }
    // An answer with no usable segment is a shape error, not an empty translation.
    if (result.text.empty()) throw TranslationError::of(kShape);
    if (body.size() > 2 && body[2].is_string()) result.detectedSource = body[2].get<std::string>();
    return result;
  }

 private:
  ProviderContext& context_;
};

// Calls Microsoft Translator 3.0 with a bearer token from the context's shared
// MicrosoftTokenSource.
class MicrosoftProvider : public TranslationProvider {
 public:
  explicit MicrosoftProvider(ProviderContext& context) : context_(context) {}
  std::string id() const override { return "azure-free"; }

  TranslationResult translate(const TranslationRequest& request) override {
    auto token =
        context_.microsoftToken.get(*context_.http, context_.endpoints.microsoftAuth, false);
    auto response = send(request, token);
    // A 401 gets one retry with a token fetched past the cache; a second 401 falls through to
    // requireSuccess and becomes an HTTP error.
    if (response.status == 401) {
      token = context_.microsoftToken.get(*context_.http, context_.endpoints.microsoftAuth, true);
      response = send(request, token);
    }
    requireSuccess(response);
    auto body = parseBody(response);
    // The answer is an array with one object per input text, and only the first translation of the
    // first object is used.
    if (!body.is_array() || body.empty() || !body[0].is_object())
      throw TranslationError::of(kShape);
    const auto& first = body[0];
    if (!first.contains("translations") || !first["translations"].is_array() ||
        first["translations"].empty()) {
      throw TranslationError::of(kShape);
    }
    TranslationResult result;
    result.text = nonEmptyText(first["translations"][0], "text");
    // detectedLanguage is optional; when it is missing or malformed, detectedSource stays unset.
    if (first.contains("detectedLanguage") && first["detectedLanguage"].is_object() &&
        first["detectedLanguage"].contains("language") &&
        first["detectedLanguage"]["language"].is_string()) {
      result.detectedSource = first["detectedLanguage"]["language"].get<std::string>();
    }
    return result;
  }

 private:
  // Builds a fresh POST on each call so the retry after a 401 carries the new token; from is added
  // only for an explicit source, and both codes pass through microsoftCode.
  HttpResponse send(const TranslationRequest& request, const std::string& token) {
    HttpRequest http;
    http.method = "POST";
    http.url = context_.endpoints.microsoftTranslate +
               "/translate?api-version=3.0&to=" + percentEncode(microsoftCode(request.target));
    if (!autoSource(request.source))
      http.url += "&from=" + percentEncode(microsoftCode(request.source));
    http.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
    // The body is the one-element array [{"Text": text}], which matches the single answer object
    // read in translate.
    http.body = json::array({{{"Text", request.text}}}).dump();
    return context_.http->send(http, request.cancel);
  }

  ProviderContext& context_;
};

// Calls Google Cloud Translation v2 with the user's API key in the query string.
class GoogleCloudProvider : public TranslationProvider {
 public:
  GoogleCloudProvider(ProviderContext& context, std::string key)
      : context_(context), key_(std::move(key)) {}
  std::string id() const override { return "google-byok"; }

  TranslationResult translate(const TranslationRequest& request) override {
    // The key is checked before any request, so an empty key fails with kNoKey without touching
    // the network.
    if (key_.empty()) throw TranslationError::of(kNoKey);
    HttpRequest http;
    http.method = "POST";
    http.url = context_.endpoints.googleCloud + "/language/translate/v2?key=" + percentEncode(key_);
    http.headers = {{"Content-Type", "application/json"}};
    json body = {{"q", request.text}, {"target", request.target}, {"format", "text"}};
    if (!autoSource(request.source)) body["source"] = request.source;
    http.body = body.dump();
    auto response = context_.http->send(http, request.cancel);
    requireSuccess(response);
    auto answer = parseBody(response);
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_object() ||
        !answer["data"].contains("translations") || !answer["data"]["translations"].is_array() ||
        answer["data"]["translations"].empty()) {
      throw TranslationError::of(kShape);
    }
    const auto& first = answer["data"]["translations"][0];
    TranslationResult result;
    // Character references in translatedText are decoded to UTF-8; nonEmptyText rejects an empty
    // raw text, and the check repeats after decoding.
    result.text = decodeCharacterReferences(nonEmptyText(first, "translatedText"));
    if (result.text.empty()) throw TranslationError::of(kShape);
    if (first.contains("detectedSourceLanguage") && first["detectedSourceLanguage"].is_string()) {
      result.detectedSource = first["detectedSourceLanguage"].get<std::string>();
    }
    return result;
  }

 private:
  ProviderContext& context_;
  std::string key_;
};

// Reads the companion service's answer shape, shared by the DeepL and relay routes: a required
// non-empty text and an optional detectedSource string.
TranslationResult serviceAnswer(const json& body) {
  TranslationResult result;
  result.text = nonEmptyText(body, "text");
  if (body.contains("detectedSource") && body["detectedSource"].is_string()) {
    result.detectedSource = body["detectedSource"].get<std::string>();
  }
  return result;
}

// Sends DeepL requests to the companion service, attaching the user's token when one is available.
class DeeplProvider : public TranslationProvider {
 public:
  DeeplProvider(ProviderContext& context, std::function<std::optional<std::string>()> getToken)
      : context_(context), getToken_(std::move(getToken)) {}
  std::string id() const override { return "deepl"; }

  TranslationResult translate(const TranslationRequest& request) override {
    HttpRequest http;
    http.method = "POST";
    http.url = context_.endpoints.service + "/api/deepl/translate";
    http.headers = {{"Content-Type", "application/json"}};
    // The request still goes out, without an Authorization header, when getToken_ is empty or
    // yields no token.
    if (auto token = getToken_ ? getToken_() : std::nullopt) {
      http.headers.emplace_back("Authorization", "Bearer " + *token);
    }
    // Unlike the other providers, this one sends source as given, so "auto" or "" reach the
    // service unchanged.
    http.body =
        json{{"text", request.text}, {"source", request.source}, {"target", request.target}}.dump();
    auto response = context_.http->send(http, request.cancel);
    // 401 and 429 are mapped before requireSuccess so they surface as kAuth and kQuota instead of
    // a generic HTTP error.
    if (response.status == 401) throw TranslationError::of(kAuth);
    if (response.status == 429) {
      std::optional<std::string> reason;
      // An unparsable body, or one without a string reason, still yields kQuota, just with no
      // reason attached.
      auto body = parseJsonLimited(response.body);
      if (body.is_object() && body.contains("reason") && body["reason"].is_string()) {
        reason = body["reason"].get<std::string>();
      }
      throw TranslationError(kQuota, kQuota, reason);
    }
    requireSuccess(response);
    return serviceAnswer(parseBody(response));
  }

 private:
  ProviderContext& context_;
  std::function<std::optional<std::string>()> getToken_;
};

// Forwards any provider id to the companion service's generic translate route, naming the provider
// in the body; id() reports that same id.
class RelayProvider : public TranslationProvider {
 public:
  RelayProvider(ProviderContext& context, std::string providerId)
      : context_(context), providerId_(std::move(providerId)) {}
  std::string id() const override { return providerId_; }

  TranslationResult translate(const TranslationRequest& request) override {
    HttpRequest http;
    http.method = "POST";
    http.url = context_.endpoints.service + "/api/translate";
    http.headers = {{"Content-Type", "application/json"}};
    http.body = json{{"provider", providerId_},
                     {"text", request.text},
                     {"source", request.source},
                     {"target", request.target}}
                    .dump();
    auto response = context_.http->send(http, request.cancel);
    requireSuccess(response);
    return serviceAnswer(parseBody(response));
  }

 private:
  ProviderContext& context_;
  std::string providerId_;
};

// A keyless provider that moves to the relay, for the rest of the process,
// after its first network failure. A cancelled request proves nothing about
// the network and never moves it.
class RelayFallbackProvider : public TranslationProvider {
 public:
  RelayFallbackProvider(ProviderContext& context, std::unique_ptr<TranslationProvider> direct)
      : context_(context), direct_(std::move(direct)) {}
  std::string id() const override { return direct_->id(); }

  TranslationResult translate(const TranslationRequest& request) override {
    // Marks are keyed by the wrapped provider's id, so every wrapper of the same provider in one
    // context shares one move.
    const auto providerId = direct_->id();
    if (!context_.relayMarks.moved(providerId)) {
      try {
        return direct_->translate(request);
      } catch (const TranslationError& error) {
        // Only a network failure on an uncancelled request moves the provider; other errors
        // propagate, and the next call tries the direct route again.
        if (error.code() != kNetwork || isCancelled(request.cancel)) throw;
        context_.relayMarks.move(providerId);
      }
    }
    // A relay provider is built on each call from just the context and the id, so nothing carries
    // over between calls.
    return RelayProvider(context_, providerId).translate(request);
  }

 private:
  ProviderContext& context_;
  std::unique_ptr<TranslationProvider> direct_;
};

// Parses the part of a numeric reference after "&#", as decimal or as x/X-prefixed hex, into a
// code point; it returns none when the text is malformed or is not a Unicode scalar value.
std::optional<char32_t> numericReference(std::string_view body) {
  // body is what lies between "&#" and ";"
  const bool hex = !body.empty() && (body[0] == 'x' || body[0] == 'X');
  auto digits = hex ? body.substr(1) : body;
  // Allowing at most 8 digits keeps value within 32 bits (at most 0xFFFFFFFF or 99,999,999), so
  // the loop cannot overflow unsigned long.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  unsigned long value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // For example, "x27" gives 2*16 + 7 = 39, and "160" gives 160.
    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
  }
  // Rejects values past U+10FFFF and the UTF-16 surrogate range, which are not valid UTF-8
  // scalars; "1114112" is 0x110000 and is refused.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

// Collects the origin of every non-empty base, so an unset service address adds nothing to the
// HttpClient's allow-list.
std::vector<std::string> TranslationEndpoints::origins() const {
  std::vector<std::string> out;
  for (const auto* base :
       {&googleWeb, &microsoftAuth, &microsoftTranslate, &googleCloud, &service}) {
    if (!base->empty()) out.push_back(originOf(*base));
  }
  return out;
}

// Returns the cached token, joins a fetch already in flight, or performs the fetch itself.
std::string MicrosoftTokenSource::get(HttpClient& http, const std::string& authBase,
                                      bool forceRefresh) {
  std::promise<std::string> promise;
  {
    std::unique_lock lock(mutex_);
    // A non-forced caller releases the lock before waiting on the shared future, so the fetcher
    // can take the lock again to publish its result.
    if (!forceRefresh) {
      if (token_) return *token_;
      if (pending_) {
        auto pending = *pending_;
        lock.unlock();
        return pending.get();
      }
    }
    // The first non-forced caller without a cached token publishes its future so later callers
    // wait instead of fetching; a forced refresh publishes nothing and fetches on its own.
    if (!forceRefresh) pending_ = promise.get_future().share();
  }
  try {
    HttpRequest request;
    request.url = authBase + "/translate/auth";
    request.headers = {{"Accept", "text/plain"}};
    // No cancel flag is passed, because a fetch shared by several waiters belongs to none of their
    // requests.
    auto response = http.send(request, nullptr);
    requireSuccess(response);
    auto token = response.body;
    // Surrounding whitespace is trimmed, e.g. " token-1\n" becomes "token-1"; an all-whitespace
    // body becomes "" and then a kShape error.
    const auto first = token.find_first_not_of(" \t\r\n");
    const auto last = token.find_last_not_of(" \t\r\n");
    token = first == std::string::npos ? "" : token.substr(first, last - first + 1);
    if (token.empty()) throw TranslationError::of(kShape);
    // The token is stored under the lock before the promise is fulfilled and pending_ is cleared,
    // so waiters get the token and later callers read token_ directly.
    std::lock_guard lock(mutex_);
    token_ = token;
    if (!forceRefresh) {
      promise.set_value(token);
      pending_.reset();
    }
    return token;
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!forceRefresh) {
      promise.set_exception(std::current_exception());
      pending_.reset();
    }
    throw;
  }
}

// Both methods lock, so marks can be read and set from several translating threads; nothing here
// ever removes a mark.
bool RelayMarks::moved(const std::string& provider) const {
  std::lock_guard lock(mutex_);
  return moved_.count(provider) > 0;
}

void RelayMarks::move(const std::string& provider) {
  std::lock_guard lock(mutex_);
  moved_.insert(provider);
}

// Only the two keyless ids have a direct form, and the result is not wrapped in
// RelayFallbackProvider.
std::unique_ptr<TranslationProvider> createDirectKeylessProvider(const std::string& providerId,
                                                                 ProviderContext& context) {
  if (providerId == "google-free") return std::make_unique<GoogleWebProvider>(context);
  if (providerId == "azure-free") return std::make_unique<MicrosoftProvider>(context);
  return nullptr;
}

std::unique_ptr<TranslationProvider> createRelayProvider(std::string providerId,
                                                         ProviderContext& context) {
  return std::make_unique<RelayProvider>(context, std::move(providerId));
}

// An id of "google-byok" without a key, "google-free" and any unrecognised id all fall through to
// Google web with relay fallback.
std::unique_ptr<TranslationProvider> createTranslationProvider(const ProviderOptions& options,
                                                               ProviderContext& context) {
  if (options.provider == "deepl")
    return std::make_unique<DeeplProvider>(context, options.getToken);
  if (options.provider == "cn") return createRelayProvider("cn", context);
  if (options.provider == "azure-free") {
    return std::make_unique<RelayFallbackProvider>(context,
                                                   std::make_unique<MicrosoftProvider>(context));
  }
  if (options.provider == "google-byok" && !options.apiKey.empty()) {
    return std::make_unique<GoogleCloudProvider>(context, options.apiKey);
  }
  return std::make_unique<RelayFallbackProvider>(context,
                                                 std::make_unique<GoogleWebProvider>(context));
}

// Sends a GET to the DeepL route with the bearer token and reads usage.dailyUsed and
// usage.dailyLimit; a missing token, a non-2xx status, an absent or non-numeric field, or any
// std::exception gives none.
std::optional<DeeplUsage> fetchDeeplUsage(ProviderContext& context,
                                          const std::optional<std::string>& accessToken) {
  if (!accessToken) return std::nullopt;
  try {
    HttpRequest http;
    http.url = context.endpoints.service + "/api/deepl/translate";
    http.headers = {{"Authorization", "Bearer " + *accessToken}};
    auto response = context.http->send(http, nullptr);
    if (response.status < 200 || response.status >= 300) return std::nullopt;
    auto body = parseJsonLimited(response.body);
    if (!body.is_object() || !body.contains("usage") || !body["usage"].is_object()) {
      return std::nullopt;
    }
    const auto& usage = body["usage"];
    if (!usage.contains("dailyUsed") || !usage["dailyUsed"].is_number() ||
        !usage.contains("dailyLimit") || !usage["dailyLimit"].is_number()) {
      return std::nullopt;
    }
    return DeeplUsage{usage["dailyUsed"].get<long long>(), usage["dailyLimit"].get<long long>()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Copies text while replacing the five XML named references and numeric references with UTF-8;
// anything that cannot be decoded is copied one byte at a time, so scanning resumes just after the
// &.
std::string decodeCharacterReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const auto semi = text.find(';', i + 1);
    // A reference may span at most 12 bytes from & to ;, so a missing or more distant ; leaves the
    // & as a literal.
    if (semi == std::string_view::npos || semi - i > 12) {
      out.push_back(text[i++]);
      continue;
    }
    const auto name = text.substr(i + 1, semi - i - 1);
    std::optional<char32_t> cp;
    if (name == "amp")
      cp = U'&';
    else if (name == "lt")
      cp = U'<';
    else if (name == "gt")
      cp = U'>';
    else if (name == "quot")
      cp = U'"';
    else if (name == "apos")
      cp = U'\'';
    else if (!name.empty() && name[0] == '#')
      cp = numericReference(name.substr(1));
    if (!cp) {
      // Unknown names and rejected numbers emit only the &, so "&bogus;" survives verbatim.
      out.push_back(text[i++]);
      continue;
    }
    appendUtf8(out, *cp);
    // For example, "&#x27;" decodes to ' and i moves past its ;.
    i = semi + 1;
  }
  return out;
}

}  // namespace mirel::translate
