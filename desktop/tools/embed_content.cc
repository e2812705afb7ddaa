// embed_content <dir> <out>: packs every file under <dir> into one content
// table image (see desktop/host/content_table.h) keyed by "/" + its path
// relative to <dir>. The image is written atomically, so an interrupted
// build never leaves a half-written file for the linker.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/host/content_table.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file after seeking to its end for the size; a file that cannot be opened or
// fully read throws, which main turns into exit status 1.
std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  // An empty file skips the read and yields an empty vector.
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return data;
}

void writeAtomically(const fs::path& out, const std::vector<std::uint8_t>& data) {
  // The temporary file sits beside the output, so the rename stays within one directory and
  // replaces the output in a single step: readers see either the old image or the new one.
  const fs::path tmp = out.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp.string());
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so the loop resumes at done until every byte is out;
  // a call interrupted by a signal is retried.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error("cannot write " + tmp.string());
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync puts the bytes on disk before the rename makes them visible under the final name.
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    throw std::runtime_error("cannot write " + tmp.string());
  fs::rename(tmp, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_content <dir> <out>\n";
    // Exit status 2 marks a usage error, and 1 marks any failure reported through an exception.
    return 2;
  }
  try {
    // canonical throws when the directory does not exist, so a wrong path ends in exit status 1.
    const fs::path root = fs::canonical(argv[1]);
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    files.reserve(paths.size());
    std::uint64_t rawTotal = 0;
    for (const fs::path& path : paths) {
      // The key is the path under root with '/' separators and a leading slash: root /r and file
      // /r/img/a.png give "/img/a.png".
      files.emplace_back("/" + path.lexically_relative(root).generic_string(), readFile(path));
      rawTotal += files.back().second.size();
    }
    // buildContentImage orders by key itself; the walk order does not matter.
    const std::vector<std::uint8_t> image = mirel::host::buildContentImage(files);
    writeAtomically(argv[2], image);
    std::cout << "embed_content: " << files.size() << " entries, " << rawTotal << " bytes -> "
              << image.size() << " bytes\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "embed_content: " << e.what() << "\n";
    return 1;
  }
}
