// Typed readers of a command's named arguments (one JSON object).
//
// Each reader raises Error(kInvalidArgument) naming the field when it is
// missing (the require… forms) or of another type; the optional… forms treat
// an absent field and null alike. Integers are JSON integers only: 2.0 and
// "2" are refused, so a caller's mistake never turns into a rounded value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mirel {

const std::string& requireString(const nlohmann::json& args, const char* field);
std::optional<std::string> optionalString(const nlohmann::json& args, const char* field);

std::int64_t requireInteger(const nlohmann::json& args, const char* field);
std::optional<std::int64_t> optionalInteger(const nlohmann::json& args, const char* field);

// Integers and fractions alike.
double requireNumber(const nlohmann::json& args, const char* field);
std::optional<double> optionalNumber(const nlohmann::json& args, const char* field);

bool requireBool(const nlohmann::json& args, const char* field);
std::optional<bool> optionalBool(const nlohmann::json& args, const char* field);

// The readers below return references into `args`; nullptr when absent.
const nlohmann::json& requireObject(const nlohmann::json& args, const char* field);
const nlohmann::json* optionalObject(const nlohmann::json& args, const char* field);
const nlohmann::json& requireArray(const nlohmann::json& args, const char* field);
const nlohmann::json* optionalArray(const nlohmann::json& args, const char* field);

// Any JSON value but null.
const nlohmann::json& requireValue(const nlohmann::json& args, const char* field);
// Any JSON value, null when absent: for an argument the command repairs
// itself (a stored record to normalise, a value to test).
const nlohmann::json& optionalValue(const nlohmann::json& args, const char* field);

}  // namespace mirel
