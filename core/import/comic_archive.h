// Comic archives that the reader cannot open directly (CBR, CB7) become a
// CBZ: every page stored, dated 1980-01-01, in natural page order, so the
// same archive always gives the same bytes and so the same content hash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/command_registry.h"
#include "core/error.h"

namespace mirel::importer {

inline constexpr const char* kComicEncrypted = "comic_encrypted";
inline constexpr const char* kComicFailed = "comic_failed";
inline constexpr const char* kCbzType = "application/vnd.comicbook+zip";

// The archive, or a page in it, is password-protected.
class EncryptedComicError : public Error {
 public:
  EncryptedComicError() : Error(kComicEncrypted, "The comic archive is password-protected") {}
};

struct ComicLimits {
  std::size_t maxEntries = 20000;              // every header read counts
  std::uint64_t maxEntrySize = 256ull << 20;   // one page
  std::uint64_t maxTotalSize = 1024ull << 20;  // all kept pages
  std::uint64_t maxImagePixels = 1ull << 28;   // width × height of one page
};

// A file produced by a conversion: its name, media type and bytes.
struct ConvertedFile {
  std::string name;
  std::string type;
  Bytes bytes;
};

// Keeps regular files ending in jpg, jpeg, png, webp, avif, gif, bmp, svg or
// jxl (any case) and ComicInfo.xml at any depth; drops empty entries and
// paths that could leave a folder. Raises EncryptedComicError for encrypted
// archives or pages, Error(kComicFailed) for everything else (no images,
// unreadable archive, a limit exceeded, a page of absurd size).
ConvertedFile comicArchiveToCbz(std::span<const std::uint8_t> archive, std::string_view name,
                                const ComicLimits& limits = {});

// The same conversion, and the same bytes, for an archive too large to hold:
// `source` is read from disk, each kept entry is copied to `spool` as it is
// decompressed and from there into the CBZ written to `output`, so memory
// stays small whatever the archive's size. Both files are overwritten, and
// left for the caller to remove. Returns the name and type (no bytes).
// Also Error(kIoError) when a file cannot be written. `onRead` hears how many
// bytes of `source` have been read so far; what it throws ends the
// conversion.
ConvertedFile comicArchiveFileToCbz(const std::filesystem::path& source, std::string_view name,
                                    const std::filesystem::path& output,
                                    const std::filesystem::path& spool,
                                    const ComicLimits& limits = {},
                                    const std::function<void(std::uint64_t read)>& onRead = {});

// Numeric-aware comparison ignoring case and accents ("page2" < "Page10").
bool naturalPathLess(std::string_view a, std::string_view b);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Dimensions from a PNG, JPEG, GIF, BMP or WebP header; nothing for other
// formats or a header too short to tell.
std::optional<ImageSize> imageSize(std::span<const std::uint8_t> bytes);

}  // namespace mirel::importer
