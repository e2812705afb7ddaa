// Importing a dictionary from the files the user selected at once: StarDict
// (".ifo", ".idx", ".dict.dz", optional ".syn") or MDict (".mdx", optional
// ".mdd"). The files are stored unchanged (but for StarDict data with long
// DictZip chunks, stored again in short ones with the same content) and
// parsed only when the dictionary is first asked a question; MDict headers
// are probed so that unsupported files are refused now.
//
// Errors: DictionaryImportError "incomplete" (a required file is missing),
// or the MDict error of the probe (see mdict.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dictionary/dictionary_store.h"
#include "core/error.h"

namespace mirel::dict {

class DictionaryImportError : public Error {
 public:
  explicit DictionaryImportError(std::string code, const std::string& message)
      : Error(std::move(code), message) {}
};

struct UploadFile {
  std::string name;
  std::span<const std::uint8_t> bytes;
};

// Indexes into the selected files.
struct StarDictUpload {
  std::size_t ifo = 0, idx = 0, dict = 0;
  std::optional<std::size_t> syn;
  std::string name;
};

struct MDictUpload {
  std::size_t mdx = 0;
  std::optional<std::size_t> mdd;
  std::string name;
};

// True when any file name ends in ".mdx" (ignoring case).
bool isMDictUpload(const std::vector<UploadFile>& files);

StarDictUpload parseStarDictUpload(const std::vector<UploadFile>& files);
MDictUpload parseMDictUpload(const std::vector<UploadFile>& files);

// How far an import has come: "copying" (bytes of the chosen files stored)
// and then, for StarDict, "compressing" (uncompressed bytes of the data
// rewritten in short chunks; only for DictZip data with long chunks or plain
// data over 8 MiB) and "indexing" (bytes of the ".idx" put into the key
// index that look-ups search).
struct ImportProgress {
  std::string phase;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
// May throw to abandon the import.
using ImportProgressFn = std::function<void(const ImportProgress&)>;

// Stores a new catalogue record (random UUID, enabled, ordered last) with its
// files and returns it. The files are stored as selected, except StarDict
// data that "compressing" rewrites: its uncompressed bytes stay the same but
// its stored form (and so its content hash) differs from the selected file. A StarDict dictionary's
// key index is built now (a damaged index is left to fail its look-ups later). An import that fails
// or is abandoned leaves no file, key index or record behind.
nlohmann::json importDictionary(DictionaryStore& store, const std::vector<UploadFile>& files,
                                const ImportProgressFn& progress = {});

// The same from files on disk (a path chosen in a native dialog), copied
// into the store in pieces rather than held in memory. Error("not_found")
// for a path that is not a readable file.
nlohmann::json importDictionaryFiles(DictionaryStore& store,
                                     const std::vector<std::filesystem::path>& paths,
                                     const ImportProgressFn& progress = {});

// A random (version 4) UUID.
std::string randomUuid();

}  // namespace mirel::dict
