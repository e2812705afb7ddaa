// mirel-service: the companion service's handlers behind an HTTP server.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <iostream>
#include <thread>

#include "core/error.h"
#include "service/command_line.h"
#include "service/server.h"
#include "service/service.h"

namespace {

// Waits for SIGINT or SIGTERM (blocked in every thread, so only this wait
// sees them) and stops the server, which lets in-flight requests finish.
void watchSignals(mirel::service::Server& server, std::shared_future<void> finished) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  timespec poll{0, 200 * 1000 * 1000};
  while (finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (sigtimedwait(&signals, nullptr, &poll) > 0) {
      server.stop();
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mirel::service;
  CommandLine line;
  try {
    line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                            [](std::string_view name) -> std::optional<std::string> {
                              const char* value = std::getenv(std::string(name).c_str());
                              if (value == nullptr) return std::nullopt;
                              return std::string(value);
                            });
  } catch (const mirel::Error& error) {
    std::cerr << "mirel-service: " << error.what() << "\n\n" << usageText();
    return 2;
  }
  if (line.help) {
    std::cout << usageText();
    return 0;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    ServiceOptions options;
    options.databaseUrl = line.databaseUrl;
    options.maxBodyBytes = line.maxBodyBytes;
    options.allowLoopbackFetch = line.allowLoopbackFetch;
    options.translate =
        translateRelayFromEnvironment([](std::string_view name) -> std::optional<std::string> {
          const char* value = std::getenv(std::string(name).c_str());
          if (value == nullptr) return std::nullopt;
          return std::string(value);
        });
    Service service(options);

    ServerOptions serverOptions;
    serverOptions.host = line.host;
    serverOptions.port = line.port;
    serverOptions.maxBodyBytes = line.maxBodyBytes;
    serverOptions.maxConnections = line.maxConnections;
    serverOptions.maxConnectionsPerClient = line.maxConnectionsPerClient;
    Server server(service, serverOptions);
    int port = server.bind();
    bool v6 = line.host.find(':') != std::string::npos;
    std::cout << "mirel-service listening on http://" << (v6 ? "[" + line.host + "]" : line.host)
              << ":" << port << std::endl;

    std::promise<void> done;
    std::shared_future<void> finished = done.get_future().share();
    std::thread watcher(watchSignals, std::ref(server), finished);
    server.run();
    done.set_value();
    watcher.join();
  } catch (const mirel::Error& error) {
    std::cerr << "mirel-service: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
