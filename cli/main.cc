// mirel-cli: every core command from a shell, and the loopback mode.
//
//   mirel-cli commands [--audience A] [--json]
//   mirel-cli call <command> ['<json args>'] [--out FILE]
//   mirel-cli serve [--port N] [--test-commands]
//
// Every form takes --data-dir DIR (default: the application's data folder).
// Failures print "error <code>: <message>" and exit 1; usage errors exit 2.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/app_identity.h"
#include "core/core.h"
#include "core/error.h"
#include "core/json_text.h"
#include "core/private_files.h"
#include "desktop/host/book_route.h"
#include "desktop/host/content_table.h"
#include "desktop/host/dispatcher.h"
#include "desktop/host/grant.h"
#include "desktop/host/libsecret_store.h"
#include "desktop/host/loopback_server.h"
#include "service/in_process_client.h"
#include "service/service.h"

namespace {

namespace fs = std::filesystem;
using mirel::host::Call;
using mirel::host::CallResult;
using mirel::host::Dispatcher;
using mirel::host::HostOptions;

// Printed on stdout for --help, and on stderr after a usage error's message.
constexpr const char* kUsage =
    "usage: mirel-cli [--data-dir DIR] <command> ...\n"
    "\n"
    "  commands                       list the core commands\n"
    "       [--audience A]            only those for A: interface, commandLine, internal, test\n"
    "       [--json]                  as a JSON array of {name, summary, audiences, args}\n"
    "  call <command> ['<json>']      run a command (arguments: a JSON object, default {})\n"
    "       [--out FILE]              write the result to FILE instead of stdout\n"
    "  serve [--port N]               serve the interface on http://127.0.0.1 until\n"
    "                                 interrupted (port 0, the default: any free port)\n"
    "       [--test-commands]         also let the page call the commands of the test audience\n"
    "\n"
    "  --data-dir DIR                 data folder (default: $XDG_DATA_HOME/app.mirel.Mirel)\n"
    "  --help                         show this text\n";

// parseArguments fills this with options and words in any order; a later repeat of an option
// overrides an earlier one.
struct Options {
  std::vector<std::string> words;  // the sub-command and its operands
  std::optional<fs::path> dataDir;
  std::optional<fs::path> out;
  // 0 asks the server for any free port.
  int port = 0;
  bool help = false;
  // Unset means commands lists every command.
  std::optional<mirel::Audience> audience;
  bool json = false;
  bool testCommands = false;
};

// Thrown for bad command lines; main prints the message and the usage text and exits 2.
struct UsageError {
  std::string message;
};

// The whole text must be a decimal integer in 0..65535. "8080" passes. "80x" parses 80, but used
// is 2 of 3, so it fails. An empty or non-numeric text leaves value at −1 and fails.
int parsePort(const std::string& text) {
  std::size_t used = 0;
  int value = -1;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
  }
  if (used != text.size() || value < 0 || value > 65535) {
    throw UsageError{"--port needs a number from 0 to 65535"};
  }
  return value;
}

Options parseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this option's value and advances i past it, so the loop does not
    // read it again as a word.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--data-dir") {
      options.dataDir = value();
    } else if (arg == "--out") {
      options.out = value();
    } else if (arg == "--port") {
      options.port = parsePort(value());
    } else if (arg == "--audience") {
      options.audience = mirel::audienceNamed(value());
      if (!options.audience)
        throw UsageError{"--audience needs interface, commandLine, internal or test"};
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--test-commands") {
      options.testCommands = true;
    } else if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
      throw UsageError{"unknown option " + arg};
    } else {
      options.words.push_back(arg);
    }
  }
  return options;
}

fs::path dataDirOf(const Options& options) {
  // The default folder is resolved on each call, so the current environment decides it.
  return options.dataDir ? *options.dataDir : mirel::defaultDataDir();
}

