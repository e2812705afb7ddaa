// Random access to the bytes of a stored dictionary file, so that readers
// fetch only the parts a look-up needs instead of loading whole files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/command_registry.h"

namespace mirel::dict {

struct ByteSource {
  std::uint64_t size = 0;
  // Reads [offset, offset + length), cut at the end of the file.
  std::function<Bytes(std::uint64_t offset, std::uint64_t length)> read;
};

// A source over bytes held in memory (shared, so copies stay cheap).
ByteSource memorySource(Bytes bytes);

// A source over a file kept open for as long as a copy of the source lives
// (a look-up reads a few pieces; opening the file for each costs more than
// reading them). Throws kNotFound when the file cannot be opened.
ByteSource openFileSource(const std::filesystem::path& path);

}  // namespace mirel::dict
