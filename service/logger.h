// The service's log: one line per request (method, path without its query
// string, status, duration), written to a sink (stderr by default). Query
// strings, headers and bodies are never logged: they may hold keys, tokens
// and passwords. Free text that may contain them goes through redactSecrets.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace mirel::service {

using LogSink = std::function<void(std::string_view line)>;

class Logger {
 public:
  // An empty sink writes to stderr. The sink is called under a lock, so lines
  // from concurrent requests never interleave.
  explicit Logger(LogSink sink = {});

  void info(std::string_view text) const;  // redacted before writing
  void request(std::string_view method, std::string_view target, int status,
               std::chrono::steady_clock::duration duration) const;

 private:
  LogSink sink_;
};

// "GET /api/health 200 3ms": the target loses its query string and fragment.
std::string formatRequestLine(std::string_view method, std::string_view target, int status,
                              std::chrono::steady_clock::duration duration);

// `text` with the values of key=…, token=…, password=…, secret=… (also as
// "name: value" and JSON members, any name ending in one of these words) and
// of "Bearer …" replaced by "***".
std::string redactSecrets(std::string_view text);

}  // namespace mirel::service
