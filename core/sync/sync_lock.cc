/*
 * Serializes integration syncs at two levels. A ticket queue orders threads within one process,
 * and a flock on the shared lock file orders processes using the same data folder. run takes a
 * ticket, waits its turn, then holds the file lock while the task runs.
 */
#include "core/sync/sync_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/private_files.h"

namespace mirel::sync {
namespace {

// The file lock of one run; released (with the descriptor) on every path out.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file) {
    try {
      createPrivateDirectories(file.parent_path());
    } catch (const Error&) {
      // Reported below: the lock file cannot be opened without its folder.
    }
    // O_CLOEXEC keeps the locked descriptor out of programs this process starts with exec.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      throw Error(kNotAvailable, "Cannot open the integration sync lock " + file.string() + ": " +
                                     std::strerror(errno));
    }
    // A wait interrupted by a signal is retried, and any other error closes the descriptor before
    // throwing.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd_);
      throw Error(kNotAvailable,
                  "Cannot take the integration sync lock: " + std::string(std::strerror(error)));
    }
  }
  ~FileLock() { ::close(fd_); }  // closing releases the flock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::filesystem::path syncLockFile(const std::filesystem::path& dataDir) {
  return dataDir / "mirel-integration-sync.lock";
}

std::size_t SyncLock::pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(nextTicket_ - serving_);
}

void SyncLock::run(const std::function<void()>& task) {
  std::uint64_t ticket = 0;
  {
    std::unique_lock lock(mutex_);
    ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
  }
  // Done advances serving_ even when FileLock or the task throws, so the next ticket still runs.
  struct Done {
    SyncLock* self;
    ~Done() {
      std::lock_guard lock(self->mutex_);
      ++self->serving_;
      self->turn_.notify_all();
    }
  } done{this};
  // The file lock is taken only after the in-process turn, so at most one thread per process waits
  // on flock.
  FileLock file(syncLockFile(dataDir_));
  task();
}

}  // namespace mirel::sync
