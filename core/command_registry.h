// The named core commands that the interface, the loopback mode and
// mirel-cli call through the host's dispatcher.
//
// A command is named "<area>.<operation>" ("lang.normalizeLangCode",
// "library.listBooks"). It takes one JSON object of named arguments plus an
// optional block of raw bytes (books, audio: never JSON arrays), and answers
// with a JSON value or raw bytes. A failing command throws mirel::Error; the
// dispatcher turns it into { code, message } for the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

using Bytes = std::vector<std::uint8_t>;

// The arguments ({}) and payload (empty) of a call that brings none.
const nlohmann::json& noArguments();
const Bytes& noBytes();

// Refers to the caller's arguments and payload, which outlive the call:
// copying either would cost a book's bytes or recurse through every level
// of the arguments.
struct CommandInput {
  const nlohmann::json& args = noArguments();  // always an object
  const Bytes& bytes = noBytes();              // optional raw payload
};

struct CommandOutput {
  nlohmann::json json;         // the result when `bytes` is empty
  std::optional<Bytes> bytes;  // a raw-bytes result

  static CommandOutput of(nlohmann::json value) { return {std::move(value), std::nullopt}; }
  static CommandOutput raw(Bytes data) { return {nullptr, std::move(data)}; }
};

using CommandHandler = std::function<CommandOutput(const CommandInput&)>;

struct CommandInfo {
  std::string name;
  std::string summary;
};

class CommandRegistry {
 public:
  // Throws std::logic_error when `name` is taken or not "<area>.<operation>".
  void add(std::string name, std::string summary, CommandHandler handler);

  // nullptr when no command has this name.
  const CommandHandler* find(std::string_view name) const;

  // Every command, sorted by name.
  std::vector<CommandInfo> list() const;

  // Runs a command; unknown names raise Error("not_found"), arguments that
  // are not an object raise Error("invalid_argument"), and any exception that
  // is not a mirel::Error becomes Error("internal").
  CommandOutput run(std::string_view name, const CommandInput& input) const;

 private:
  struct Entry {
    std::string summary;
    CommandHandler handler;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

// Argument readers that raise Error("invalid_argument") naming the field.
const std::string& requireString(const nlohmann::json& args, const char* field);
std::optional<std::string> optionalString(const nlohmann::json& args, const char* field);
std::int64_t requireInteger(const nlohmann::json& args, const char* field);

}  // namespace mirel
