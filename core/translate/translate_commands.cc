/*
 * Registers the translation commands for the interface and the command line, each a thin wrapper
 * that turns arguments into TranslationService calls and results into JSON output. The translate
 * and cancel commands meet through a request id: translate takes a cancel flag for its id from
 * beginRequest and releases it with endRequest, and cancel passes the same id to the service. A
 * failed translation comes back as an "error" object in the output, while argument errors and
 * other exceptions propagate to the registry.
 */
#include "core/translate/translate_commands.h"

#include "core/error.h"
#include "core/lang/lang_code.h"
#include "core/translate/hub.h"
#include "core/translate/proper_nouns.h"

namespace mirel::translate {
namespace {

using json = nlohmann::json;

// An interface language that normalizes to nothing falls back to "en"; for example, "" gives "en".
std::string systemLangOf(const std::string& interfaceLang) {
  auto normalized = lang::normalizeLangCode(interfaceLang);
  return normalized.empty() ? "en" : normalized;
}

}  // namespace

void registerTranslateCommands(CommandRegistry& registry, TranslationService& service) {
  // Builds only static lists and reads no service state, so this command answers the same way
  // every time.
  registry.add("translate.languages", Audience::kInterface | Audience::kCommandLine,
               "Translation languages and providers with their labels", {},
               [](const CommandInput&) {
                 json languages = json::array();
                 for (const auto& lang : TRANSLATION_LANGS) {
                   languages.push_back({{"code", lang.code}, {"label", lang.label}});
                 }
                 json providers = json::array();
                 for (auto id : TRANSLATION_PROVIDERS) {
                   providers.push_back({{"id", id}, {"label", providerLabel(id)}});
                 }
                 return CommandOutput::of({{"languages", languages}, {"providers", providers}});
               });
  registry.add("translate.hub", Audience::kInterface | Audience::kCommandLine,
               "The translation hub settings", {},
               [&service](const CommandInput&) { return CommandOutput::of(service.hub()); });
  registry.add("translate.updateHub", Audience::kInterface | Audience::kCommandLine,
               "Merges a patch into the translation hub and saves it", {{"patch?", ArgKind::kAny}},
               [&service](const CommandInput& in) {
                 // A missing patch is passed on as JSON null, and the output is the merged hub the
                 // service returns.
                 return CommandOutput::of(service.updateHub(in.args.value("patch", json())));
               });
  registry.add("translate.byokStatus", Audience::kInterface | Audience::kCommandLine,
               "Whether a Google Cloud key is stored on this device", {},
               [&service](const CommandInput&) {
                 return CommandOutput::of({{"hasKey", service.hasByokKey()}});
               });
  registry.add("translate.setByokKey", Audience::kInterface | Audience::kCommandLine,
               "Stores the Google Cloud key in the secret store", {{"key", ArgKind::kString}},
               [&service](const CommandInput& in) {
                 // Answers with the status read back after storing, never echoing the key.
                 service.setByokKey(requireString(in.args, "key"));
                 return CommandOutput::of({{"hasKey", service.hasByokKey()}});
               });
  registry.add(
      "translate.preferences", Audience::kInterface | Audience::kCommandLine,
      "The effective provider, target and system language",
      {{"interfaceLang?", ArgKind::kString}, {"loggedIn?", ArgKind::kBool}},
      [&service](const CommandInput& in) {
        // A missing interfaceLang becomes "" and therefore "en", and a missing loggedIn is false;
        // the provider and target come from one snapshot of the hub.
        const auto systemLang = systemLangOf(in.args.value("interfaceLang", ""));
        const auto hub = service.hub();
        return CommandOutput::of(
            {{"systemLang", systemLang},
             {"effectiveProvider", preferredProvider(hub, in.args.value("loggedIn", false))},
             {"effectiveTarget", effectiveTargetLang(hub, systemLang)}});
      });
  registry.add("translate.translate", Audience::kInterface | Audience::kCommandLine,
               "Translates a text with the chosen provider",
               {{"provider", ArgKind::kString},
                {"text", ArgKind::kString},
                {"source?", ArgKind::kString},
                {"target", ArgKind::kString},
                {"requestId?", ArgKind::kString}},
               [&service](const CommandInput& in) {
                 const auto provider = requireString(in.args, "provider");
                 // Unknown ids are rejected before beginRequest, so no request id is left
                 // registered.
                 if (!isTranslationProviderId(provider)) {
                   throw Error(kInvalidArgument, "unknown translation provider");
                 }
                 TranslationRequest request;
                 request.text = requireString(in.args, "text");
                 // A missing or empty source both become "auto", which the providers treat as a
                 // request for detection.
                 request.source = in.args.value("source", "auto");
                 if (request.source.empty()) request.source = "auto";
                 request.target = requireString(in.args, "target");
                 const auto requestId = in.args.value("requestId", "");
                 // endRequest runs on every exit below, so the id is released whether the call
                 // succeeds, throws a TranslationError or throws anything else.
                 request.cancel = service.beginRequest(requestId);
                 try {
                   auto result = service.translate(provider, request);
                   service.endRequest(requestId);
                   return CommandOutput::of(toJson(result));
                 } catch (const TranslationError& error) {
                   service.endRequest(requestId);
                   return CommandOutput::of({{"error", error.toJson()}});
                 } catch (...) {
                   service.endRequest(requestId);
                   throw;
                 }
               });
  registry.add("translate.cancel", Audience::kInterface | Audience::kCommandLine,
               "Cancels a running translation by its request id", {{"requestId", ArgKind::kString}},
               [&service](const CommandInput& in) {
                 service.cancel(requireString(in.args, "requestId"));
                 return CommandOutput::of(nullptr);
               });
  registry.add("translate.usage", Audience::kInterface | Audience::kCommandLine,
               "Today's DeepL usage when signed in", {}, [&service](const CommandInput&) {
                 auto usage = service.usage();
                 // The output is null when the service has no usage to report.
                 if (!usage) return CommandOutput::of(nullptr);
                 return CommandOutput::of(
                     {{"dailyUsed", usage->dailyUsed}, {"dailyLimit", usage->dailyLimit}});
               });
}

}  // namespace mirel::translate
