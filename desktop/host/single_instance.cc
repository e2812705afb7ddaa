/*
 * Decides which of a user's processes is the primary by a non-blocking flock on the lock file, and
 * connects later starts to it over a Unix-domain socket. acquire() must come first: as primary it
 * creates the listener and a wake pipe, then starts a thread that serves one connection at a time,
 * acknowledges each well-formed JSON line and passes the message to deliver(). deliver() queues
 * messages until setHandler() supplies a handler, and deliverMutex keeps queued and live messages
 * in order. As secondary, forward() retries connecting, sends one line and waits for "ok"; the
 * destructor wakes and joins the thread, then removes the socket.
 */
#include "desktop/host/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/app_identity.h"
#include "core/error.h"
#include "core/json_text.h"

namespace mirel::host {
namespace {

using Clock = std::chrono::steady_clock;

// A message is a small JSON object; anything larger is not one of ours.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
// serveOne runs on the only listening thread, so a peer that sends nothing holds up other starts
// for at most this long.
constexpr std::chrono::milliseconds kPeerReadTimeout{2000};
constexpr std::chrono::milliseconds kRetryPause{50};
// readLine drops the newline, so forward() compares the reply against "ok" alone.
constexpr std::string_view kAck = "ok\n";

[[noreturn]] void fail(const std::string& what, int err) {
  throw Error(kNotAvailable, what + ": " + std::strerror(err));
}

// Owns one descriptor, -1 meaning none; moving hands it over and the destructor closes it, so
// every early return or throw below closes what was opened.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The folder holds the lock and the socket; another user able to write into
// it could swap the socket for their own, so it must be ours alone.
void ensurePrivateDir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    fail("cannot create " + dir.string(), errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) fail("cannot inspect " + dir.string(), errno);
  // lstat does not follow a symlink, so a link to a folder fails the directory test; the 022 mask
  // rejects group or other write permission, whatever umask gave mkdir.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    throw Error(kNotAvailable,
                "refusing to use " + dir.string() + ": not a private folder owned by this user");
  }
}

sockaddr_un socketAddress(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // The path must leave room for its terminating NUL, which memcpy copies along with it.
  if (p.size() >= sizeof(addr.sun_path)) {
    throw Error(kNotAvailable, "socket path too long: " + p);
  }
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// SO_PEERCRED gives the user of the process at the other end; if it cannot be read, the peer
// counts as a stranger.
bool peerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// Waits until `fd` is readable or the deadline passes.
bool waitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Reads until a newline, end of stream, the size limit or the deadline.
std::optional<std::string> readLine(int fd, Clock::time_point deadline) {
  std::string data;
  char buf[4096];
  // Everything after the first newline is dropped, so "ab\ncd" yields "ab"; end of stream without
  // a newline returns what arrived, possibly empty, and more than kMaxMessageBytes gives nullopt.
  while (data.find('\n') == std::string::npos) {
    if (!waitReadable(fd, deadline)) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxMessageBytes) return std::nullopt;
  }
  if (auto nl = data.find('\n'); nl != std::string::npos) data.resize(nl);
  return data;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has hung up into an error return instead of SIGPIPE; a
    // zero-byte send also counts as failure, so the loop cannot spin.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string encodeInstanceMessage(const InstanceMessage& message) {
  nlohmann::json j = {{"cwd", message.cwd}, {"args", message.args}};
  // Arguments are whatever the shell passed; never fail on bytes that are
  // not UTF-8.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<InstanceMessage> decodeInstanceMessage(std::string_view text) {
  nlohmann::json j = parseJsonLimited(text);
  if (!j.is_object()) return std::nullopt;
  auto cwd = j.find("cwd");
  auto args = j.find("args");
  if (cwd == j.end() || !cwd->is_string() || args == j.end() || !args->is_array()) {
    return std::nullopt;
  }
  InstanceMessage message;
  message.cwd = cwd->get<std::string>();
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    message.args.push_back(a.get<std::string>());
  }
  return message;
}

struct SingleInstance::Impl {
  SingleInstanceOptions options;
  std::filesystem::path lockPath;
  std::filesystem::path socketPath;
  std::optional<Role> role;

  Fd lockFile;
  Fd listener;
  Fd wakeRead, wakeWrite;
  std::thread thread;

  std::mutex mutex;  // guards handler and pending
  Handler handler;
  std::deque<InstanceMessage> pending;
  std::mutex deliverMutex;  // one handler call at a time, in order

