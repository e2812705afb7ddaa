// Helpers for the books tests: reading files of testdata/.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/command_registry.h"

namespace mirel::books::testing {

inline std::filesystem::path testdata(const std::string& relative) {
  return std::filesystem::path(MIREL_SOURCE_DIR) / "testdata" / relative;
}

inline Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::filesystem::path& path) {
  Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace mirel::books::testing
