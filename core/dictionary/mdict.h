// MDict dictionaries (".mdx" entries, ".mdd" resources), versions 1.2 and
// 2.x: the header, the key index (decompressed completely when opened,
// de-obfuscated first when it is encrypted), and record blocks read on
// demand with a small cache. Record-level (purchaser-key) encryption is
// refused.
//
// Every size the file declares is checked before anything is allocated:
// one decompressed block at most kMdictMaxBlock bytes, the whole key index
// at most kMdictMaxKeyIndex, one record at most kMdictMaxRecord.
//
// Errors: MDictError with the codes "header", "version", "encrypted-record",
// "truncated" and "compression" (see the messages in mdict.cc).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_registry.h"
#include "core/error.h"

namespace mirel::dict {

class MDictError : public Error {
 public:
  MDictError(std::string code, const std::string& message) : Error(std::move(code), message) {}
};

inline constexpr std::size_t kMdictMaxBlock = 64u << 20;
inline constexpr std::size_t kMdictMaxKeyIndex = 256u << 20;
inline constexpr std::size_t kMdictMaxRecord = 64u << 20;
inline constexpr std::size_t kMdictRecordCacheBlocks = 8;

// The header's attributes, character references decoded.
std::map<std::string, std::string> parseMDictHeaderText(std::string_view text);

// The dictionary's title (trimmed; none when empty) from the header alone.
// Throws for an unsupported version or record-level encryption; none for a
// file too short to hold a header.
std::optional<std::string> probeMDict(std::span<const std::uint8_t> mdx);

struct MDictMatch {
  std::string word;
  std::string text;  // HTML, styles expanded
};

class MDict {
 public:
  virtual ~MDict() = default;
  virtual const std::string& title() const = 0;
  virtual const std::string& description() const = 0;
  virtual const std::string& styleSheet() const = 0;
  virtual std::size_t entryCount() const = 0;
  // Redirects ("@@@LINK=") are followed at most 5 levels deep.
  virtual std::vector<MDictMatch> lookup(std::string_view word) const = 0;
  // Resource bytes from the ".mdd"; none without one or for an unknown path.
  virtual std::optional<Bytes> readResource(std::string_view path) const = 0;
};

// Safe to use from several threads at once.
std::unique_ptr<MDict> openMDict(Bytes mdx, std::optional<Bytes> mdd = std::nullopt);

// Cross-reference links ("entry://", "bword://") become href="#" with
// data-entry = the decoded target; images with resource paths are embedded
// as data URLs (at most 24 per entry, 1,000,000 bytes each, 4,000,000
// together), external ones removed.
inline constexpr int kMdxMaxImages = 24;
inline constexpr std::size_t kMdxMaxImageBytes = 1000000;
inline constexpr std::size_t kMdxMaxImageTotal = 4000000;
std::string inlineMdxResources(
    std::string_view html,
    const std::function<std::optional<Bytes>(const std::string& path)>& readResource);

}  // namespace mirel::dict
