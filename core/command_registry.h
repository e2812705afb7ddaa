// The named core commands that the interface, the loopback mode and
// mirel-cli call through the host's dispatcher.
//
// A command is named "<area>.<operation>" ("lang.normalizeLangCode",
// "library.listBooks"). It takes one JSON object of named arguments plus an
// optional block of raw bytes (books, audio: never JSON arrays), and answers
// with a JSON value or raw bytes. A failing command throws mirel::Error; the
// dispatcher turns it into { code, message } for the caller.
//
// Every command declares its audience: who may call it. The host's grant
// follows it (desktop/host/grant.h): the page gets the interface commands,
// mirel-cli the command-line ones, and internal commands reach neither.
// Arguments are read with the typed readers of core/base/arguments.h.
//
// A command may declare the shape of its arguments: each field's name, kind
// and whether it is required. The registry then checks every call against it
// before the handler runs, so a missing or wrong-typed field is refused as
// "invalid_argument" naming the field, the same way the readers refuse it.
// Fields the shape does not name are let through: callers may send more.
// The shape is also what list() shows, for mirel-cli's listing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/arguments.h"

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

enum class Audience : unsigned {
  kInterface = 1u << 0,    // the page, in the desktop window and the loopback mode
  kCommandLine = 1u << 1,  // mirel-cli call
  kInternal = 1u << 2,     // neither: the host and the core call it directly
  kTest = 1u << 3,         // the page only while the host runs under its test switch
};

// A set of audiences: `Audience::kInterface | Audience::kCommandLine`.
class Audiences {
 public:
  constexpr Audiences() = default;
  constexpr Audiences(Audience one) : bits_(static_cast<unsigned>(one)) {}  // NOLINT: implicit

  constexpr bool has(Audience one) const { return (bits_ & static_cast<unsigned>(one)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr Audiences operator|(Audiences other) const { return Audiences(bits_ | other.bits_); }
  constexpr bool operator==(const Audiences&) const = default;

 private:
  constexpr explicit Audiences(unsigned bits) : bits_(bits) {}
  unsigned bits_ = 0;
};

constexpr Audiences operator|(Audience a, Audience b) { return Audiences(a) | Audiences(b); }

// "interface", "commandLine", "internal", "test"; nullopt for any other word.
std::optional<Audience> audienceNamed(std::string_view word);
// The names of the audiences in `audiences`, in the order above.
std::vector<std::string> audienceNames(Audiences audiences);

// The kind of JSON value a field takes. kNumber takes integers and
// fractions alike; kAny takes any value.
enum class ArgKind { kString, kInteger, kNumber, kBool, kObject, kArray, kAny };

// "string", "integer", "number", "boolean", "object", "array", "any".
std::string_view argKindName(ArgKind kind);

// One named field: {"lang", ArgKind::kString} is required, a trailing "?"
// ({"lemma?", ArgKind::kString}) makes it optional. An optional field may be
// absent or null; a required one must be present and not null, except a
// required kAny, which only has to be present.
struct ArgField {
  ArgField(std::string_view declared, ArgKind kind);

  std::string name;
  ArgKind kind;
  bool required;
};

using ArgShape = std::vector<ArgField>;

struct CommandInfo {
  std::string name;
  std::string summary;
  Audiences audiences;
  std::optional<ArgShape> args;  // nullopt when the command declares none
};

// The shape as {name, kind, required} objects, as mirel-cli prints it.
nlohmann::json argShapeJson(const ArgShape& shape);

class CommandRegistry {
 public:
  // Throws std::logic_error when `name` is taken or not "<area>.<operation>",
  // or when `audiences` is empty or joins internal with another audience.
  void add(std::string name, Audiences audiences, std::string summary, CommandHandler handler);
  // The same, with the shape every call's arguments are checked against.
  // Throws std::logic_error when a field is named twice.
  void add(std::string name, Audiences audiences, std::string summary, ArgShape args,
           CommandHandler handler);

  // nullptr when no command has this name.
  const CommandHandler* find(std::string_view name) const;

  // Who may call the command; empty when no command has this name.
  Audiences audiencesOf(std::string_view name) const;

  // Every command, sorted by name.
  std::vector<CommandInfo> list() const;

  // Runs a command; unknown names raise Error("not_found"), arguments that
  // are not an object or do not fit the declared shape raise
  // Error("invalid_argument"), and any exception that is not a mirel::Error
  // becomes Error("internal").
  CommandOutput run(std::string_view name, const CommandInput& input) const;

 private:
  struct Entry {
    std::string summary;
    Audiences audiences;
    std::optional<ArgShape> args;
    CommandHandler handler;
  };
  void insert(std::string name, Entry entry);
  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace mirel
