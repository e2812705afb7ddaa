// The "translate.*" commands over one TranslationService: languages and
// providers, the hub settings, the Google Cloud key (the page learns only
// whether one is stored), translating, cancelling and today's usage.
#pragma once

#include "core/command_registry.h"
#include "core/translate/translation_service.h"

namespace mirel::translate {

// `service` must outlive the registry's use of the commands.
void registerTranslateCommands(CommandRegistry& registry, TranslationService& service);

}  // namespace mirel::translate
