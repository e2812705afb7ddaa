/*
 * Implements the content-addressed blob store over POSIX calls. Staging writes bytes into a
 * mkostemp file under "<root>/tmp" while hashing them in the same pass, fsyncs and closes it, and
 * returns a StagedBlob owning that path; the StagedBlob unlinks the file when destroyed unless
 * markCommitted has cleared the path. commit renames the file to "<root>/<two hex>/<hash>" and
 * fsyncs that folder, or drops it when a file of equal size is already there. Reads, sizes and
 * removals go through pathOf, which rejects anything that is not a content hash before any path is
 * built. Fd closes descriptors on every exit, including throws.
 */
#include "core/storage/blob_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/private_files.h"
#include "core/storage/hash.h"

namespace mirel {
namespace fs = std::filesystem;
namespace {

// 64 KiB: the piece size for staging from memory and the read buffer for staging from a file.
constexpr std::size_t kChunk = 1 << 16;

[[noreturn]] void ioFail(const std::string& what) {
  // errno is read when the message is built, so this must be called right after the failing call,
  // before anything else can change errno.
  throw Error(kIoError, what + ": " + std::strerror(errno));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // For closes whose result must be checked; setting -1 keeps the destructor from closing the
  // descriptor a second time.
  int closeNow() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  // write may take fewer bytes than asked, so the loop advances by what was written and retries
  // after EINTR.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ioFail("writing a stored file");
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void syncDir(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Fsyncing the folder makes a rename into it durable, not just the file's bytes.
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) ioFail("syncing " + dir.string());
}

fs::path makeDirs(const fs::path& dir) {
  createPrivateDirectories(dir);
  return dir;
}

// Writes through `fill`, which calls `sink(data, size)` for each piece.
template <class Fill>
StagedBlob stageWith(const fs::path& root, Fill&& fill) {
  const fs::path tmpDir = makeDirs(root / "tmp");
  std::string name = (tmpDir / "put-XXXXXX").string();
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) ioFail("creating a temporary file");
  // Holding the path with an empty ref means any throw from fill, fsync or close unlinks the
  // temporary file through this object's destructor.
  StagedBlob staged(name, {});  // removes the file again on any failure below
  Sha256 sha;
  std::uint64_t size = 0;
  fill([&](const std::uint8_t* data, std::size_t length) {
    sha.update(data, length);
    writeAll(fd.get(), data, length);
    size += length;
  });
  if (::fsync(fd.get()) != 0) ioFail("syncing a stored file");
  if (fd.closeNow() != 0) ioFail("closing a stored file");
  // Hash and size come from the same pieces that were written, so the ref always describes the
  // file's bytes.
  StagedBlob done(name, BlobRef{sha.finishHex(), size});
  staged.markCommitted();  // ownership of the temporary file moved to `done`
  return done;
}

}  // namespace

StagedBlob::StagedBlob(StagedBlob&& other) noexcept
    : temp_(std::move(other.temp_)), ref_(std::move(other.ref_)) {
  // Clearing the source's path keeps the moved-from object from unlinking the file the new one now
  // owns.
  other.temp_.clear();
}

StagedBlob& StagedBlob::operator=(StagedBlob&& other) noexcept {
  if (this != &other) {
    // The file this object held is unlinked before it takes the other's, so it is not left behind.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_ = std::move(other.temp_);
    ref_ = std::move(other.ref_);
    other.temp_.clear();
  }
  return *this;
}

StagedBlob::~StagedBlob() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::size_t BlobStore::removeStaleTemporaries(std::chrono::seconds age) const {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  std::size_t removed = 0;
  // The error_code overloads mean a missing tmp folder or a failed step ends the loop without
  // throwing; a missing folder yields 0.
  for (fs::directory_iterator it(root_ / "tmp", ec), end; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    // rfind at position 0 is a prefix test, matching the "put-" names staging and scratchFile
    // create.
    if (entry.path().filename().string().rfind("put-", 0) != 0) continue;
    std::error_code timeError;
    const auto written = fs::last_write_time(entry.path(), timeError);
    // Files whose time cannot be read, or younger than `age`, are kept.
    if (timeError || now - written < age) continue;
    std::error_code removeError;
    if (fs::remove(entry.path(), removeError)) ++removed;
  }
  return removed;
}

