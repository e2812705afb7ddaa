// JSON text as pages send it. JavaScript strings may hold lone surrogates,
// which JSON.stringify writes as "\udXXX" escapes that strict parsers refuse;
// a page's text must never fail a command for that, so such escapes become
// U+FFFD (one unit for one unit, so UTF-16 offsets stay valid).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mirel {

// `text` with every unpaired surrogate escape replaced by "\ufffd".
std::string replaceLoneSurrogateEscapes(std::string_view text);

// Parses JSON from a page or a shell; a discarded value when it is not JSON.
nlohmann::json parseJsonText(std::string_view text);

}  // namespace mirel
