/*
 * Tests parseCommandLine against an injected environment rather than the process's own. It checks
 * the defaults when nothing is set, the environment's values, and their override by flags given in
 * both the inline and the separate form. A table of argument lists must each be refused with
 * mirel::Error, and so must a bad listen address coming from the environment.
 */
#include "service/command_line.h"

#include <gtest/gtest.h>

#include <map>

#include "core/error.h"

namespace mirel::service {
namespace {

// Captures the map by value, so the returned lookup stays valid after the temporary argument is
// gone; a name not in the map yields nothing, as an unset variable would.
EnvironmentLookup env(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(CommandLine, Defaults) {
  CommandLine line = parseCommandLine({}, env({}));
  EXPECT_EQ(line.host, "127.0.0.1");
  EXPECT_EQ(line.port, 8787);
  EXPECT_EQ(line.databaseUrl, "./mirel-service.db");
  EXPECT_EQ(line.maxConnections, ServerOptions{}.maxConnections);
  EXPECT_EQ(line.maxConnectionsPerClient, ServerOptions{}.maxConnectionsPerClient);
  EXPECT_FALSE(line.allowLoopbackFetch);
  EXPECT_FALSE(line.help);
}

// The same environment is used twice: alone it supplies host, port and database, and alongside
// flags each flag's value wins.
TEST(CommandLine, FlagsBeatEnvironment) {
  auto environment =
      env({{"MIREL_SERVICE_LISTEN", "0.0.0.0:9000"}, {"MIREL_SERVICE_DATABASE", "/var/a.db"}});
  CommandLine fromEnv = parseCommandLine({}, environment);
  EXPECT_EQ(fromEnv.host, "0.0.0.0");
  EXPECT_EQ(fromEnv.port, 9000);
  EXPECT_EQ(fromEnv.databaseUrl, "/var/a.db");
  CommandLine line = parseCommandLine(
      {"--listen", "[::1]:0", "--database=sqlite:b.db", "--max-body", "1024",
       "--allow-loopback-fetch", "--max-connections=64", "--max-connections-per-client", "200"},
      environment);
  EXPECT_EQ(line.host, "::1");
  EXPECT_EQ(line.port, 0);
  EXPECT_EQ(line.databaseUrl, "sqlite:b.db");
  EXPECT_EQ(line.maxBodyBytes, 1024u);
  EXPECT_TRUE(line.allowLoopbackFetch);
  EXPECT_EQ(line.maxConnections, 64u);
  EXPECT_EQ(line.maxConnectionsPerClient, 200u);
  EXPECT_TRUE(parseCommandLine({"--help"}, environment).help);
}

// Each parameter is a whole argument list. The lists cover unknown flags, missing values, ports
// out of range or not numeric, an empty host, an unbracketed IPv6 address, zero, negative or
// suffixed numbers, an empty database, an inline value on a switch and a positional argument.
class BadCommandLine : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadCommandLine, IsRefused) {
  EXPECT_THROW(parseCommandLine(GetParam(), env({})), mirel::Error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--listen"},
                    std::vector<std::string>{"--listen", "8787"},
                    std::vector<std::string>{"--listen", "127.0.0.1:70000"},
                    std::vector<std::string>{"--listen", "127.0.0.1:x"},
                    std::vector<std::string>{"--listen", ":8787"},
                    std::vector<std::string>{"--listen", "::1:8787"},
                    std::vector<std::string>{"--max-body", "0"},
                    std::vector<std::string>{"--max-body", "-5"},
                    std::vector<std::string>{"--max-body", "12k"},
                    std::vector<std::string>{"--database", ""},
                    std::vector<std::string>{"--max-connections", "0"},
                    std::vector<std::string>{"--max-connections", "-1"},
                    std::vector<std::string>{"--max-connections-per-client"},
                    std::vector<std::string>{"--max-connections-per-client", "0"},
                    std::vector<std::string>{"--allow-loopback-fetch=yes"},
                    std::vector<std::string>{"positional"}));

// Environment values go through the same listen parser, so a malformed one is refused just as the
// flag would be.
TEST(CommandLine, BadEnvironmentListenIsRefused) {
  EXPECT_THROW(parseCommandLine({}, env({{"MIREL_SERVICE_LISTEN", "nonsense"}})), mirel::Error);
}

}  // namespace
}  // namespace mirel::service
