/*
 * Builds ByteSource values whose read function returns a byte range clipped at the source's size.
 * One source reads from a shared in-memory buffer. The other reads from a file that is opened once
 * and then read with positioned reads. Each read closure captures a shared_ptr to its buffer or to
 * its open descriptor. Copies of a source therefore share that buffer or descriptor, and the
 * descriptor is closed only when the last copy is destroyed.
 */
#include "core/dictionary/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/error.h"

namespace mirel::dict {

ByteSource memorySource(Bytes bytes) {
  // The closure captures this pointer, so the bytes stay alive for as long as any copy of the
  // source does.
  auto data = std::make_shared<const Bytes>(std::move(bytes));
  return {data->size(), [data](std::uint64_t offset, std::uint64_t length) {
            if (offset >= data->size()) return Bytes();
            // Clips the range at the end: with size 10, offset 8 and length 100, end is 8 +
            // min(100, 2) = 10.
            auto end = offset + std::min<std::uint64_t>(length, data->size() - offset);
            return Bytes(data->begin() + static_cast<std::ptrdiff_t>(offset),
                         data->begin() + static_cast<std::ptrdiff_t>(end));
          }};
}

namespace {

// Owns the descriptor; it is closed when the last shared_ptr to this object goes, not when
// openFileSource returns.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

ByteSource openFileSource(const std::filesystem::path& path) {
  auto file = std::make_shared<OpenFile>();
  file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A directory can be opened read-only, so S_ISREG is what refuses it; open, fstat and type
  // failures all report kNotFound.
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw Error(kNotFound, "a dictionary file is missing");
  }
  // The size is taken once here, so every later read is clipped to the file's length at open time.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return {size, [file, size](std::uint64_t offset, std::uint64_t length) {
            if (offset >= size) return Bytes();
            Bytes out(std::min<std::uint64_t>(length, size - offset));
            std::size_t done = 0;
            while (done < out.size()) {
              // pread may return fewer bytes than asked, hence the loop; it also leaves the
              // descriptor's offset alone, so copies sharing the descriptor do not disturb each
              // other.
              const ssize_t got = ::pread(file->fd, out.data() + done, out.size() - done,
                                          static_cast<off_t>(offset + done));
              // Interrupted by a signal: the same remaining range is asked for again.
              if (got < 0 && errno == EINTR) continue;
              if (got < 0) throw Error(kInternal, "a dictionary file could not be read");
              if (got == 0) break;  // cut short: the caller sees fewer bytes
              done += static_cast<std::size_t>(got);
            }
            out.resize(done);
            return out;
          }};
}

}  // namespace mirel::dict
