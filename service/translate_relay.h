// The service's translation endpoints.
//
//   POST /api/translate         {provider, text, source, target} → {text, detectedSource?}
//        Relays the keyless providers ("google-free", "azure-free") from the
//        service's own network, for clients whose direct requests fail.
//   POST /api/deepl/translate   {text, source, target} → {text, detectedSource?}
//   GET  /api/deepl/translate   → {usage: {dailyUsed, dailyLimit}}
//        DeepL with the deployment's key, for signed-in users, counted per
//        user and day (characters); over the limit 429 {reason: "daily-exceeded"},
//        DeepL's own quota 429 {reason: "monthly-exceeded"}.
//
// Upstreams come from the deployment's configuration (never built in): an
// endpoint whose upstream is not configured answers 501, which the screens
// show as "not set up".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/routes.h"

namespace mirel::service {

struct TranslateRelayOptions {
  std::string googleWebBase;           // "https://translate.googleapis.com"
  std::string microsoftAuthBase;       // "https://edge.microsoft.com"
  std::string microsoftTranslateBase;  // "https://api-edge.cognitive.microsofttranslator.com"
  std::string deeplApiBase;            // "https://api-free.deepl.com"
  std::string deeplApiKey;
  long long deeplDailyLimit = 20000;  // characters per user and day
};

// From MIREL_TRANSLATE_GOOGLE_BASE, MIREL_TRANSLATE_MICROSOFT_AUTH_BASE,
// MIREL_TRANSLATE_MICROSOFT_BASE, MIREL_DEEPL_API_BASE, MIREL_DEEPL_API_KEY
// and MIREL_DEEPL_DAILY_LIMIT.
TranslateRelayOptions translateRelayFromEnvironment(
    const std::function<std::optional<std::string>(std::string_view)>& environment);

RouteHandler translateRelayHandler();
RouteHandler deeplHandler();

}  // namespace mirel::service
