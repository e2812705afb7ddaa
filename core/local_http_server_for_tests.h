// Tests' stand-in for a remote server: a real HTTP server on 127.0.0.1 and a
// free port, with the routes the test gives it, listening until destroyed.
//
// Given its routes, it listens at once. Constructed without them, it has its
// port (so routes may name their own URL) and listens from start(); a test
// that never starts it still has its socket closed.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace mirel::testing {

class LocalHttpServer {
 public:
  LocalHttpServer() { port_ = server_.bind_to_any_port("127.0.0.1"); }
  explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes)
      : LocalHttpServer() {
    routes(server_);
    start();
  }
  ~LocalHttpServer() {
    if (!thread_.joinable()) start();  // stop() closes the socket only of a running server
    server_.stop();
    thread_.join();
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Returns once the accept loop runs: a stop() that came before it would be lost.
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }

  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT", and that followed by `path`.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace mirel::testing
