// The standalone HTTP server of `mirel-service`: the same Service::handle
// that the desktop host calls in-process, behind a socket. Read and write
// time-outs bound each request; bodies over the limit are refused with 413
// before they are read in full; a fixed pool of threads answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "service/logger.h"
#include "service/service.h"

namespace mirel::service {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8787;  // 0 picks a free port
  std::size_t maxBodyBytes = 32 * 1024 * 1024;
  std::chrono::milliseconds ioTimeout{30000};  // read and write, each
  std::size_t threads = 8;
  LogSink logSink;  // for requests refused before they reach the service
};

class Server {
 public:
  // `service` must outlive the server.
  Server(Service& service, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; returns the port (the chosen one for port 0). Raises
  // mirel::Error("network") when the address cannot be bound.
  int bind();
  // Accepts requests until stop(); returns once in-flight requests finished.
  void run();
  // Stops accepting; callable from any thread, also before run().
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mirel::service