// The in-process service answers the service origin only when no other
// origin was configured; a configured one is reached over the network.
std::optional<std::string> environmentValue(std::string_view name) {
  // name is copied into a std::string because getenv needs a terminated string. An unset variable
  // gives nothing; a set but empty one gives "".
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::shared_ptr<mirel::service::Service> embeddedServiceFor(const fs::path& dataDir) {
  // A service is embedded only while the API base equals the built-in one. Otherwise this returns
  // null and Core gets no in-process client.
  if (mirel::apiBase() != mirel::builtInApiBase()) return nullptr;
  // The folders are created before the service opens service.db inside them.
  mirel::createPrivateDirectories(dataDir);
  mirel::service::ServiceOptions options;
  options.databaseUrl = (dataDir / "service.db").string();
  options.translate = mirel::service::translateRelayFromEnvironment(environmentValue);
  return std::make_shared<mirel::service::Service>(options);
}

mirel::CoreOptions coreOptions(const fs::path& dataDir,
                               const std::shared_ptr<mirel::service::Service>& service) {
  mirel::CoreOptions options{dataDir, mirel::host::openSecretStore()};
  // With no service, the options keep no service client.
  if (service) options.serviceClient = std::make_shared<mirel::service::InProcessClient>(service);
  return options;
}

// Returns 1 so callers can write return fail(...) as their exit status.
int fail(const std::string& code, const std::string& message) {
  std::cerr << "error " << code << ": " << message << "\n";
  return 1;
}

// "{lang: string, lemma?: string}", as the headers write a command's arguments.
std::string argumentsLine(const mirel::ArgShape& shape) {
  std::string line = "{";
  for (const mirel::ArgField& field : shape) {
    // A size above 1 means a field already follows the opening brace, so later fields get a
    // separator. An empty shape gives "{}".
    if (line.size() > 1) line += ", ";
    line +=
        field.name + (field.required ? ": " : "?: ") + std::string(mirel::argKindName(field.kind));
  }
  return line + "}";
}

int listCommands(const Options& options) {
  const mirel::Core core({dataDirOf(options)});
  auto commands = core.commands().list();
  if (options.audience) {
    // Keeps only the commands whose audience set includes the requested one.
    std::erase_if(commands,
                  [&](const mirel::CommandInfo& c) { return !c.audiences.has(*options.audience); });
  }
  if (options.json) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& c : commands) {
      out.push_back({{"name", c.name},
                     {"summary", c.summary},
                     {"audiences", mirel::audienceNames(c.audiences)},
                     {"args", c.args ? mirel::argShapeJson(*c.args) : nlohmann::json()}});
    }
    std::cout << out.dump(2) << "\n";
    return 0;
  }
  std::size_t width = 0;
  // Pads names to the longest one: with names "a" and "abc", "a" is printed in three columns so
  // the summaries line up.
  for (const auto& c : commands) width = std::max(width, c.name.size());
  for (const auto& c : commands) {
    std::cout << std::left << std::setw(static_cast<int>(width)) << c.name << "  " << c.summary;
    if (c.args && !c.args->empty()) std::cout << "  " << argumentsLine(*c.args);
    std::cout << "\n";
  }
  return 0;
}

