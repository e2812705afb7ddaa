/*
 * Keeps one entry per import id behind a single mutex. start registers an id, report stores its
 * latest progress JSON and whole percent, cancel sets a flag that cancelled reads back, and finish
 * drops the entry.
 */
#include "core/import_progress_board.h"

#include "core/error.h"

namespace mirel {

void ImportProgressBoard::start(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (!imports_.try_emplace(id).second) {
    throw Error(kInvalidArgument, "importId is already running");
  }
}

void ImportProgressBoard::report(const std::string& id, const std::string& phase,
                                 std::uint64_t done, std::uint64_t total) {
  bool visible;
  {
    std::lock_guard lock(mutex_);
    // operator[] creates the entry when start was never called or finish already ran, so a late
    // report makes the id known again.
    Entry& entry = imports_[id];
    // Only whole percent steps and phase changes are worth a message.
    const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
    visible =
        entry.progress.is_null() || entry.progress["phase"] != phase || entry.percent != percent;
    entry.percent = percent;
    entry.progress = {{"importId", id}, {"phase", phase}, {"done", done}, {"total", total}};
  }
  // The callback runs after the lock is released, so it may call progress or cancelled without
  // blocking on the same mutex.
  if (visible && onVisibleChange_) onVisibleChange_();
}

void ImportProgressBoard::finish(const std::string& id) {
  std::lock_guard lock(mutex_);
  imports_.erase(id);
}

nlohmann::json ImportProgressBoard::progress(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = imports_.find(id);
  return it == imports_.end() ? nlohmann::json(nullptr) : it->second.progress;
}

bool ImportProgressBoard::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = imports_.find(id);
  if (it == imports_.end()) return false;
  it->second.cancelled = true;
  return true;
}

bool ImportProgressBoard::cancelled(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = imports_.find(id);
  return it != imports_.end() && it->second.cancelled;
}

}  // namespace mirel
