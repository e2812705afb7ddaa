// Fixtures of the import tests: files under testdata/import.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/command_registry.h"

namespace mirel::importer::testing {

inline std::filesystem::path fixturePath(const std::string& name) {
  return std::filesystem::path(MIREL_SOURCE_DIR) / "testdata" / "import" / name;
}

// Reads the whole fixture as bytes; a file that cannot be opened gives empty bytes rather than an
// exception.
inline Bytes fixture(const std::string& name) {
  std::ifstream in(fixturePath(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each character becomes one byte, so an escape such as \x01 in a literal arrives as a single raw
// byte.
inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace mirel::importer::testing
