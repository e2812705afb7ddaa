// Tests' standalone server on 127.0.0.1 and a free port, and raw loopback
// sockets that talk to it byte by byte, from any address of 127.0.0.0/8 so
// that tests can play many clients.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/ascii.h"
#include "service/server.h"
#include "service/service.h"

namespace mirel::service::testing_support {

class RunningServer {
 public:
  // Listens on 127.0.0.1 and a free port whatever `serverOptions` says.
  RunningServer(ServiceOptions serviceOptions, ServerOptions serverOptions)
      : service_(std::move(serviceOptions)), server_(service_, quiet(std::move(serverOptions))) {
    port_ = server_.bind();
    thread_ = std::thread([this] { server_.run(); });
  }
  ~RunningServer() {
    server_.stop();
    thread_.join();
  }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  int port() const { return port_; }

 private:
  static ServerOptions quiet(ServerOptions options) {
    options.host = "127.0.0.1";
    options.port = 0;
    options.logSink = [](std::string_view) {};
    return options;
  }
  Service service_;
  Server server_;
  int port_ = 0;
  std::thread thread_;
};

// One answer as it came over the wire.
struct RawAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// A client socket to 127.0.0.1:port from `source`, closed when destroyed.
class LoopbackSocket {
 public:
  LoopbackSocket(int port, const std::string& source = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LoopbackSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool connected() const { return fd_ >= 0; }

  // False once the server has closed the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // The next answer (status line, headers and a Content-Length body), or
  // nothing when it is not complete within `timeout`.
  std::optional<RawAnswer> readAnswer(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    std::size_t headEnd = std::string::npos;
    while ((headEnd = received_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive(until)) return std::nullopt;
    }
    RawAnswer answer;
    answer.head = received_.substr(0, headEnd + 2);
    if (answer.head.size() < 12) return std::nullopt;
    answer.status = std::stoi(answer.head.substr(9, 3));
    std::size_t length = 0;
    if (std::size_t at = asciiLower(answer.head).find("\r\ncontent-length:");
        at != std::string::npos) {
      length = std::stoul(answer.head.substr(at + 17));
    }
    while (received_.size() < headEnd + 4 + length) {
      if (!receive(until)) return std::nullopt;
    }
    answer.body = received_.substr(headEnd + 4, length);
    received_.erase(0, headEnd + 4 + length);
    return answer;
  }

  // Whether the server ends the connection (end of stream or reset) within
  // `timeout`; anything it sends meanwhile is dropped.
  bool closedWithin(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd one{fd_, POLLIN, 0};
      int ready = ::poll(&one, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
      if (ready < 0) return false;
      if (ready == 0) return false;
      char buffer[4096];
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
  }

 private:
  bool receive(std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd one{fd_, POLLIN, 0};
    if (::poll(&one, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  std::string received_;
};

}  // namespace mirel::service::testing_support
