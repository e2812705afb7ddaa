#include "core/command_registry.h"

#include <regex>
#include <stdexcept>

#include "core/error.h"

namespace mirel {

void CommandRegistry::add(std::string name, std::string summary, CommandHandler handler) {
  static const std::regex kName("^[a-z][A-Za-z0-9]*\\.[a-z][A-Za-z0-9]*$");
  if (!std::regex_match(name, kName)) {
    throw std::logic_error("command name must be <area>.<operation>: " + name);
  }
  if (commands_.count(name)) throw std::logic_error("command registered twice: " + name);
  commands_.emplace(std::move(name), Entry{std::move(summary), std::move(handler)});
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second.handler;
}

std::vector<CommandInfo> CommandRegistry::list() const {
  std::vector<CommandInfo> out;
  out.reserve(commands_.size());
  for (const auto& [name, entry] : commands_) out.push_back({name, entry.summary});
  return out;
}

const nlohmann::json& noArguments() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

const Bytes& noBytes() {
  static const Bytes empty;
  return empty;
}

CommandOutput CommandRegistry::run(std::string_view name, const CommandInput& input) const {
  const CommandHandler* handler = find(name);
  if (!handler) throw Error(kNotFound, "Command " + std::string(name) + " not found");
  if (!input.args.is_object()) {
    throw Error(kInvalidArgument, "arguments of " + std::string(name) + " must be a JSON object");
  }
  try {
    return (*handler)(input);
  } catch (const Error&) {
    throw;
  } catch (const nlohmann::json::exception& e) {
    throw Error(kInvalidArgument, e.what());
  } catch (const std::exception& e) {
    throw Error(kInternal, e.what());
  }
}

const std::string& requireString(const nlohmann::json& args, const char* field) {
  auto it = args.find(field);
  if (it == args.end() || !it->is_string()) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' must be a string");
  }
  return it->get_ref<const std::string&>();
}

std::optional<std::string> optionalString(const nlohmann::json& args, const char* field) {
  auto it = args.find(field);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' must be a string");
  }
  return it->get<std::string>();
}

std::int64_t requireInteger(const nlohmann::json& args, const char* field) {
  auto it = args.find(field);
  if (it == args.end() || !it->is_number_integer()) {
    throw Error(kInvalidArgument, std::string("argument '") + field + "' must be an integer");
  }
  return it->get<std::int64_t>();
}

}  // namespace mirel
