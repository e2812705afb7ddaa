// Imports a page started under an id of its own ("importId"): the last
// progress report of each, for the page to ask after it hears the progress
// event, and a flag that asks the import to stop. Shared by the book and
// dictionary imports. Thread-safe: imports report from command threads while
// other commands ask.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace mirel {

class ImportProgressBoard {
 public:
  // `onVisibleChange` runs (outside the board's lock) when a report changes
  // the phase or the whole percent; it raises the page's progress event.
  explicit ImportProgressBoard(std::function<void()> onVisibleChange)
      : onVisibleChange_(std::move(onVisibleChange)) {}

  // Makes `id` known before its first report, so that it can be cancelled
  // from the start; Error(kInvalidArgument) when it is running already.
  void start(const std::string& id);
  // Records {importId, phase, done, total} for `id` (known from now on).
  void report(const std::string& id, const std::string& phase, std::uint64_t done,
              std::uint64_t total);
  // Forgets `id`; later questions about it answer null and false.
  void finish(const std::string& id);

  // The last report of `id`, or null when it is unknown or has not reported.
  nlohmann::json progress(const std::string& id) const;
  // Asks `id` to stop; false when it is not running.
  bool cancel(const std::string& id);
  bool cancelled(const std::string& id) const;

 private:
  struct Entry {
    nlohmann::json progress;  // null until the first report
    std::uint64_t percent = 0;
    bool cancelled = false;
  };

  std::function<void()> onVisibleChange_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> imports_;
};

}  // namespace mirel
