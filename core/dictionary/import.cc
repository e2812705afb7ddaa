#include "core/dictionary/import.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "core/base/ascii.h"
#include "core/dictionary/dictzip.h"
#include "core/dictionary/mdict.h"
#include "core/dictionary/stardict.h"

namespace mirel::dict {
namespace {

using nlohmann::json;

// An information file is a few lines; a bigger one is read only this far.
constexpr std::size_t kMaxIfoBytes = 1 << 20;

std::string stripExtension(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

[[noreturn]] void incomplete() {
  throw DictionaryImportError("incomplete", "a required dictionary file is missing");
}

// The value of the first line whose part before the first "=" is exactly "bookname".
std::optional<std::string> ifoBookname(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq != std::string_view::npos && line.substr(0, eq) == "bookname") {
      return std::string(trimAscii(line.substr(eq + 1)));
    }
  }
  return std::nullopt;
}

}  // namespace

bool isMDictUpload(const std::vector<UploadFile>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const UploadFile& f) { return asciiLower(f.name).ends_with(".mdx"); });
}

StarDictUpload parseStarDictUpload(const std::vector<UploadFile>& files) {
  std::optional<std::size_t> ifo, idx, dict, syn;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = asciiLower(files[i].name);
    if (name.ends_with(".ifo")) {
      if (!ifo) ifo = i;
    } else if (name.ends_with(".dict.dz")) {
      if (!dict) dict = i;
    } else if (name.ends_with(".syn")) {
      if (!syn) syn = i;
    } else if (name.ends_with(".idx")) {
      if (!idx) idx = i;
    }
  }
  if (!ifo || !idx || !dict) incomplete();
  StarDictUpload upload{*ifo, *idx, *dict, syn, ""};
  auto bookname = ifoBookname(files[*ifo].bytes);
  upload.name = bookname ? *bookname : stripExtension(files[*ifo].name);
  return upload;
}

MDictUpload parseMDictUpload(const std::vector<UploadFile>& files) {
  std::optional<std::size_t> mdx, mdd;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = asciiLower(files[i].name);
    if (name.ends_with(".mdx") && !mdx) mdx = i;
    if (name.ends_with(".mdd") && !mdd) mdd = i;
  }
  if (!mdx) incomplete();
  MDictUpload upload{*mdx, mdd, ""};
  auto title = probeMDict(files[*mdx].bytes);
  upload.name = title && !title->empty() ? *title : stripExtension(files[*mdx].name);
  return upload;
}

namespace {

void report(const ImportProgressFn& progress, const char* phase, std::uint64_t done,
            std::uint64_t total) {
  if (progress) progress({phase, done, total});
}

Bytes readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(kInternal, "cannot read a staged dictionary file");
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Random access to a staged file, for checking and indexing it before it is stored.
ByteSource stagedSource(const std::filesystem::path& path) {
  auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*stream) throw Error(kInternal, "cannot read a staged dictionary file");
  ByteSource source;
  source.size = std::filesystem::file_size(path);
  source.read = [stream, size = source.size](std::uint64_t offset, std::uint64_t length) {
    if (offset >= size) return Bytes();
    Bytes out(static_cast<std::size_t>(std::min(length, size - offset)));
    stream->clear();
    stream->seekg(static_cast<std::streamoff>(offset));
    stream->read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(stream->gcount()));
    return out;
  };
  return source;
}

