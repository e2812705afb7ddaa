#include "core/command_registry.h"

#include <regex>
#include <stdexcept>

#include "core/error.h"

namespace mirel {

namespace {

constexpr std::pair<Audience, std::string_view> kAudienceNames[] = {
    {Audience::kInterface, "interface"},
    {Audience::kCommandLine, "commandLine"},
    {Audience::kInternal, "internal"},
    {Audience::kTest, "test"},
};

}  // namespace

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
  static const std::regex kName("^[a-z][A-Za-z0-9]*\\.[a-z][A-Za-z0-9]*$");
  if (!std::regex_match(name, kName)) {
    throw std::logic_error("command name must be <area>.<operation>: " + name);
  }
  if (audiences.empty()) throw std::logic_error("command without an audience: " + name);
  if (audiences.has(Audience::kInternal) && !(audiences == Audiences(Audience::kInternal))) {
    throw std::logic_error("an internal command has no other audience: " + name);
  }
  if (commands_.count(name)) throw std::logic_error("command registered twice: " + name);
  commands_.emplace(std::move(name), Entry{std::move(summary), audiences, std::move(handler)});
}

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
  for (const auto& [name, entry] : commands_) out.push_back({name, entry.summary, entry.audiences});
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

}  // namespace mirel
