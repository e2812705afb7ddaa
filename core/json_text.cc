#include "core/json_text.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.h"

namespace mirel {
namespace {

std::optional<unsigned> hexEscapeAt(std::string_view text, std::size_t pos) {
  // Expects "\uXXXX" at pos.
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

bool isHigh(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string replaceLoneSurrogateEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A backslash at the very end has nothing to escape and is copied as an ordinary character.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    const std::optional<unsigned> unit = hexEscapeAt(text, i);
    if (!unit) {  // any other escape, "\\" included: copy both characters
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (isHigh(*unit)) {
      const std::optional<unsigned> next = hexEscapeAt(text, i + 6);
      if (next && isLow(*next)) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
      out.append("\\ufffd");
    } else if (isLow(*unit)) {
      out.append("\\ufffd");
    } else {
      out.append(text.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

bool jsonNestsTooDeep(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skipping the escaped character keeps \" from ending the string, so brackets inside strings
      // are never counted.
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::size_t jsonDepth(const nlohmann::json& value) {
  std::size_t deepest = 0;
  // An explicit stack instead of recursion means a deeply nested value cannot exhaust the call
  // stack; scalars add nothing, so [[1]] gives 2 and 5 gives 0.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending = {{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const nlohmann::json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

namespace {

// Parses `text` once its depth is known to be within the limit; `prepare`
// may rewrite it first.
template <typename Prepare>
nlohmann::json parseWithinDepth(std::string_view text, JsonFault* fault, Prepare prepare) {
  // The check runs on the text as given, before prepare, so the parser is never reached for
  // over-deep input.
  if (jsonNestsTooDeep(text)) {
    if (fault) *fault = JsonFault::kTooDeep;
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  nlohmann::json value = nlohmann::json::parse(prepare(text), nullptr, /*allow_exceptions=*/false);
  if (fault) *fault = value.is_discarded() ? JsonFault::kMalformed : JsonFault::kNone;
  return value;
}

}  // namespace

nlohmann::json parseJsonLimited(std::string_view text, JsonFault* fault) {
  return parseWithinDepth(text, fault, [](std::string_view t) { return t; });
}

nlohmann::json parseJsonText(std::string_view text, JsonFault* fault) {
  return parseWithinDepth(text, fault, replaceLoneSurrogateEscapes);
}

nlohmann::json requireJsonText(std::string_view text, const char* code, std::string_view what) {
  JsonFault fault = JsonFault::kNone;
  nlohmann::json value = parseJsonText(text, &fault);
  if (fault != JsonFault::kNone) throw Error(code, jsonFaultMessage(fault, what));
  return value;
}

std::string jsonFaultMessage(JsonFault fault, std::string_view what) {
  switch (fault) {
    case JsonFault::kNone:
      return {};
    case JsonFault::kMalformed:
      return std::string(what) + " is not valid JSON";
    case JsonFault::kTooDeep:
      return std::string(what) + " nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  }
  return {};
}

}  // namespace mirel
