// JSON text from outside this process: pages, shells, requests, network
// answers, files and stored records.
//
// The parser does not recurse, but copying, printing and comparing a value
// do, once per level of nesting; a few hundred kilobytes of "[[[[…" would
// overflow a worker's stack long after the parse succeeded. So every decode
// of outside text goes through here and refuses nesting deeper than
// kMaxJsonDepth before a value exists.
//
// JavaScript strings may hold lone surrogates, which JSON.stringify writes
// as "\udXXX" escapes that strict parsers refuse; a page's text must never
// fail a command for that, so parseJsonText turns such escapes into U+FFFD
// (one unit for one unit, so UTF-16 offsets stay valid).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mirel {

// The most arrays and objects that may be open at once. Deeper text is
// refused whole, never truncated.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Why a parse gave a discarded value.
enum class JsonFault {
  kNone,
  kMalformed,  // not JSON
  kTooDeep,    // nests arrays and objects deeper than kMaxJsonDepth
};

// True when `text` opens more than kMaxJsonDepth arrays and objects without
// closing them. Brackets inside strings do not count; the text need not be
// valid JSON.
bool jsonNestsTooDeep(std::string_view text);

// How many arrays and objects `value` nests (0 for a scalar), counted
// without recursion, so for a value of any depth.
std::size_t jsonDepth(const nlohmann::json& value);

// `text` with every unpaired surrogate escape replaced by "\ufffd".
std::string replaceLoneSurrogateEscapes(std::string_view text);

// Parses strict JSON (a network answer, a file, a stored record); a
// discarded value when it is malformed or too deep, and `fault`, when given,
// says which.
nlohmann::json parseJsonLimited(std::string_view text, JsonFault* fault = nullptr);

// Parses JSON from a page or a shell, lone surrogates allowed; otherwise as
// parseJsonLimited.
nlohmann::json parseJsonText(std::string_view text, JsonFault* fault = nullptr);

// parseJsonText that throws Error(code) naming `what` instead: "<what> is
// not valid JSON" or "<what> nests deeper than 512 levels".
nlohmann::json requireJsonText(std::string_view text, const char* code, std::string_view what);

// The sentence requireJsonText throws for `fault` (kNone gives "").
std::string jsonFaultMessage(JsonFault fault, std::string_view what);

}  // namespace mirel