// A file written during an import that has not been stored yet: removed
// again unless kept.
class PendingFile {
 public:
  explicit PendingFile(std::filesystem::path file) : file_(std::move(file)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (file_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }
  void keep() { file_.clear(); }

 private:
  std::filesystem::path file_;
};

// The key index of a StarDict dictionary is built now, where its progress can
// be shown, rather than on the first look-up. A damaged index or data file
// does not stop the import: such a dictionary fails its look-ups as it would
// have anyway.
void buildKeyIndexOf(std::span<const std::uint8_t> ifo, const StagedBlob& idx,
                     const StagedBlob& dict, const std::filesystem::path& keyFile,
                     const ImportProgressFn& progress) {
  StarDictFiles files;
  files.ifo.assign(ifo.begin(), ifo.end());
  files.idx = readWhole(idx.tempPath());
  files.dict = stagedSource(dict.tempPath());
  StarDictOpenOptions options{keyFile, [&](std::uint64_t done, std::uint64_t total) {
                                report(progress, "indexing", done, total);
                              }};
  try {
    openStarDict(std::move(files), options);
  } catch (const Error& e) {
    if (!e.code().starts_with("stardict_") && !e.code().starts_with("dictzip_")) throw;
  }
}

// Plain data beyond this size is stored compressed.
constexpr std::uint64_t kMaxPlainData = 8 << 20;

struct Rechunking {
  ByteSource data;          // the uncompressed bytes
  std::uint64_t readPiece;  // one chunk of the selected file, or a plain piece
  std::uint32_t chunkLength;
};

// Whether the selected data is worth rewriting in short chunks: a look-up
// inflates on average half a chunk before its entry, which for the usual
// 58 KB chunks costs far more than reading the entry itself. Damaged data is
// kept as selected and fails its look-ups as it would have anyway.
std::optional<Rechunking> rechunkingOf(const ByteSource& file) {
  if (hasGzipSignature(file.read(0, 2))) {
    try {
      auto reader = std::make_shared<const DictZipReader>(file);
      const std::uint32_t target = smallChunkLength(reader->size());
      if (target == 0 || reader->chunkLength() <= 2 * target) return std::nullopt;
      ByteSource data{reader->size(), [reader](std::uint64_t offset, std::uint64_t length) {
                        return reader->read(offset, length);
                      }};
      return Rechunking{std::move(data), reader->chunkLength(), target};
    } catch (const Error& e) {
      if (e.code().starts_with("dictzip_")) return std::nullopt;
      throw;
    }
  }
  const std::uint32_t target = smallChunkLength(file.size);
  if (file.size <= kMaxPlainData || target == 0) return std::nullopt;
  return Rechunking{file, 1 << 20, target};
}

// The staged dictionary data rewritten as a DictZip file of short chunks, or
// none when it is kept as selected.
std::optional<StagedBlob> rechunkedData(DictionaryStore& store, const StagedBlob& dict,
                                        const ImportProgressFn& progress) {
  const auto plan = rechunkingOf(stagedSource(dict.tempPath()));
  if (!plan) return std::nullopt;
  // Named like the store's own temporaries, so that a crash leaves nothing
  // its clean-up would miss.
  const std::filesystem::path out = dict.tempPath().string() + ".chunks";
  PendingFile written(out);
  DictZipWriteOptions options{plan->chunkLength, plan->readPiece,
                              [&](std::uint64_t done, std::uint64_t total) {
                                report(progress, "compressing", done, total);
                              }};
  try {
    writeDictZip(plan->data, out, options);
  } catch (const Error& e) {
    if (e.code().starts_with("dictzip_")) return std::nullopt;
    throw;
  }
  return store.stageFileFrom(out);
}

using CopiedFn = std::function<void(std::uint64_t copied)>;
constexpr std::uint64_t kCopyReportStep = 1 << 20;

// Both forms of import share this: `stageFile(index)` stores the selected
// file's bytes, `sizeOf(index)` tells how many there are.
json importWith(DictionaryStore& store, const std::vector<UploadFile>& files,
                const std::function<StagedBlob(std::size_t, const CopiedFn&)>& stageFile,
                const std::function<std::uint64_t(std::size_t)>& sizeOf,
                const ImportProgressFn& progress) {
  json record = {{"id", randomUuid()}, {"enabled", true}};
  std::vector<std::size_t> chosen;
  std::vector<const char*> names;
  const bool mdict = isMDictUpload(files);
  std::optional<StarDictUpload> starDict;
  if (mdict) {
    const MDictUpload upload = parseMDictUpload(files);
    record["kind"] = "mdict";
    record["name"] = upload.name;
    chosen = {upload.mdx};
    names = {"mdx"};
    if (upload.mdd) {
      chosen.push_back(*upload.mdd);
      names.push_back("mdd");
    }
  } else {
    starDict = parseStarDictUpload(files);
    record["kind"] = "stardict";
    record["name"] = starDict->name;
    chosen = {starDict->ifo, starDict->idx, starDict->dict};
    names = {"ifo", "idx", "dict"};
    if (starDict->syn) {
      chosen.push_back(*starDict->syn);
      names.push_back("syn");
    }
  }
  std::uint64_t total = 0;
  for (std::size_t i : chosen) total += sizeOf(i);
  std::uint64_t done = 0;
  report(progress, "copying", 0, total);
  std::vector<StagedBlob> staged;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    // A big body takes a while to copy: report every mebibyte of it.
    std::uint64_t lastStep = 0;
    const CopiedFn onCopied = [&](std::uint64_t copied) {
      if (copied / kCopyReportStep == lastStep) return;
      lastStep = copied / kCopyReportStep;
      report(progress, "copying", done + copied, total);
    };
    staged.push_back(stageFile(chosen[k], onCopied));
    done += sizeOf(chosen[k]);
    report(progress, "copying", done, total);
  }
  if (starDict) {
    if (auto rechunked = rechunkedData(store, staged[2], progress))
      staged[2] = std::move(*rechunked);
  }
  json stored = json::object();
  for (std::size_t k = 0; k < chosen.size(); ++k) stored[names[k]] = staged[k].ref().hash;
  record[mdict ? "mdict" : "files"] = stored;

