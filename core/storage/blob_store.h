// Large binary content (book files, covers, audio) kept content-addressed
// on disk beside the databases: "<root>/ab/abcdef…" for the SHA-256
// "abcdef…". A file is written to a temporary file in "<root>/tmp",
// fsynced, renamed into place and its folder fsynced, so a crash leaves
// either no file or the whole file, never a partial one under its name.
//
// Writing is two steps so that a database record and its file can be made
// to agree: `stage` writes and hashes the temporary file (slow, outside any
// transaction), `commit` renames it into place (fast, inside the
// transaction that records it). A staged blob that is never committed is
// removed when it goes out of scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/command_registry.h"

namespace mirel {

struct BlobRef {
  std::string hash;  // lower-case hex SHA-256 of the bytes
  std::uint64_t size = 0;
};

// A part of a blob; `length` absent means "to the end".
struct ByteRange {
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> length;
};

class StagedBlob {
 public:
  StagedBlob() = default;
  StagedBlob(std::filesystem::path temp, BlobRef ref)
      : temp_(std::move(temp)), ref_(std::move(ref)) {}
  StagedBlob(StagedBlob&& other) noexcept;
  StagedBlob& operator=(StagedBlob&& other) noexcept;
  ~StagedBlob();

  const BlobRef& ref() const { return ref_; }
  const std::filesystem::path& tempPath() const { return temp_; }
  void markCommitted() { temp_.clear(); }

 private:
  std::filesystem::path temp_;
  BlobRef ref_;
};

class BlobStore {
 public:
  explicit BlobStore(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }

  // Removes temporary files that a crashed writer left behind: those older
  // than `age` (younger ones may belong to a writer in another process).
  // Returns how many were removed; failures are ignored.
  std::size_t removeStaleTemporaries(std::chrono::seconds age = std::chrono::hours(1)) const;

  // Throw Error("io_error") when writing fails (disk full, permissions).
  StagedBlob stage(std::span<const std::uint8_t> bytes) const;
  // Copies and hashes in pieces; Error("not_found") for a missing source.
  // `onCopied`, when given, hears how many bytes have been copied so far.
  StagedBlob stageFile(const std::filesystem::path& source,
                       const std::function<void(std::uint64_t copied)>& onCopied = {}) const;

  // A new empty file among the temporaries, for work too large for memory
  // (a conversion's output); removed when the result goes out of scope and,
  // after a crash, with the other stale temporaries. Never committed.
  StagedBlob scratchFile() const;

  // Moves a staged blob into place; when the same content is there
  // already the staged copy is dropped.
  void commit(StagedBlob& staged) const;

  // The whole blob or a part of it. Error("not_found") for an unknown
  // hash, Error("invalid_argument") for a range starting past the end
  // (a range reaching past the end is cut there).
  Bytes read(std::string_view hash, const ByteRange& range = {}) const;

  std::optional<std::uint64_t> size(std::string_view hash) const;
  bool contains(std::string_view hash) const { return size(hash).has_value(); }
  void remove(std::string_view hash) const;

  // "<root>/ab/abcdef…"; Error("invalid_argument") unless `hash` is 64
  // lower-case hex characters, so no input ever names another path.
  std::filesystem::path pathOf(std::string_view hash) const;

 private:
  std::filesystem::path root_;
};

}  // namespace mirel
