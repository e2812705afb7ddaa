#include "service/server.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "core/error.h"
#include "service/responses.h"

namespace mirel::service {

struct Server::State {
  Service& service;
  ServerOptions options;
  Logger logger;
  httplib::Server http;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> runEntered{false};
  std::atomic<bool> runFinished{false};

  State(Service& s, ServerOptions o) : service(s), options(std::move(o)), logger(options.logSink) {}
};

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

HttpRequest toRequest(const httplib::Request& in) {
  HttpRequest out;
  out.method = in.method;
  out.target = in.target;
  out.body = in.body;
  out.remoteAddress = in.remote_addr;
  for (const auto& [name, value] : in.headers) {
    // The library files peer facts as pseudo-headers; they are not the client's.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    out.headers.emplace_back(name, value);
  }
  return out;
}

void toResponse(HttpResponse&& in, httplib::Response& out) {
  out.status = in.status;
  std::string contentType = "application/octet-stream";
  for (auto& [name, value] : in.headers) {
    // The library writes the framing headers itself.
    if (equalsIgnoreCase(name, "Content-Length") || equalsIgnoreCase(name, "Transfer-Encoding")) {
      continue;
    }
    if (equalsIgnoreCase(name, "Content-Type")) {
      contentType = value;
      if (in.stream) continue;  // set with the content provider below
    }
    out.headers.emplace(name, value);
  }
  if (in.stream) {
    auto stream = std::move(in.stream);
    out.set_chunked_content_provider(contentType, [stream](std::size_t, httplib::DataSink& sink) {
      std::string chunk;
      bool more = stream(chunk);
      if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
      if (!more) sink.done();
      return true;
    });
  } else {
    out.body = std::move(in.body);
  }
}

}  // namespace

Server::Server(Service& service, ServerOptions options)
    : state_(std::make_unique<State>(service, std::move(options))) {
  State& state = *state_;
  httplib::Server& http = state.http;
  std::size_t threads = std::max<std::size_t>(1, state.options.threads);
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_read_timeout(state.options.ioTimeout);
  http.set_write_timeout(state.options.ioTimeout);
  http.set_payload_max_length(state.options.maxBodyBytes);

  auto handler = [&state](const httplib::Request& req, httplib::Response& res) {
    toResponse(state.service.handle(toRequest(req)), res);
  };
  // HEAD reaches the GET handler; the library drops the body.
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Patch(".*", handler);
  http.Delete(".*", handler);
  http.Options(".*", handler);

  // Called for every answer of 400 or more; only those the library made up
  // itself (oversized or malformed requests) have no body yet.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [&state](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_)
          return httplib::Server::HandlerResponse::Unhandled;
        HttpResponse answer =
            res.status == 413
                ? payloadTooLarge(state.options.maxBodyBytes)
                : errorResponse(res.status, res.status == 400 ? kBadRequest : "http_error",
                                reasonPhrase(res.status));
        res.body = answer.body;
        res.set_header("Content-Type", "application/json");
        state.logger.request(req.method, state.service.loggedPath(req.target), res.status,
                             std::chrono::steady_clock::duration::zero());
        return httplib::Server::HandlerResponse::Handled;
      }));
}

Server::~Server() { stop(); }

int Server::bind() {
  const ServerOptions& options = state_->options;
  int port = options.port == 0
                 ? state_->http.bind_to_any_port(options.host)
                 : (state_->http.bind_to_port(options.host, options.port) ? options.port : -1);
  if (port <= 0) {
    throw mirel::Error("network",
                       "cannot listen on " + options.host + ":" + std::to_string(options.port));
  }
  return port;
}

void Server::run() {
  state_->runEntered = true;
  if (!state_->stopRequested) state_->http.listen_after_bind();
  state_->runFinished = true;
}

// The library ignores stop() until its accept loop runs, so a stop that
// races with run() waits for that loop to start (or for run() to give up).
void Server::stop() {
  state_->stopRequested = true;
  if (!state_->runEntered) return;  // run() will see stopRequested
  while (!state_->http.is_running() && !state_->runFinished) std::this_thread::yield();
  state_->http.stop();
}

}  // namespace mirel::service
