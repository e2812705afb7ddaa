/*
 * Keeps the table of named commands, each with its audiences, an optional argument shape and a
 * handler, and runs them by name. The add functions reject duplicate argument names. insert then
 * enforces the "<area>.<operation>" form, a non-empty audience set, "internal" standing alone and
 * a unique name, throwing logic_error for any breach. run finds the command, requires an object of
 * arguments, checks any declared shape, and turns a handler's exceptions into an Error with a
 * code. The two name tables also give the words used by audienceNamed, audienceNames and
 * argShapeJson.
 */
#include "core/command_registry.h"

#include <regex>
#include <stdexcept>

#include "core/error.h"

namespace mirel {

namespace {

// audienceNames lists audiences in the order of this table, whatever order the flags were set in.
constexpr std::pair<Audience, std::string_view> kAudienceNames[] = {
    {Audience::kInterface, "interface"},
    {Audience::kCommandLine, "commandLine"},
    {Audience::kInternal, "internal"},
    {Audience::kTest, "test"},
};

constexpr std::pair<ArgKind, std::string_view> kArgKindNames[] = {
    {ArgKind::kString, "string"}, {ArgKind::kInteger, "integer"}, {ArgKind::kNumber, "number"},
    {ArgKind::kBool, "boolean"},  {ArgKind::kObject, "object"},   {ArgKind::kArray, "array"},
    {ArgKind::kAny, "any"},
};

// Refuses `args` the way the typed readers do when a field does not fit.
void checkShape(const nlohmann::json& args, const ArgShape& shape) {
  // Each field is read and the result thrown away: a missing required field or a wrong type makes
  // the reader throw. Fields the shape does not declare are never checked.
  for (const ArgField& field : shape) {
    const char* name = field.name.c_str();
    switch (field.kind) {
      case ArgKind::kString:
        field.required ? (void)requireString(args, name) : (void)optionalString(args, name);
        break;
      case ArgKind::kInteger:
        field.required ? (void)requireInteger(args, name) : (void)optionalInteger(args, name);
        break;
      case ArgKind::kNumber:
        field.required ? (void)requireNumber(args, name) : (void)optionalNumber(args, name);
        break;
      case ArgKind::kBool:
        field.required ? (void)requireBool(args, name) : (void)optionalBool(args, name);
        break;
      case ArgKind::kObject:
        field.required ? (void)requireObject(args, name) : (void)optionalObject(args, name);
        break;
      case ArgKind::kArray:
        field.required ? (void)requireArray(args, name) : (void)optionalArray(args, name);
        break;
      case ArgKind::kAny:
        // A value to repair or test: null is a value too, only absence is refused.
        if (field.required && !args.contains(field.name)) (void)requireValue(args, name);
        break;
    }
  }
}

}  // namespace

std::string_view argKindName(ArgKind kind) {
  for (const auto& [k, name] : kArgKindNames) {
    if (k == kind) return name;
  }
  // Returned only for a kind that is not in the table.
  return "any";
}

// A trailing '?' makes the field optional: "title?" gives name "title" with required false, while
// "id" stays required.
ArgField::ArgField(std::string_view declared, ArgKind of)
    : name(declared.ends_with('?') ? declared.substr(0, declared.size() - 1) : declared),
      kind(of),
      required(!declared.ends_with('?')) {}

nlohmann::json argShapeJson(const ArgShape& shape) {
  nlohmann::json out = nlohmann::json::array();
  for (const ArgField& field : shape) {
    out.push_back(
        {{"name", field.name}, {"kind", argKindName(field.kind)}, {"required", field.required}});
  }
  return out;
}

std::optional<Audience> audienceNamed(std::string_view word) {
  for (const auto& [audience, name] : kAudienceNames) {
    if (name == word) return audience;
  }
  return std::nullopt;
}

std::vector<std::string> audienceNames(Audiences audiences) {
  std::vector<std::string> out;
  for (const auto& [audience, name] : kAudienceNames) {
    if (audiences.has(audience)) out.emplace_back(name);
  }
  return out;
}

void CommandRegistry::add(std::string name, Audiences audiences, std::string summary,
                          CommandHandler handler) {
  // With no shape, run skips the argument check and hands the raw object to the handler.
  insert(std::move(name), Entry{std::move(summary), audiences, std::nullopt, std::move(handler)});
}

void CommandRegistry::add(std::string name, Audiences audiences, std::string summary, ArgShape args,
                          CommandHandler handler) {
  // Compares each pair of names once, so duplicates are caught however far apart they are
  // declared.
  for (std::size_t i = 0; i < args.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (args[i].name == args[j].name) {
        throw std::logic_error("argument declared twice: " + name + " " + args[i].name);
      }
    }
  }
  insert(std::move(name),
         Entry{std::move(summary), audiences, std::move(args), std::move(handler)});
}

void CommandRegistry::insert(std::string name, Entry entry) {
  const Audiences audiences = entry.audiences;
  // For example, "books.list" passes, while "Books.list" and "books.list.all" throw.
  static const std::regex kName("^[a-z][A-Za-z0-9]*\\.[a-z][A-Za-z0-9]*$");
  if (!std::regex_match(name, kName)) {
    throw std::logic_error("command name must be <area>.<operation>: " + name);
  }
  if (audiences.empty()) throw std::logic_error("command without an audience: " + name);
  // An internal command must have "internal" as its only audience; mixing it with any other
  // audience throws.
  if (audiences.has(Audience::kInternal) && !(audiences == Audiences(Audience::kInternal))) {
    throw std::logic_error("an internal command has no other audience: " + name);
  }
  if (commands_.count(name)) throw std::logic_error("command registered twice: " + name);
  commands_.emplace(std::move(name), std::move(entry));
}

// An unknown name gives an empty set, so a lookup of audiences alone cannot tell "unknown" from
// "no audience". insert never lets a registered command have no audience.
Audiences CommandRegistry::audiencesOf(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? Audiences() : it->second.audiences;
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second.handler;
}

std::vector<CommandInfo> CommandRegistry::list() const {
  std::vector<CommandInfo> out;
  out.reserve(commands_.size());
  for (const auto& [name, entry] : commands_) {
    out.push_back({name, entry.summary, entry.audiences, entry.args});
  }
  return out;
}

// A single shared empty object, built once, so callers can pass a reference that stays valid as
// long as the program runs.
const nlohmann::json& noArguments() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

const Bytes& noBytes() {
  static const Bytes empty;
  return empty;
}

CommandOutput CommandRegistry::run(std::string_view name, const CommandInput& input) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) throw Error(kNotFound, "Command " + std::string(name) + " not found");
  if (!input.args.is_object()) {
    throw Error(kInvalidArgument, "arguments of " + std::string(name) + " must be a JSON object");
  }
  // The shape check runs outside the try, so errors from the typed readers reach the caller
  // unchanged, before the handler starts.
  if (it->second.args) checkShape(input.args, *it->second.args);
  try {
    return it->second.handler(input);
  } catch (const Error&) {
    throw;
  } catch (const nlohmann::json::exception& e) {
    throw Error(kInvalidArgument, e.what());
  } catch (const std::exception& e) {
    throw Error(kInternal, e.what());
  }
}

}  // namespace mirel
