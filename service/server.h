// The standalone HTTP server of `mirel-service`: the same Service::handle
// that the desktop host calls in-process, behind a socket.
//
// One thread owns every socket: it accepts, reads request heads and bodies
// and writes answers without ever blocking, and hands only complete requests
// to a fixed pool of threads that run the service. A slow or idle client
// therefore costs a file descriptor and a little memory, never a thread, and
// each of those is bounded:
//  - the whole request head must arrive within `headTimeout` of the
//    connection's first byte (of its acceptance, for a new connection);
//  - a request body, and an answer being sent, must move by at least
//    `minProgressBytes` within every `progressInterval`;
//  - a connection waiting for its next request is closed after `idleTimeout`;
//  - one client address (an IPv6 client's /64) holds at most
//    `maxConnectionsPerClient` connections and the server `maxConnections`;
//    beyond that a new connection gets 503 and is closed at once;
//  - a Content-Length that is malformed (400) or over `maxBodyBytes` (413)
//    is answered as soon as the head is read, without reading the body;
//  - request bodies held at once (read, queued or being answered) stay under
//    `maxBufferedBodyBytes`; a body that would pass it is refused with 503.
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
  std::size_t maxHeadBytes = 32 * 1024;
  std::chrono::milliseconds headTimeout{10000};
  std::chrono::milliseconds idleTimeout{15000};
  std::chrono::milliseconds progressInterval{10000};
  std::size_t minProgressBytes = 4096;
  std::size_t maxConnections = 512;  // lowered to fit the descriptor limit
  std::size_t maxConnectionsPerClient = 16;
  std::size_t maxBufferedBodyBytes = 256 * 1024 * 1024;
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