fs::path BlobStore::pathOf(std::string_view hash) const {
  if (!isContentHash(hash)) throw Error(kInvalidArgument, "not a content hash");
  // For a hash "ab12…" the file is "<root>/ab/ab12…"; two hex characters spread files over at most
  // 256 folders.
  return root_ / std::string(hash.substr(0, 2)) / std::string(hash);
}

StagedBlob BlobStore::scratchFile() const {
  const fs::path tmpDir = makeDirs(root_ / "tmp");
  std::string name = (tmpDir / "put-XXXXXX").string();
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) ioFail("creating a temporary file");
  // The descriptor is closed when this returns; the caller works on the file by its path.
  return StagedBlob(name, {});
}

StagedBlob BlobStore::stage(std::span<const std::uint8_t> bytes) const {
  return stageWith(root_, [&](auto&& sink) {
    // A 200000-byte input goes out as three 65536-byte pieces and a last piece of 3392 bytes.
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      sink(bytes.data() + at, std::min(kChunk, bytes.size() - at));
    }
  });
}

StagedBlob BlobStore::stageFile(const fs::path& source,
                                const std::function<void(std::uint64_t)>& onCopied) const {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  // Any failure to open is reported as not_found, whatever errno said.
  if (in.get() < 0) throw Error(kNotFound, "cannot open " + source.string());
  return stageWith(root_, [&](auto&& sink) {
    std::array<std::uint8_t, kChunk> buffer;
    std::uint64_t copied = 0;
    for (;;) {
      ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ioFail("reading " + source.string());
      }
      if (n == 0) break;
      sink(buffer.data(), static_cast<std::size_t>(n));
      copied += static_cast<std::uint64_t>(n);
      // Reports the running total after each piece, so values only rise and the last equals the
      // file's size.
      if (onCopied) onCopied(copied);
    }
  });
}

void BlobStore::commit(StagedBlob& staged) const {
  // A committed or moved-from blob has an empty path, so committing it again does nothing.
  if (staged.tempPath().empty()) return;
  const fs::path target = pathOf(staged.ref().hash);
  const fs::path dir = makeDirs(target.parent_path());
  auto existing = size(staged.ref().hash);
  // A file at the hash's path with the same size is taken as the same content and the staged copy
  // is dropped; a file of another size is replaced by the rename.
  if (existing && *existing == staged.ref().size) {
    ::unlink(staged.tempPath().c_str());
    staged.markCommitted();
    return;
  }
  if (::rename(staged.tempPath().c_str(), target.c_str()) != 0) ioFail("storing a file");
  // Marked before the folder sync, so a throw from syncDir does not try to unlink the old name,
  // which no longer exists after the rename.
  staged.markCommitted();
  syncDir(dir);
}

std::optional<std::uint64_t> BlobStore::size(std::string_view hash) const {
  struct stat info {};
  // Anything that is not a regular file counts as absent.
  if (::stat(pathOf(hash).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

Bytes BlobStore::read(std::string_view hash, const ByteRange& range) const {
  Fd fd(::open(pathOf(hash).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw Error(kNotFound, "no stored file " + std::string(hash));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) ioFail("reading a stored file");
  const auto total = static_cast<std::uint64_t>(info.st_size);
  // An offset equal to the size is allowed and gives an empty result.
  if (range.offset > total) throw Error(kInvalidArgument, "range starts past the end of the file");
  std::uint64_t length = total - range.offset;
  // For a 1000-byte blob, offset 990 with length 100 gives 10 bytes.
  if (range.length && *range.length < length) length = *range.length;
  Bytes out(static_cast<std::size_t>(length));
  std::uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd.get(), out.data() + done, static_cast<std::size_t>(length - done),
                        static_cast<off_t>(range.offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ioFail("reading a stored file");
    }
    if (n == 0) break;  // truncated underneath us
    done += static_cast<std::uint64_t>(n);
  }
  // If the file shrank during reading, the result is cut to what was actually read.
  out.resize(static_cast<std::size_t>(done));
  return out;
}

void BlobStore::remove(std::string_view hash) const {
  const fs::path target = pathOf(hash);
  // A file that is already gone is not an error, so removing twice is harmless.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) ioFail("removing a stored file");
}

}  // namespace mirel
