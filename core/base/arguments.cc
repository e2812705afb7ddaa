/*
 * Typed argument readers built from three helpers. present finds a non-null field of an object.
 * required throws when that field is absent or has the wrong type. optional throws only when the
 * field is present with the wrong type. Each public reader pairs a helper with a type predicate
 * and a description, then converts the value. The description completes the message "argument 'x'
 * must be …". Object, array and value readers hand back pointers or references into args, valid
 * only while args lives.
 */
#include "core/base/arguments.h"

#include <string_view>

#include "core/error.h"

namespace mirel {
namespace {

using json = nlohmann::json;

// Being [[noreturn]] lets required dereference value right after the call, since the call can
// never fall through with value still null.
[[noreturn]] void wrongType(const char* field, std::string_view what) {
  throw Error(kInvalidArgument,
              std::string("argument '") + field + "' must be " + std::string(what));
}

// The field's value, or nullptr when it is absent or null.
const json* present(const json& args, const char* field) {
  // If args is not an object, every field counts as absent. The require readers then throw and the
  // optional readers answer empty.
  if (!args.is_object()) return nullptr;
  auto it = args.find(field);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

template <typename Check>
const json& required(const json& args, const char* field, std::string_view what, Check check) {
  const json* value = present(args, field);
  // A null field counts as missing, so requireString on a null field raises "must be a string"
  // just as an absent field does.
  if (value == nullptr || !check(*value)) wrongType(field, what);
  return *value;
}

template <typename Check>
const json* optional(const json& args, const char* field, std::string_view what, Check check) {
  const json* value = present(args, field);
  if (value != nullptr && !check(*value)) wrongType(field, what);
  return value;
}

bool isString(const json& v) { return v.is_string(); }
bool isInteger(const json& v) { return v.is_number_integer(); }
bool isNumber(const json& v) { return v.is_number(); }
bool isBool(const json& v) { return v.is_boolean(); }
bool isObject(const json& v) { return v.is_object(); }
bool isArray(const json& v) { return v.is_array(); }

constexpr std::string_view kString = "a string";
constexpr std::string_view kInteger = "an integer";
constexpr std::string_view kNumber = "a number";
constexpr std::string_view kBool = "true or false";
constexpr std::string_view kObject = "an object";
constexpr std::string_view kArray = "an array";

// A JSON integer that does not fit 64 bits signed is a caller's mistake too.
std::int64_t toInteger(const json& value, const char* field) {
  // Integers above INT64_MAX are stored as unsigned and cannot be represented as std::int64_t.
  // They are refused with the same message as a wrong type, as the test does with
  // 18446744073709551615.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    wrongType(field, kInteger);
  }
  return value.get<std::int64_t>();
}

}  // namespace

const std::string& requireString(const json& args, const char* field) {
  // get_ref hands back a reference to the string inside args rather than a copy, so the result is
  // valid only while args lives.
  return required(args, field, kString, isString).get_ref<const std::string&>();
}

std::optional<std::string> optionalString(const json& args, const char* field) {
  const json* value = optional(args, field, kString, isString);
  if (value == nullptr) return std::nullopt;
  return value->get<std::string>();
}

std::int64_t requireInteger(const json& args, const char* field) {
  // isInteger admits signed and unsigned JSON integers but not floats, so 2.0 is refused even
  // though its value is whole.
  return toInteger(required(args, field, kInteger, isInteger), field);
}

std::optional<std::int64_t> optionalInteger(const json& args, const char* field) {
  const json* value = optional(args, field, kInteger, isInteger);
  if (value == nullptr) return std::nullopt;
  return toInteger(*value, field);
}

double requireNumber(const json& args, const char* field) {
  // isNumber includes integers, which convert to double, so 7 reads as 7.0.
  return required(args, field, kNumber, isNumber).get<double>();
}

std::optional<double> optionalNumber(const json& args, const char* field) {
  const json* value = optional(args, field, kNumber, isNumber);
  if (value == nullptr) return std::nullopt;
  return value->get<double>();
}

bool requireBool(const json& args, const char* field) {
  return required(args, field, kBool, isBool).get<bool>();
}

std::optional<bool> optionalBool(const json& args, const char* field) {
  const json* value = optional(args, field, kBool, isBool);
  if (value == nullptr) return std::nullopt;
  return value->get<bool>();
}

const json& requireObject(const json& args, const char* field) {
  return required(args, field, kObject, isObject);
}

const json* optionalObject(const json& args, const char* field) {
  return optional(args, field, kObject, isObject);
}

const json& requireArray(const json& args, const char* field) {
  return required(args, field, kArray, isArray);
}

const json* optionalArray(const json& args, const char* field) {
  return optional(args, field, kArray, isArray);
}

const json& requireValue(const json& args, const char* field) {
  // The predicate accepts every value, so only absence or null raises the "must be present"
  // message.
  return required(args, field, "present", [](const json&) { return true; });
}

const json& optionalValue(const json& args, const char* field) {
  // A static null gives a reference that outlives the call when the field is absent, because there
  // is no element of args to point to.
  static const json kNull = nullptr;
  const json* value = present(args, field);
  return value == nullptr ? kNull : *value;
}

}  // namespace mirel
