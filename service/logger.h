// The service's log: one line per request (method, the pattern of the route
// that answered it, status, duration), written to a sink (stderr by
// default). Raw paths, query strings, headers and bodies are never logged:
// they may hold keys, tokens and passwords. Every line, free text included,
// goes through redactSecrets as well.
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

// `text` with these replaced by "***": the values of key=…, token=…,
// password=…, secret=…, signature=…, credential=…, sig=… (also as
// "name: value", percent-encoded "name%3Dvalue" and JSON members, any name
// ending in one of these words); the segment after a path segment named
// …key, …token, …password or …secret ("/apikey/<value>"); the credentials
// of an Authorization value ("Bearer …", "Basic …"); and the user
// information of a URL ("https://user:pass@host").
std::string redactSecrets(std::string_view text);

}  // namespace mirel::service
