/*
 * Serves HTTP routes that relay translation requests: a keyless relay to the configured Google or
 * Microsoft web endpoints, and a DeepL relay that uses the service's API key. Both read their
 * settings from request.options.translate on each call, and translateRelayFromEnvironment fills
 * those settings from environment variables. Outbound calls go through safeFetch, in DeepL's case
 * directly and in the keyless case through SafeFetchClient inside a provider context built once
 * per handler. The DeepL handler's closure shares one DailyUsage that counts each user's
 * characters in memory and refuses requests that would pass the daily limit.
 */
#include "service/translate_relay.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/base/ascii.h"
#include "core/json_text.h"
#include "core/translate/providers.h"
#include "service/responses.h"
#include "service/safe_fetch.h"
#include "service/service.h"

namespace mirel::service {
namespace {

using json = nlohmann::json;

// Provider requests from the service go through the SSRF-safe fetch.
class SafeFetchClient : public translate::HttpClient {
 public:
  explicit SafeFetchClient(FetchOptions options) : options_(std::move(options)) {}

  // Turns any mirel Error from safeFetch into a network TranslationError carrying the same
  // message, so providers see one kind of failure.
  translate::HttpResponse send(const translate::HttpRequest& request,
                               const translate::CancelFlag&) override {
    FetchRequest fetch{request.method, request.url, request.headers, request.body};
    try {
      auto result = safeFetch(fetch, options_);
      return {result.status, std::move(result.body)};
    } catch (const Error& error) {
      throw translate::TranslationError(translate::kNetwork, error.what());
    }
  }