bool writeOutput(const Options& options, const std::string& data) {
  if (!options.out) {
    std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  // Closing before the check makes a failed flush show up in the stream state.
  std::ofstream file(*options.out, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  file.close();
  return static_cast<bool>(file);
}

int callCommand(const Options& options) {
  // words holds "call", the command name and at most one JSON text.
  if (options.words.size() < 2 || options.words.size() > 3) {
    throw UsageError{"call needs a command name and at most one JSON argument"};
  }
  Call call;
  call.command = options.words[1];
  // Marks the call for the dispatcher as coming from the command line.
  call.windowLabel = std::string(mirel::host::kCommandLineCaller);
  if (options.words.size() == 3) {
    mirel::JsonFault fault = mirel::JsonFault::kNone;
    call.args = mirel::parseJsonText(options.words[2], &fault);
    // Too-deep input gets its own message; every other parse fault gets the generic one.
    if (fault == mirel::JsonFault::kTooDeep) {
      return fail(mirel::kInvalidArgument, mirel::jsonFaultMessage(fault, "The JSON argument"));
    }
    if (fault != mirel::JsonFault::kNone) {
      return fail(mirel::kInvalidArgument, "The arguments are not valid JSON");
    }
  }
  const fs::path dataDir = dataDirOf(options);
  // Only the HTTP bridge, translation and dictionaries talk to the service; other calls
  // need not open its database.
  std::shared_ptr<mirel::service::Service> service;
  // rfind from position 0 tests a prefix, so only names beginning with one of these three get a
  // service.
  if (call.command.rfind("plugin:http|", 0) == 0 || call.command.rfind("translate.", 0) == 0 ||
      call.command.rfind("dictionary.", 0) == 0) {
    service = embeddedServiceFor(dataDir);
  }
  const mirel::Core core(coreOptions(dataDir, service));
  HostOptions host;
  host.apiBase = mirel::apiBase();
  host.storageDomain = mirel::storageDomain();
  host.dataDir = dataDir;
  host.embeddedService = service;
  Dispatcher dispatcher(std::move(host), core.commands());
  const CallResult result = dispatcher.dispatchSync(call);
  if (!result.ok) return fail(result.errorCode, result.errorMessage);
  // Byte results are written as they are. JSON results are indented by 2, keep non-ASCII
  // characters as UTF-8, replace invalid UTF-8 instead of throwing, and end with a newline.
  const std::string text =
      result.bytes
          ? std::string(result.bytes->begin(), result.bytes->end())
          : result.value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!writeOutput(options, text)) {
    return fail(mirel::kInternal, options.out ? "Cannot write " + options.out->string()
                                              : std::string("Cannot write the result"));
  }
  return 0;
}

int serve(const Options& options) {
  if (options.words.size() != 1) throw UsageError{"serve takes no operands"};
  // Block the stop signals in every thread created from here on, so that
  // only sigwait below receives them.
  sigset_t stopSignals;
  // The signals are blocked here on the main thread before server.start creates threads, which
  // inherit the mask.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Ignoring SIGPIPE turns writes to a closed socket into error returns instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  const fs::path dataDir = dataDirOf(options);
  std::shared_ptr<mirel::service::Service> service = embeddedServiceFor(dataDir);
  mirel::Core core(coreOptions(dataDir, service));
  mirel::host::LoopbackOptions loopback;
  // Captures core by reference; core is declared before server and so outlives it.
  loopback.prefs = [&core] { return mirel::localSettingsSnapshot(core.localSettings()); };
  loopback.bookRoute = mirel::host::toHostBookRoute(core.bookRoute());

  // The dispatcher needs the server's origin, which exists only once the
  // port is bound; calls cannot arrive before the start URL is printed.
  std::atomic<Dispatcher*> ready{nullptr};
  // Calls that arrive while ready is null fail with kNotAvailable instead of touching a dispatcher
  // that does not exist yet.
  mirel::host::LoopbackServer server(
      mirel::host::ContentTable::embedded(),
      [&ready](Call call, std::function<void(CallResult)> done) {
        Dispatcher* dispatcher = ready.load();
        if (dispatcher == nullptr) {
          done(CallResult::failure(mirel::kNotAvailable, "The host is not running"));
          return;
        }
        dispatcher->dispatch(std::move(call), std::move(done));
      },
      mirel::host::loopbackConfig(mirel::apiBase(), mirel::storageDomain(), mirel::kVersion),
      loopback);
  // The origin and start URL used below exist only after start binds the port.
  server.start(options.port);

  HostOptions host;
  host.apiBase = mirel::apiBase();
  host.storageDomain = mirel::storageDomain();
  host.pageOrigin = server.origin();
  host.dataDir = dataDir;
  host.embeddedService = service;
  host.testCommands = options.testCommands;
  auto dispatcher = std::make_unique<Dispatcher>(std::move(host), core.commands());
  dispatcher->setEventTransport(&server);
  // The listeners emit only while ready holds a dispatcher, so events before setup or after
  // shutdown are dropped.
  core.addLibraryChangeListener([&ready] {
    if (Dispatcher* d = ready.load()) d->emit(mirel::kLibraryChangeEvent, nullptr);
  });
  core.addEventListener([&ready](const std::string& event) {
    if (Dispatcher* d = ready.load()) d->emit(event, nullptr);
  });
  // Published last, after the event transport and listeners are in place.
  ready = dispatcher.get();

  std::cout << "Mirel is running at " << server.startUrl() << std::endl;

  int received = 0;
  // Loops until sigwait succeeds, that is, until SIGINT or SIGTERM arrives.
  while (sigwait(&stopSignals, &received) != 0) {
  }
  // Shutdown order matters. First stop the server so no new calls come in. Then clear ready so the
  // handler and listeners stop using the dispatcher. Then detach the transport, and finally
  // destroy the dispatcher.
  server.stop();
  ready = nullptr;
  dispatcher->setEventTransport(nullptr);
  dispatcher.reset();
  return 0;
}

int run(int argc, char** argv) {
  const Options options = parseArguments(argc, argv);
  // --help wins over everything else, even with no command given.
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.words.empty()) throw UsageError{"no command given"};
  const std::string& what = options.words[0];
  // Dispatches on the first word; commands and serve take no operands, and call checks its own.
  if (what == "commands") {
    if (options.words.size() != 1) throw UsageError{"commands takes no operands"};
    return listCommands(options);
  }
  if (what == "call") return callCommand(options);
  if (what == "serve") return serve(options);
  throw UsageError{"unknown command " + what};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "mirel-cli: " << e.message << "\n" << kUsage;
    return 2;
  } catch (const mirel::Error& e) {
    return fail(e.code(), e.what());
  } catch (const std::exception& e) {
    return fail(mirel::kInternal, e.what());
  }
}
