/*
 * Parses mirel-service's arguments and environment into a CommandLine, and builds its help text.
 * parseCommandLine starts from the struct's defaults and applies the two environment variables
 * first. It then walks the arguments, so a flag overwrites whatever the environment set; each flag
 * takes its value either inline after '=' or from the next argument. Every refusal goes through
 * invalid as a mirel::Error with kInvalidArgument. usageText takes its numbers from a default
 * ServerOptions.
 */
#include "service/command_line.h"

#include <charconv>

#include "core/error.h"

namespace mirel::service {

namespace {

[[noreturn]] void invalid(const std::string& message) {
  throw mirel::Error(mirel::kInvalidArgument, message);
}

// Succeeds only when the whole text is one number of T. For an unsigned T, "-5" fails because
// from_chars accepts no minus sign there; "12k" fails because the 'k' is left over, and empty text
// is refused before parsing.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

void parseListenAddress(std::string_view text, std::string& host, int& port) {
  // The last colon separates the port, so "[::1]:8787" splits into "[::1]" and "8787".
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) invalid("the listen address must be HOST:PORT");
  std::string_view hostPart = text.substr(0, colon);
  std::string_view portPart = text.substr(colon + 1);
  // Brackets are stripped from the host. A colon left in an unbracketed host means a bare IPv6
  // address such as "::1:8787", which cannot be split without ambiguity and is refused.
  if (hostPart.size() >= 2 && hostPart.front() == '[' && hostPart.back() == ']') {
    hostPart = hostPart.substr(1, hostPart.size() - 2);
  } else if (hostPart.find(':') != std::string_view::npos) {
    invalid("IPv6 listen addresses go in brackets: [::1]:8787");
  }
  int number = 0;
  if (hostPart.empty()) invalid("the listen address has no host");
  // The port is parsed as an int and then range-checked, so 0 passes and 70000 or "x" is refused.
  if (!parseNumber(portPart, number) || number < 0 || number > 65535) {
    invalid("the listen port must be a number from 0 to 65535");
  }
  // The outputs are assigned only after every check has passed, so a refused address leaves host
  // and port as they were.
  host = std::string(hostPart);
  port = number;
}

CommandLine parseCommandLine(const std::vector<std::string>& args,
                             const EnvironmentLookup& environment) {
  CommandLine line;
  // A null lookup skips the environment, and a variable set to an empty string counts as unset.
  // Reading the environment before the arguments is what lets flags win.
  if (environment) {
    if (auto listen = environment("MIREL_SERVICE_LISTEN"); listen && !listen->empty()) {
      parseListenAddress(*listen, line.host, line.port);
    }
    if (auto database = environment("MIREL_SERVICE_DATABASE"); database && !database->empty()) {
      line.databaseUrl = *database;
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only arguments beginning with "--" are split at the first '=': "--database=a=b" gives the
    // name "--database" and the value "a=b", while "-h=x" stays whole and is refused as unknown.
    if (std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      name = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    }
    // Returns the inline value if there is one. Otherwise it consumes the next argument by
    // advancing i, so that argument is not read again as a flag; at the end of the list it raises
    // "<name> needs a value".
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) invalid(name + " needs a value");
      return args[++i];
    };
    if (name == "--help" || name == "-h") {
      line.help = true;
    } else if (name == "--listen") {
      parseListenAddress(value(), line.host, line.port);
    } else if (name == "--database") {
      line.databaseUrl = value();
      if (line.databaseUrl.empty()) invalid("--database needs a value");
    } else if (name == "--max-body") {
      std::string text = value();
      // The value is parsed straight into the field, and zero is refused after parsing, so only
      // positive byte counts remain.
      if (!parseNumber(std::string_view(text), line.maxBodyBytes) || line.maxBodyBytes == 0) {
        invalid("--max-body must be a positive number of bytes");
      }
    } else if (name == "--max-connections") {
      std::string text = value();
      if (!parseNumber(std::string_view(text), line.maxConnections) || line.maxConnections == 0) {
        invalid("--max-connections must be a positive number");
      }
    } else if (name == "--max-connections-per-client") {
      std::string text = value();
      if (!parseNumber(std::string_view(text), line.maxConnectionsPerClient) ||
          line.maxConnectionsPerClient == 0) {
        invalid("--max-connections-per-client must be a positive number");
      }
    } else if (name == "--allow-loopback-fetch" && !inlineValue) {
      line.allowLoopbackFetch = true;
    } else {
      // Any argument matching no flag, positional ones included, is refused with the whole
      // argument quoted.
      invalid("unknown argument: " + arg);
    }
  }
  return line;
}

// Fills the defaults in from a default ServerOptions, so the text follows the server's numbers.
// Both helpers truncate: 1500 ms shows as "1 s", and 1536 bytes as "1 KiB".
std::string usageText() {
  const ServerOptions limits;
  auto seconds = [](std::chrono::milliseconds duration) {
    return std::to_string(duration.count() / 1000) + " s";
  };
  auto kib = [](std::size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; };
  return "Usage: mirel-service [--listen HOST:PORT] [--database URL] [--max-body BYTES]\n"
         "                     [--max-connections N] [--max-connections-per-client N]\n"
         "                     [--allow-loopback-fetch] [--help]\n"
         "\n"
         "  --listen HOST:PORT      address to listen on (default 127.0.0.1:8787;\n"
         "                          port 0 picks a free port); env MIREL_SERVICE_LISTEN\n"
         "  --database URL          SQLite file path or sqlite:PATH (default\n"
         "                          ./mirel-service.db); env MIREL_SERVICE_DATABASE\n"
         "  --max-body BYTES        largest request body accepted (default " +
         std::to_string(limits.maxBodyBytes) +
         ");\n"
         "                          a larger Content-Length is answered 413 at once\n"
         "  --max-connections N     open connections in all (default " +
         std::to_string(limits.maxConnections) +
         ", lowered to\n"
         "                          fit the open-file limit)\n"
         "  --max-connections-per-client N\n"
         "                          open connections from one address or IPv6 /64\n"
         "                          (default " +
         std::to_string(limits.maxConnectionsPerClient) +
         "); behind a reverse proxy every client\n"
         "                          shares the proxy's address: raise it there\n"
         "  --allow-loopback-fetch  let proxy endpoints reach 127.0.0.1 (testing only)\n"
         "  --help                  show this text\n"
         "\n"
         "Limits against slow and idle clients:\n"
         "  - a request's whole head (request line and headers, at most " +
         kib(limits.maxHeadBytes) +
         ")\n"
         "    must arrive within " +
         seconds(limits.headTimeout) +
         " of the connection's first byte, else the\n"
         "    connection is closed (431 when the head is larger);\n"
         "  - a request body must arrive, and an answer be taken, at " +
         kib(limits.minProgressBytes) + " or more\n    per " + seconds(limits.progressInterval) +
         "; slower connections are closed;\n"
         "  - a kept-alive connection idle for " +
         seconds(limits.idleTimeout) +
         " is closed;\n"
         "  - a connection over either connection limit gets 503 and is closed;\n"
         "  - a malformed or negative Content-Length is answered 400, one over\n"
         "    --max-body 413, before any of the body is read;\n"
         "  - request bodies held at once total at most " +
         std::to_string(limits.maxBufferedBodyBytes / (1024 * 1024)) +
         " MiB (or one --max-body\n"
         "    when larger); a body beyond that is refused with 503.\n"
         "Only complete requests reach the " +
         std::to_string(limits.threads) + " threads that answer them.\n";
}

}  // namespace mirel::service