 private:
  FetchOptions options_;
};

// Nothing when the body is not a JSON object; a body nested too deep is
// refused outright (400 with the reason).
std::optional<json> jsonBody(const RequestContext& context) {
  // Only the too-deep fault is reported as such; invalid JSON and non-object values both come back
  // as nothing, which callers answer with "Expected a JSON object".
  JsonFault fault = JsonFault::kNone;
  auto body = parseJsonLimited(context.request.body, &fault);
  if (fault == JsonFault::kTooDeep) {
    throw Error(kInvalidArgument, jsonFaultMessage(fault, "The body"));
  }
  if (!body.is_object()) return std::nullopt;
  return body;
}

// A field that is present but not a string is treated as missing.
std::optional<std::string> textField(const json& body, const char* field) {
  if (!body.contains(field) || !body[field].is_string()) return std::nullopt;
  return body[field].get<std::string>();
}

// The provider's error code is prefixed, so code "X" becomes "upstream_X", always with status 502.
HttpResponse translationFailure(const translate::TranslationError& error) {
  return errorResponse(502, "upstream_" + error.code(), "The translation service upstream failed");
}

// Counts UTF-16 code units from UTF-8 bytes. Continuation bytes (10xxxxxx) are skipped, and a lead
// byte of 0xF0 or above starts a 4-byte character, which needs a surrogate pair. Example: "é" (C3
// A9) counts 1, and a 4-byte emoji (F0 …) counts 2.
long long utf16Units(std::string_view text) {
  long long units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Characters translated per user and day, for as long as the service runs.
class DailyUsage {
 public:
  long long used(const std::string& user) {
    std::lock_guard lock(mutex_);
    roll();
    // operator[] also inserts a zero entry for a user not seen yet today.
    return counts_[user];
  }
  void add(const std::string& user, long long characters) {
    std::lock_guard lock(mutex_);
    roll();
    counts_[user] += characters;
  }

 private:
  // Every read and write first compares the current system_clock day (UTC) with the stored one; on
  // a new day all counts reset together.
  void roll() {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    if (today != day_) {
      day_ = today;
      counts_.clear();
    }
  }
  std::mutex mutex_;
  std::chrono::sys_days day_{};
  std::map<std::string, long long> counts_;
};

// Upper-cases the code and maps a few to the codes DeepL expects, for example "zh-tw" → "ZH-HANT"
// and "en" → "EN-US"; any other code passes through upper-cased.
std::string deeplLang(std::string_view text) {
  const std::string code = asciiUpper(text);
  if (code == "ZH-CN") return "ZH";
  if (code == "ZH-TW") return "ZH-HANT";
  if (code == "PT") return "PT-PT";
  if (code == "EN") return "EN-US";
  return code;
}

}  // namespace

TranslateRelayOptions translateRelayFromEnvironment(
    const std::function<std::optional<std::string>(std::string_view)>& environment) {
  TranslateRelayOptions out;
  // Unset or empty variables leave the field as it was.
  auto read = [&](std::string_view name, std::string& field) {
    if (auto value = environment(name); value && !value->empty()) field = *value;
  };
  read("MIREL_TRANSLATE_GOOGLE_BASE", out.googleWebBase);
  read("MIREL_TRANSLATE_MICROSOFT_AUTH_BASE", out.microsoftAuthBase);
  read("MIREL_TRANSLATE_MICROSOFT_BASE", out.microsoftTranslateBase);
  read("MIREL_DEEPL_API_BASE", out.deeplApiBase);
  read("MIREL_DEEPL_API_KEY", out.deeplApiKey);
  if (auto limit = environment("MIREL_DEEPL_DAILY_LIMIT"); limit && !limit->empty()) {
    try {
      // A value stoll cannot parse, or one out of range, is ignored and the earlier limit stays.
      // stoll also accepts leading digits, so "100x" gives 100.
      out.deeplDailyLimit = std::stoll(*limit);
    } catch (const std::exception&) {
    }
  }
  // A key without a base URL falls back to DeepL's free-tier endpoint.
  if (!out.deeplApiKey.empty() && out.deeplApiBase.empty()) {
    out.deeplApiBase = "https://api-free.deepl.com";
  }
  return out;
}

RouteHandler translateRelayHandler() {
  // The Microsoft token is shared by every relayed request of this service.
  auto state = std::make_shared<std::once_flag>();
  // The context sits behind a shared pointer so that every copy of the returned handler uses the
  // same one.
  auto context = std::make_shared<std::unique_ptr<translate::ProviderContext>>();
  return [state, context](const RequestContext& request) -> HttpResponse {
    const auto& relay = request.options.translate;
    // Built once, on the first request, from that request's endpoints and fetch options, whether
    // or not a provider is configured; later requests reuse it even if their options differ.
    std::call_once(*state, [&] {
      translate::TranslationEndpoints endpoints{relay.googleWebBase, relay.microsoftAuthBase,
                                                relay.microsoftTranslateBase, "", ""};
      *context = std::make_unique<translate::ProviderContext>(
          std::make_shared<SafeFetchClient>(fetchOptionsFor(request.options)), endpoints);
    });
    if (relay.googleWebBase.empty() &&
        (relay.microsoftAuthBase.empty() || relay.microsoftTranslateBase.empty())) {
      return notConfigured("Translation relay");
    }
    auto body = jsonBody(request);
    if (!body) return badRequest("Expected a JSON object");
    auto provider = textField(*body, "provider");
    auto text = textField(*body, "text");
    auto target = textField(*body, "target");
    if (!provider || !text || !target || target->empty()) {
      return badRequest("provider, text and target are required");
    }
    // A provider is usable only if its endpoints are set, so "google-free" with only Microsoft
    // configured still gets "not configured".
    const bool google = *provider == "google-free" && !relay.googleWebBase.empty();
    const bool microsoft = *provider == "azure-free" && !relay.microsoftAuthBase.empty() &&
                           !relay.microsoftTranslateBase.empty();
    if (!google && !microsoft) return notConfigured("Translation relay for " + *provider);
    // The service's own direct provider: a network failure here is final.
    auto direct = translate::createDirectKeylessProvider(*provider, **context);
    try {
      // A missing source defaults to "auto"; no cancel flag is passed.
      translate::TranslationRequest translation{*text, textField(*body, "source").value_or("auto"),
                                                *target, nullptr};
      auto result = direct->translate(translation);
      json answer = {{"text", result.text}};
      if (result.detectedSource) answer["detectedSource"] = *result.detectedSource;
      return jsonResponse(200, answer);
    } catch (const translate::TranslationError& error) {
      return translationFailure(error);
    }
  };
}

RouteHandler deeplHandler() {
  auto usage = std::make_shared<DailyUsage>();
  return [usage](const RequestContext& request) -> HttpResponse {
    const auto& relay = request.options.translate;
    if (relay.deeplApiKey.empty()) return notConfigured("DeepL translation");
    // Anonymous callers are refused, because the quota is kept per user id.
    if (!request.principal) return unauthorized();
    const auto& user = request.principal->userId;
    // GET and HEAD only report today's usage and the limit, without calling DeepL.
    if (request.request.method == "GET" || request.request.method == "HEAD") {
      return jsonResponse(
          200,
          {{"usage", {{"dailyUsed", usage->used(user)}, {"dailyLimit", relay.deeplDailyLimit}}}});
    }
    auto body = jsonBody(request);
    if (!body) return badRequest("Expected a JSON object");
    auto text = textField(*body, "text");
    auto target = textField(*body, "target");
    if (!text || !target || target->empty()) return badRequest("text and target are required");
    const auto characters = utf16Units(*text);
    // The check counts the new text as well: with 400 used, a limit of 500 and a 150-unit text,
    // 550 > 500 gives 429.
    if (usage->used(user) + characters > relay.deeplDailyLimit) {
      return jsonResponse(429, {{"error", "quota"}, {"reason", "daily-exceeded"}});
    }
    json upstream = {{"text", json::array({*text})}, {"target_lang", deeplLang(*target)}};
    const auto source = textField(*body, "source").value_or("auto");
    if (!source.empty() && source != "auto") {
      auto code = deeplLang(source);
      // DeepL's source code is cut at the first '-': "pt" maps to "PT-PT" and is sent as "PT",
      // "zh-tw" as "ZH".
      upstream["source_lang"] = code.substr(0, code.find('-'));
    }
    FetchRequest fetch{"POST",
                       relay.deeplApiBase + "/v2/translate",
                       {{"Content-Type", "application/json"},
                        {"Authorization", "DeepL-Auth-Key " + relay.deeplApiKey}},
                       upstream.dump()};
    FetchResult result;
    try {
      result = safeFetch(fetch, fetchOptionsFor(request.options));
    } catch (const Error&) {
      return errorResponse(502, "upstream_network", "DeepL could not be reached");
    }
    // DeepL's 456 is reported to the client as a monthly quota, and its 429 as a quota without a
    // reason; any other status outside 2xx becomes 502.
    if (result.status == 456) {
      return jsonResponse(429, {{"error", "quota"}, {"reason", "monthly-exceeded"}});
    }
    if (result.status == 429) return jsonResponse(429, {{"error", "quota"}});
    if (result.status < 200 || result.status >= 300) {
      return errorResponse(502, "upstream_http",
                           "DeepL answered HTTP " + std::to_string(result.status));
    }
    auto answer = parseJsonLimited(result.body);
    if (!answer.is_object() || !answer.contains("translations") ||
        !answer["translations"].is_array() || answer["translations"].empty() ||
        !answer["translations"][0].is_object() || !answer["translations"][0].contains("text") ||
        !answer["translations"][0]["text"].is_string()) {
      return errorResponse(502, "upstream_shape", "DeepL's answer was not understood");
    }
    // Usage is recorded only after a well-formed answer, so failed or refused requests do not
    // count toward the quota.
    usage->add(user, characters);
    const auto& first = answer["translations"][0];
    json out = {{"text", first["text"]}};
    if (first.contains("detected_source_language") &&
        first["detected_source_language"].is_string()) {
      // The detected language is lower-cased, for example "EN" becomes "en"; only the first
      // translation is used.
      out["detectedSource"] = asciiLower(first["detected_source_language"].get<std::string>());
    }
    return jsonResponse(200, out);
  };
}

}  // namespace mirel::service