  std::optional<PendingFile> pending;
  if (starDict) {
    const auto keyFile = store.keyIndexFile(staged[1].ref().hash);
    if (!std::filesystem::exists(keyFile)) {
      pending.emplace(keyFile);
      buildKeyIndexOf(files[starDict->ifo].bytes, staged[1], staged[2], keyFile, progress);
    }
  }
  json result = store.addImported(std::move(record), std::move(staged));
  if (pending) pending->keep();
  return result;
}

// The part of a file the selection rules read: a whole ".ifo", an MDict header.
Bytes headOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(kNotFound, "cannot read a selected file");
  const std::string name = asciiLower(path.filename().string());
  std::size_t want = 0;
  if (name.ends_with(".ifo")) {
    want = kMaxIfoBytes;
  } else if (name.ends_with(".mdx")) {
    unsigned char length[4] = {};
    in.read(reinterpret_cast<char*>(length), 4);
    want = 8 + ((std::size_t{length[0]} << 24) | (length[1] << 16) | (length[2] << 8) | length[3]);
    want = std::min<std::size_t>(want, kMaxIfoBytes * 16);
    in.seekg(0);
  }
  Bytes head(want);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(want));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

json importDictionary(DictionaryStore& store, const std::vector<UploadFile>& files,
                      const ImportProgressFn& progress) {
  return importWith(
      store, files, [&](std::size_t i, const CopiedFn&) { return store.stageFile(files[i].bytes); },
      [&](std::size_t i) { return files[i].bytes.size(); }, progress);
}

json importDictionaryFiles(DictionaryStore& store, const std::vector<std::filesystem::path>& paths,
                           const ImportProgressFn& progress) {
  std::vector<Bytes> heads;
  std::vector<std::string> names;
  for (const auto& path : paths) {
    if (!std::filesystem::is_regular_file(path)) {
      throw Error(kNotFound, "a selected dictionary file does not exist");
    }
    heads.push_back(headOf(path));
    names.push_back(path.filename().string());
  }
  std::vector<UploadFile> files;
  for (std::size_t i = 0; i < paths.size(); ++i) files.push_back({names[i], heads[i]});
  return importWith(
      store, files,
      [&](std::size_t i, const CopiedFn& onCopied) {
        return store.stageFileFrom(paths[i], onCopied);
      },
      [&](std::size_t i) { return std::filesystem::file_size(paths[i]); }, progress);
}

std::string randomUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw Error(kInternal, "no random bytes available");
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

}  // namespace mirel::dict
