/*
 * Creates owner-only folders and files whatever the umask. It calls mkdir or open with a private
 * mode, then an explicit chmod or fchmod, because the umask may have cleared bits. Entries that
 * already exist are left as they are.
 */
#include "core/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"

namespace mirel {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw Error(kIoError, std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

void createPrivateDirectories(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return;
  const std::filesystem::path parent = dir.parent_path();
  // The parent != dir test stops the recursion at a root, whose parent is itself.
  if (!parent.empty() && parent != dir) createPrivateDirectories(parent);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno == EEXIST && std::filesystem::is_directory(dir, ec)) return;  // made meanwhile
    fail("cannot create the folder", dir, errno);
  }
  // The umask may have taken owner bits away as well.
  if (::chmod(dir.c_str(), 0700) != 0) fail("cannot set the mode of", dir, errno);
}

void createPrivateFile(const std::filesystem::path& file) {
  // With O_EXCL, an existing file returns early and its mode is not touched. O_NOFOLLOW refuses a
  // symlink as the last component.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    fail("cannot create", file, errno);
  }
  const bool ok = ::fchmod(fd, 0600) == 0;
  // errno is saved before close, which may overwrite it.
  const int error = errno;
  ::close(fd);
  if (!ok) fail("cannot set the mode of", file, error);
}

}  // namespace mirel
