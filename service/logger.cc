#include "service/logger.h"

#include <iostream>
#include <mutex>
#include <regex>

namespace mirel::service {

namespace {

// Lines from every Logger share stderr, so they share its lock too.
std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string_view pathOnly(std::string_view target) {
  std::size_t end = target.find_first_of("?#");
  return end == std::string_view::npos ? target : target.substr(0, end);
}

}  // namespace

Logger::Logger(LogSink sink) : sink_(std::move(sink)) {}

void Logger::info(std::string_view text) const {
  std::string line = redactSecrets(text);
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink_) {
    sink_(line);
  } else {
    std::cerr << line << '\n';
  }
}

void Logger::request(std::string_view method, std::string_view target, int status,
                     std::chrono::steady_clock::duration duration) const {
  info(formatRequestLine(method, target, status, duration));
}

std::string formatRequestLine(std::string_view method, std::string_view target, int status,
                              std::chrono::steady_clock::duration duration) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  std::string line;
  line.append(method).append(" ").append(pathOnly(target));
  line.append(" ").append(std::to_string(status));
  line.append(" ").append(std::to_string(ms)).append("ms");
  return line;
}

std::string redactSecrets(std::string_view text) {
  static const std::regex kBearer(R"re((bearer\s+)[^\s,;"']+)re", std::regex::icase);
  static const std::regex kAuthorization(
      R"re((authorization"?\s*[=:]\s*"?[A-Za-z][A-Za-z0-9-]*\s+)[^\s,;"']+)re", std::regex::icase);
  // "=" and ":" also count percent-encoded: a URL inside a query parameter
  // carries its own keys.
  static const std::regex kNamed(
      R"re(([A-Za-z0-9_.-]*(?:key|token|password|passwd|secret|signature|credential|sig)"?\s*)re"
      R"re((?:[=:]|%3[AaDd])\s*"?)([^\s&;,"']+))re",
      std::regex::icase);
  static const std::regex kPathSegment(
      R"re((/[A-Za-z0-9_.-]*(?:key|token|password|passwd|secret)/)[^/\s?#&;,"']+)re",
      std::regex::icase);
  static const std::regex kUserInfo(R"re(([A-Za-z][A-Za-z0-9+.-]*://)[^/\s@?#]+@)re");
  std::string out = std::regex_replace(std::string(text), kUserInfo, "$1***@");
  out = std::regex_replace(out, kBearer, "$1***");
  out = std::regex_replace(out, kAuthorization, "$1***");
  out = std::regex_replace(out, kNamed, "$1***");
  out = std::regex_replace(out, kPathSegment, "$1***");
  return out;
}

}  // namespace mirel::service
