// On-device speech for the service's speech endpoint, from the espeak-ng
// program run as a separate process (never through a shell).
//
//   GET  /api/tts/edge?lang=de   → {voices: [{shortName, name, locale}]}
//        the voices whose language is `lang` or a variant of it ("de",
//        "de-…"); every voice without `lang`
//   POST /api/tts/edge {text, voice, lang?, rate?, pitch?} → audio/wav bytes
//        `voice` must be one of the listed short names; `rate` and `pitch`
//        are factors around 1; text up to kMaxTtsTextBytes of UTF-8.
//
// Without the program the endpoint answers 501 like any service feature that
// is not set up.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/routes.h"

namespace mirel::service {

inline constexpr std::size_t kMaxTtsTextBytes = 4000;

struct TtsOptions {
  std::string espeakProgram = "espeak-ng";  // a path, or a name looked up in PATH
  int timeoutMs = 20000;
};

// MIREL_TTS_ESPEAK names another program path.
TtsOptions ttsOptionsFromEnvironment(
    const std::function<std::optional<std::string>(std::string_view)>& environment);
// The same from the process environment.
TtsOptions ttsOptionsFromEnvironment();

struct TtsVoice {
  std::string shortName;  // what POST takes as `voice`: espeak-ng's language code
  std::string name;       // "German"
  std::string locale;     // "de"
  bool operator==(const TtsVoice&) const = default;
};

// The voices of `espeak-ng --voices` output.
std::vector<TtsVoice> parseEspeakVoices(std::string_view listing);

// Voices for a language: equal to it or one of its variants, ignoring case.
std::vector<TtsVoice> voicesForLang(const std::vector<TtsVoice>& voices, std::string_view lang);

// The program's arguments (text goes to its standard input, never argv).
std::vector<std::string> espeakArguments(const std::string& program, const std::string& voice,
                                         double rate, double pitch);

RouteHandler ttsHandler(TtsOptions options);

}  // namespace mirel::service
