/*
 * Keeps named JSON-object stores in memory, one file each under a data folder, and writes them
 * back through writeFileAtomically. Each KvStores method that takes an id locks State::mutex and
 * looks the store up with State::store before reading or editing its data. Edits call changed,
 * which sets a due time when auto-save is on and wakes the writer thread that the constructor
 * starts. That thread sleeps until the earliest due time and writes the due stores with the mutex
 * released. The destructor sets stopping, which makes every store with a pending due time count as
 * due, then joins the thread.
 */
#include "desktop/host/kv_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/error.h"
#include "core/json_text.h"
#include "core/private_files.h"

namespace mirel::host {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the message from errno, so it must run before anything else can change errno; the rename
// branch below saves and restores errno around its unlink for this reason.
[[noreturn]] void ioError(const std::string& what, const std::filesystem::path& path) {
  throw Error(kIoError, what + " " + path.string() + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& text, const std::filesystem::path& path) {
  const char* p = text.data();
  std::size_t left = text.size();
  // write may accept fewer bytes than asked, so the loop advances by n until all of text is out; a
  // call interrupted by a signal is retried, and any other failure throws.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ioError("cannot write", path);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

nlohmann::json readStoreFile(const std::filesystem::path& path, const nlohmann::json& defaults) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file yields the defaults unchanged, so a store opened for the first time holds its
    // defaults and nothing is written yet; a file that exists but cannot be opened is an error
    // instead.
    if (!std::filesystem::exists(path)) return defaults;
    ioError("cannot read", path);
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json data = parseJsonLimited(text.str());
  // Valid JSON that is not an object, such as [1, 2], is refused, because every store operation
  // treats the data as keys and values.
  if (!data.is_object()) {
    throw Error(kIoError, "store file " + path.string() + " does not hold a JSON object");
  }
  return data;
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path dir = path.parent_path();
  createPrivateDirectories(dir);
  // mkstemp creates the file 0600, and the rename keeps that mode.
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  // The temporary sits in the target's own folder because rename replaces atomically only within
  // one file system; for "d/f.json" the template is "d/.f.json.XXXXXX", and mkstemp rewrites the X
  // in tmpl in place, so tmpl then names the created file.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) ioError("cannot create a temporary file in", dir);
  std::filesystem::path tmp = tmpl;
  // Any failure before the rename closes the descriptor and deletes the temporary, so a failed
  // write leaves neither a stray file nor a changed target; the original error is rethrown.
  try {
    writeAll(fd, text, tmp);
    // The data is flushed before the rename, so once the new name is visible its contents are
    // already on disk.
    if (::fsync(fd) != 0) ioError("cannot sync", tmp);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    ioError("cannot replace", path);
  }
  // The rename is durable only once the folder itself is synced.
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the folder is not reported; the file has already been replaced by
  // then.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

StoreOptions storeOptionsFromJson(const nlohmann::json& options) {
  StoreOptions out;
  // Null gives the StoreOptions defaults: auto-save after 100 ms and empty defaults. Other keys in
  // an options object are ignored.
  if (options.is_null()) return out;
  if (!options.is_object()) throw Error(kInvalidArgument, "argument 'options' must be an object");
  if (auto it = options.find("autoSave"); it != options.end() && !it->is_null()) {
    if (it->is_boolean()) {
      // true keeps the 100 ms default; false removes auto-save, so changes reach the file only
      // through save.
      if (!it->get<bool>()) out.autoSave.reset();
    } else if (it->is_number_unsigned() ||
               (it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
      // Beyond a day the write-back is no longer "shortly after"; cap it.
      std::uint64_t ms = std::min<std::uint64_t>(it->get<std::uint64_t>(), 86'400'000);
      out.autoSave = std::chrono::milliseconds(ms);
    } else {
      throw Error(kInvalidArgument, "option 'autoSave' must be a boolean or milliseconds");
    }
  }
  if (auto it = options.find("defaults"); it != options.end() && !it->is_null()) {
    if (!it->is_object()) throw Error(kInvalidArgument, "option 'defaults' must be an object");
    out.defaults = *it;
  }
  return out;
}

void checkStoreName(const std::string& name) {
  // The search set is built with an explicit length of 3 so the NUL byte is part of it. A name
  // that passes, such as "mirel-auth.json", can only name an entry directly inside the data
  // folder.
  bool bad = name.empty() || name == "." || name == ".." || name.size() > 255 ||
             name.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
  if (bad) throw Error(kInvalidArgument, "store path must be a plain file name: " + name);
}

struct KvStores::State {
  // Each Store is owned through unique_ptr, so its address stays fixed while the maps grow; save
  // and the writer thread keep raw pointers after releasing mutex, and this file only ever adds
  // stores.
  struct Store {
    std::string name;
    std::filesystem::path path;
    StoreOptions options;
    nlohmann::json data = nlohmann::json::object();
    std::optional<Clock::time_point> dueAt;  // pending auto-save
    std::mutex saveMutex;                    // orders writes of one file
  };

  std::filesystem::path dataDir;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::map<std::uint64_t, std::unique_ptr<Store>> stores;
  std::map<std::string, std::uint64_t> byName;
  // Ids start at 1 and only count up, so an id is never reused.
  std::uint64_t nextId = 1;
  bool stopping = false;
  std::thread writer;

  // Must be called with mutex held; an id that load never returned, such as 99 in a fresh object,
  // throws not_found.
  Store& store(std::uint64_t id) const {
    auto it = stores.find(id);
    if (it == stores.end()) throw Error(kNotFound, "no store with id " + std::to_string(id));
    return *it->second;
  }

  // Called with `mutex` held after every change.
  void changed(Store& s) {
    if (s.options.autoSave) {
      // Each change pushes the due time out again, so a burst is written once after it goes quiet:
      // with 100 ms, changes at 0 and 50 ms make the store due at 150 ms.
      s.dueAt = Clock::now() + *s.options.autoSave;
      wake.notify_all();
    }
  }

  // Lock order is saveMutex, then mutex. The snapshot is taken and dueAt cleared under mutex, but
  // the file write holds only saveMutex, so other calls keep working; a change made during the
  // write sets dueAt again and gets a later write. saveMutex keeps two writes of one file in
  // snapshot order.
  void write(Store& s) {
    std::lock_guard saveLock(s.saveMutex);
    std::string text;
    {
      std::lock_guard lock(mutex);
      text = s.data.dump(2);
      s.dueAt.reset();
    }
    writeFileAtomically(s.path, text);
  }

  void runWriter() {
    std::unique_lock lock(mutex);
    while (true) {
      std::optional<Clock::time_point> next;
      std::vector<Store*> due;
      Clock::time_point now = Clock::now();
      for (auto& [id, s] : stores) {
        if (!s->dueAt) continue;
        // With stopping set, every store with a pending dueAt is due whatever the time, which is
        // how the destructor flushes; otherwise next collects the earliest future due time.
        if (stopping || *s->dueAt <= now) {
          due.push_back(s.get());
        } else if (!next || *s->dueAt < *next) {
          next = s->dueAt;
        }
      }
      if (!due.empty()) {
        lock.unlock();
        for (Store* s : due) {
          try {
            write(*s);
          } catch (const Error&) {
            // An automatic write-back has no caller to tell; the next change
            // or an explicit save tries again and reports.
          }
        }
        lock.lock();
        // The loop rescans from the start, since due times may have changed while the lock was
        // released.
        continue;
      }
      // Reached only when nothing is due, so shutdown returns after every pending write was
      // attempted.
      if (stopping) return;
      if (next) {
        // Spurious wake-ups are harmless because every pass recomputes due stores and the
        // deadline.
        wake.wait_until(lock, *next);
      } else {
        wake.wait(lock);
      }
    }
  }
};

KvStores::KvStores(std::filesystem::path dataDir) : state_(std::make_shared<State>()) {
  state_->dataDir = std::move(dataDir);
  // The raw State pointer stays valid because the destructor joins this thread before state_ is
  // released.
  state_->writer = std::thread([s = state_.get()] { s->runWriter(); });
}

KvStores::~KvStores() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Write errors during this flush are swallowed by runWriter, so the destructor does not throw
  // them.
  state_->writer.join();
}

std::uint64_t KvStores::load(const std::string& name, const StoreOptions& options) {
  checkStoreName(name);
  {
    std::lock_guard lock(state_->mutex);
    // A name already open returns its id without reading the file, and options are ignored.
    if (auto it = state_->byName.find(name); it != state_->byName.end()) return it->second;
  }
  auto s = std::make_unique<State::Store>();
  s->name = name;
  s->path = state_->dataDir / name;
  s->options = options;
  // The file is read without mutex held; a read error propagates before anything is registered.
  s->data = readStoreFile(s->path, options.defaults);
  std::lock_guard lock(state_->mutex);
  // Another caller may have opened the same file meanwhile; theirs wins.
  if (auto it = state_->byName.find(name); it != state_->byName.end()) return it->second;
  std::uint64_t id = state_->nextId++;
  state_->byName.emplace(name, id);
  state_->stores.emplace(id, std::move(s));
  return id;
}

std::optional<std::uint64_t> KvStores::find(const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->byName.find(name);
  if (it == state_->byName.end()) return std::nullopt;
  return it->second;
}

std::pair<nlohmann::json, bool> KvStores::get(std::uint64_t id, const std::string& key) const {
  std::lock_guard lock(state_->mutex);
  const auto& data = state_->store(id).data;
  auto it = data.find(key);
  // A key holding JSON null returns {null, true}, which tells it apart from a missing key's {null,
  // false}.
  if (it == data.end()) return {nullptr, false};
  return {*it, true};
}

void KvStores::set(std::uint64_t id, const std::string& key, nlohmann::json value) {
  std::lock_guard lock(state_->mutex);
  auto& s = state_->store(id);
  s.data[key] = std::move(value);
  state_->changed(s);
}

bool KvStores::has(std::uint64_t id, const std::string& key) const {
  std::lock_guard lock(state_->mutex);
  return state_->store(id).data.contains(key);
}

bool KvStores::erase(std::uint64_t id, const std::string& key) {
  std::lock_guard lock(state_->mutex);
  auto& s = state_->store(id);
  // Only an actual removal schedules a write; erasing a missing key changes nothing.
  bool existed = s.data.erase(key) > 0;
  if (existed) state_->changed(s);
  return existed;
}

void KvStores::clear(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  auto& s = state_->store(id);
  s.data = nlohmann::json::object();
  state_->changed(s);
}

void KvStores::reset(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  auto& s = state_->store(id);
  // defaults is copied, so later edits never alter what the next reset restores.
  s.data = s.options.defaults;
  state_->changed(s);
}

std::vector<std::string> KvStores::keys(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  // nlohmann::json objects keep keys sorted, so keys, values and entries all come out in the same
  // key order.
  for (const auto& [k, v] : state_->store(id).data.items()) out.push_back(k);
  return out;
}

std::vector<nlohmann::json> KvStores::values(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  std::vector<nlohmann::json> out;
  for (const auto& [k, v] : state_->store(id).data.items()) out.push_back(v);
  return out;
}

nlohmann::json KvStores::entries(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  nlohmann::json out = nlohmann::json::array();
  // Pushing {k, v} into an array adds a two-element array, giving for example [["theme", "dark"]].
  for (const auto& [k, v] : state_->store(id).data.items()) out.push_back({k, v});
  return out;
}

std::size_t KvStores::length(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  return state_->store(id).data.size();
}

void KvStores::reload(std::uint64_t id) {
  std::filesystem::path path;
  nlohmann::json defaults;
  {
    std::lock_guard lock(state_->mutex);
    auto& s = state_->store(id);
    path = s.path;
    defaults = s.options.defaults;
  }
  nlohmann::json data = readStoreFile(path, defaults);
  std::lock_guard lock(state_->mutex);
  // The store is looked up again after the unlocked read; unsaved changes are discarded with their
  // pending auto-save.
  auto& s = state_->store(id);
  s.data = std::move(data);
  s.dueAt.reset();  // what is on disk is now what we hold
}

void KvStores::save(std::uint64_t id) {
  State::Store* s;
  {
    std::lock_guard lock(state_->mutex);
    s = &state_->store(id);  // stores live as long as this object
  }
  // Writes even when nothing changed, clears any pending auto-save, and lets write errors reach
  // the caller.
  state_->write(*s);
}

std::filesystem::path KvStores::pathOf(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  return state_->store(id).path;
}

}  // namespace mirel::host
