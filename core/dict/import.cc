/*
 * Turns uploaded or on-disk files into a new dictionary catalogue record. File names pick the
 * kind: any ".mdx" means MDict, otherwise the StarDict parts are chosen by extension; the display
 * name comes from the ".ifo" bookname or the MDict title, else from the file name. importWith
 * stages each chosen file through a caller-given function, stores the hashes in the record and
 * hands record and blobs to addImported. For files on disk only their heads are read to choose,
 * and staging copies them from their paths.
 */
#include "core/dict/import.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>

#include "core/dict/mdict.h"

namespace mirel::dict {
namespace {

using nlohmann::json;

// An information file is a few lines; a bigger one is read only this far.
constexpr std::size_t kMaxIfoBytes = 1 << 20;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string stripExtension(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  // Example: "dir/Foo.bar.ifo" gives "Foo.bar"; a name whose only dot leads, like ".ifo", is kept
  // whole.
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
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
    // Lines may end in CRLF; the key must match with no spaces around it while the value is
    // trimmed, so "bookname = X" is no match and "bookname= X \r" gives "X".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq != std::string_view::npos && line.substr(0, eq) == "bookname") {
      return trim(line.substr(eq + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

bool isMDictUpload(const std::vector<UploadFile>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const UploadFile& f) { return lower(f.name).ends_with(".mdx"); });
}

StarDictUpload parseStarDictUpload(const std::vector<UploadFile>& files) {
  std::optional<std::size_t> ifo, idx, dict, syn;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = lower(files[i].name);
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
    const std::string name = lower(files[i].name);
    if (name.ends_with(".mdx") && !mdx) mdx = i;
    if (name.ends_with(".mdd") && !mdd) mdd = i;
  }
  if (!mdx) incomplete();
  MDictUpload upload{*mdx, mdd, ""};
  auto title = probeMDict(files[*mdx].bytes);
  // An absent or empty title falls back to the .mdx file name without its extension.
  upload.name = title && !title->empty() ? *title : stripExtension(files[*mdx].name);
  return upload;
}

namespace {

// Both forms of import share this: `stage(index)` stores the selected file's bytes.
json importWith(DictionaryStore& store, const std::vector<UploadFile>& files,
                const std::function<StagedBlob(std::size_t)>& stageFile) {
  json record = {{"id", randomUuid()}, {"enabled", true}};
  std::vector<StagedBlob> staged;
  auto stage = [&](json& into, const char* name, std::size_t index) {
    staged.push_back(stageFile(index));
    // The record keeps only each staged file's hash under its part name; the blobs travel to
    // addImported alongside it.
    into[name] = staged.back().ref().hash;
  };
  json stored = json::object();
  // The upload is parsed before anything is staged, so an incomplete set throws before any file is
  // stored.
  if (isMDictUpload(files)) {
    const MDictUpload upload = parseMDictUpload(files);
    record["kind"] = "mdict";
    record["name"] = upload.name;
    stage(stored, "mdx", upload.mdx);
    if (upload.mdd) stage(stored, "mdd", *upload.mdd);
    record["mdict"] = stored;
  } else {
    const StarDictUpload upload = parseStarDictUpload(files);
    record["kind"] = "stardict";
    record["name"] = upload.name;
    stage(stored, "ifo", upload.ifo);
    stage(stored, "idx", upload.idx);
    stage(stored, "dict", upload.dict);
    if (upload.syn) stage(stored, "syn", *upload.syn);
    record["files"] = stored;
  }
  return store.addImported(std::move(record), std::move(staged));
}

// The part of a file the selection rules read: a whole ".ifo", an MDict header.
Bytes headOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(kNotFound, "cannot read a selected file");
  const std::string name = lower(path.filename().string());
  std::size_t want = 0;
  // Other files get an empty head, since the selection rules read only their names.
  if (name.ends_with(".ifo")) {
    want = kMaxIfoBytes;
  } else if (name.ends_with(".mdx")) {
    unsigned char length[4] = {};
    in.read(reinterpret_cast<char*>(length), 4);
    // The first four bytes are read as a big-endian length, 8 is added and the total capped at 16
    // MiB, then the stream rewinds so the head starts at byte 0; bytes 00 00 01 00 give 8 + 256 =
    // 264.
    want = 8 + ((std::size_t{length[0]} << 24) | (length[1] << 16) | (length[2] << 8) | length[3]);
    want = std::min<std::size_t>(want, kMaxIfoBytes * 16);
    in.seekg(0);
  }
  Bytes head(want);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(want));
  // A file shorter than want yields a shorter head.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

json importDictionary(DictionaryStore& store, const std::vector<UploadFile>& files) {
  return importWith(store, files, [&](std::size_t i) { return store.stageFile(files[i].bytes); });
}

json importDictionaryFiles(DictionaryStore& store,
                           const std::vector<std::filesystem::path>& paths) {
  std::vector<Bytes> heads;
  std::vector<std::string> names;
  for (const auto& path : paths) {
    // Every path is checked before any head is read or file staged, so one missing file fails the
    // whole import with kNotFound.
    if (!std::filesystem::is_regular_file(path)) {
      throw Error(kNotFound, "a selected dictionary file does not exist");
    }
    heads.push_back(headOf(path));
    names.push_back(path.filename().string());
  }
  std::vector<UploadFile> files;
  for (std::size_t i = 0; i < paths.size(); ++i) files.push_back({names[i], heads[i]});
  return importWith(store, files, [&](std::size_t i) { return store.stageFileFrom(paths[i]); });
}

std::string randomUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw Error(kInternal, "no random bytes available");
  // Forces the version nibble to 4 and the variant bits to 10, the random UUID layout; dashes
  // before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits.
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
