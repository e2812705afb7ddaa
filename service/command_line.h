// The command line of `mirel-service`. Flags win over the environment
// (MIREL_SERVICE_LISTEN, MIREL_SERVICE_DATABASE), which wins over defaults.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/server.h"

namespace mirel::service {

struct CommandLine {
  std::string host = "127.0.0.1";
  int port = 8787;
  std::string databaseUrl = "./mirel-service.db";
  std::size_t maxBodyBytes = 32 * 1024 * 1024;
  std::size_t maxConnections = ServerOptions{}.maxConnections;
  std::size_t maxConnectionsPerClient = ServerOptions{}.maxConnectionsPerClient;
  bool allowLoopbackFetch = false;
  bool help = false;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// `args` excludes the program name. Raises mirel::Error("invalid_argument")
// with a one-line explanation for unknown flags, missing or bad values.
CommandLine parseCommandLine(const std::vector<std::string>& args,
                             const EnvironmentLookup& environment);

// "HOST:PORT", with IPv6 hosts in brackets ("[::1]:8787"); port 0..65535.
// Raises mirel::Error("invalid_argument") otherwise.
void parseListenAddress(std::string_view text, std::string& host, int& port);

std::string usageText();

}  // namespace mirel::service