  // deliverMutex is held across the handler call so setHandler() cannot flush the queue while a
  // live message is being handled; mutex is released before the call, so the handler never runs
  // under it.
  void deliver(InstanceMessage message) {
    std::lock_guard<std::mutex> order(deliverMutex);
    Handler h;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!handler) {
        pending.push_back(std::move(message));
        return;
      }
      h = handler;
    }
    h(std::move(message));
  }

  // A connection that fails any check is closed without a reply, which the secondary sees as a
  // missing acknowledgement.
  void serveOne(int fd) {
    Fd conn(fd);
    if (!peerIsUs(conn.get())) return;
    auto line = readLine(conn.get(), Clock::now() + kPeerReadTimeout);
    if (!line) return;
    auto message = decodeInstanceMessage(*line);
    if (!message) return;
    // The acknowledgement goes out and the connection closes before the handler runs, so a slow
    // handler never delays the secondary's forward().
    sendAll(conn.get(), kAck);
    conn.reset();
    deliver(std::move(*message));
  }

  void run() {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake pipe is checked first, so stop() ends the loop even while connections are
      // waiting; a poll error other than EINTR also ends the thread.
      if (fds[1].revents != 0) return;
      if (fds[0].revents & POLLIN) {
        int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) serveOne(fd);
      }
    }
  }

  void listen() {
    // We hold the lock, so any socket file here is a leftover of a run that
    // ended without cleaning up.
    if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
      fail("cannot remove stale " + socketPath.string(), errno);
    }
    sockaddr_un addr = socketAddress(socketPath);
    listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) fail("cannot create socket", errno);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      fail("cannot bind " + socketPath.string(), errno);
    }
    ::chmod(socketPath.c_str(), 0600);
    if (::listen(listener.get(), 16) != 0) fail("cannot listen on " + socketPath.string(), errno);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) fail("cannot create pipe", errno);
    wakeRead = Fd(pipeFds[0]);
    wakeWrite = Fd(pipeFds[1]);
    // The thread starts only after the listener and wake pipe exist, since run() polls both; it
    // uses this until stop() joins it.
    thread = std::thread([this] { run(); });
  }

  void stop() {
    if (thread.joinable()) {
      char c = 1;
      while (::write(wakeWrite.get(), &c, 1) < 0 && errno == EINTR) {
      }
      thread.join();
    }
    // Only a primary has a listener, so a secondary never removes the socket file; closing the
    // lock file is what releases the flock.
    if (listener.valid()) {
      listener.reset();
      ::unlink(socketPath.c_str());
    }
    lockFile.reset();
  }

  // One attempt; nullopt when nobody listens yet.
  std::optional<Fd> tryConnect() {
    struct stat st {};
    // A missing socket file means the primary is still starting, so forward() retries; a file that
    // exists but is not this user's socket is refused at once.
    if (::lstat(socketPath.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      throw Error(kNotAvailable,
                  "refusing to talk to " + socketPath.string() + ": not a socket of this user");
    }
    sockaddr_un addr = socketAddress(socketPath);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) fail("cannot create socket", errno);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      return std::nullopt;
    }
    if (!peerIsUs(fd.get())) {
      throw Error(kNotAvailable, "refusing to talk to " + socketPath.string() +
                                     ": the running instance belongs to another user");
    }
    return fd;
  }
};

SingleInstance::SingleInstance(SingleInstanceOptions options) : impl_(std::make_unique<Impl>()) {
  if (options.dir.empty()) options.dir = runtimeDir();
  if (options.name.empty()) options.name = appIdentifier();
  impl_->lockPath = options.dir / (options.name + ".lock");
  impl_->socketPath = options.dir / (options.name + ".sock");
  impl_->options = std::move(options);
}

SingleInstance::~SingleInstance() { impl_->stop(); }

SingleInstance::Role SingleInstance::acquire() {
  if (impl_->role) return *impl_->role;
  ensurePrivateDir(impl_->options.dir);
  Fd lock(::open(impl_->lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) fail("cannot open " + impl_->lockPath.string(), errno);
  int rc;
  do {
    rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Only EWOULDBLOCK means another process holds the lock; the secondary's descriptor closes on
    // return, holding nothing.
    if (errno != EWOULDBLOCK) fail("cannot lock " + impl_->lockPath.string(), errno);
    impl_->role = Role::kSecondary;
    return Role::kSecondary;
  }
  // The kernel drops an flock when its file is closed, including when the process dies, so a
  // crashed primary never leaves the lock taken.
  impl_->lockFile = std::move(lock);
  impl_->listen();
  impl_->role = Role::kPrimary;
  return Role::kPrimary;
}

void SingleInstance::setHandler(Handler handler) {
  // Taking deliverMutex first makes the listener wait, so queued messages reach the handler before
  // any new one; they run on the calling thread.
  std::lock_guard<std::mutex> order(impl_->deliverMutex);
  std::deque<InstanceMessage> queued;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->handler = handler;
    queued.swap(impl_->pending);
  }
  for (auto& m : queued) handler(std::move(m));
}

void SingleInstance::forward(const InstanceMessage& message) {
  // This also throws when acquire() has not been called, since role is still empty.
  if (impl_->role != Role::kSecondary) {
    throw Error(kInvalidArgument, "only a second instance forwards its arguments");
  }
  auto deadline = Clock::now() + impl_->options.connectTimeout;
  std::optional<Fd> conn;
  // Retries every kRetryPause until connectTimeout passes; with 5000 ms that is about 100
  // attempts. An error thrown by tryConnect ends the loop at once.
  while (!(conn = impl_->tryConnect())) {
    if (Clock::now() >= deadline) {
      throw Error(kNotAvailable,
                  "the running instance does not answer on " + impl_->socketPath.string());
    }
    std::this_thread::sleep_for(kRetryPause);
  }
  if (!sendAll(conn->get(), encodeInstanceMessage(message) + "\n")) {
    fail("cannot send to the running instance", errno);
  }
  ::shutdown(conn->get(), SHUT_WR);
  auto reply = readLine(conn->get(), Clock::now() + impl_->options.replyTimeout);
  if (!reply || *reply != kAck.substr(0, kAck.size() - 1)) {
    throw Error(kNotAvailable, "the running instance did not acknowledge the arguments");
  }
}

const std::filesystem::path& SingleInstance::lockPath() const { return impl_->lockPath; }
const std::filesystem::path& SingleInstance::socketPath() const { return impl_->socketPath; }

}  // namespace mirel::host
