/*
 * Tests the message codec and the SingleInstance protocol, using several objects in one test
 * process in place of separate processes, each in a fresh folder under /tmp. Inbox gathers handler
 * calls from the listening thread behind a mutex and condition variable. rawExchange talks to the
 * socket directly to send bytes that forward() would never produce. The tests cover forwarding,
 * ordering of queued messages, stale sockets, cleanup, malformed input and the checks on folder,
 * role and socket owner.
 */
#include "desktop/host/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/error.h"

namespace mirel::host {
namespace {

namespace fs = std::filesystem;

// Socket paths are limited to 108 bytes, so stay directly under /tmp.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's with a unique suffix and creates the folder with mode 0700.
    char tmpl[] = "/tmp/mirel-si-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Collects messages from the listening thread.
class Inbox {
 public:
  SingleInstance::Handler handler() {
    // The handler keeps a pointer to this Inbox, so it may only be called while the Inbox exists.
    return [this](InstanceMessage m) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(std::move(m));
      cv_.notify_all();
    };
  }
  // Waits for `count` messages; the bound only keeps a broken build from hanging.
  std::vector<InstanceMessage> waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns after 30 seconds even if fewer messages came, so callers check the size
    // themselves.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<InstanceMessage> messages_;
};

SingleInstanceOptions optionsFor(const TempDir& dir) {
  SingleInstanceOptions o;
  // The "run" subfolder does not exist yet in most tests, so acquire() creates it and its mode can
  // be checked.
  o.dir = dir.path() / "run";
  o.name = "app.test.Mirel";
  o.connectTimeout = std::chrono::milliseconds(3000);
  o.replyTimeout = std::chrono::milliseconds(3000);
  return o;
}

// Sends raw bytes to the socket and returns whatever comes back.
std::string rawExchange(const fs::path& socketPath, const std::string& payload) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // strncpy leaves the last byte of the zeroed address as the terminator.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // The primary may hang up on an oversized payload before taking all of it.
  (void)::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[64];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return reply;
}

TEST(InstanceMessageTest, RoundTrip) {
  // The space and the double quote check that JSON escaping survives the round trip.
  InstanceMessage m{"/home/u", {"/usr/bin/mirel", "mirel://auth-callback?code=a b\"c"}};
  auto back = decodeInstanceMessage(encodeInstanceMessage(m));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->cwd, m.cwd);
  EXPECT_EQ(back->args, m.args);
}

TEST(InstanceMessageTest, InvalidUtf8ArgumentIsReplacedNotFatal) {
  InstanceMessage m{"/", {"/usr/bin/mirel", std::string("a\xff") + "b"}};
  auto back = decodeInstanceMessage(encodeInstanceMessage(m));
  ASSERT_TRUE(back.has_value());
  // The invalid byte comes back as U+FFFD in UTF-8 rather than failing the encode.
  EXPECT_EQ(back->args[1],
            "a\xEF\xBF\xBD"
            "b");
}

TEST(InstanceMessageTest, RejectsOtherShapes) {
  const char* cases[] = {
      "",
      "not json",
      "[]",
      "{}",
      R"({"cwd": "/"})",
      R"({"args": []})",
      R"({"cwd": 1, "args": []})",
      R"({"cwd": "/", "args": "x"})",
      R"({"cwd": "/", "args": ["a", 2]})",
  };
  for (const char* c : cases) EXPECT_FALSE(decodeInstanceMessage(c).has_value()) << c;
}

TEST(SingleInstanceTest, SecondStartForwardsToFirst) {
  TempDir dir;
  // inbox is declared before first, so first's destructor joins the listening thread before inbox
  // goes away.
  Inbox inbox;
  SingleInstance first(optionsFor(dir));
  ASSERT_EQ(first.acquire(), SingleInstance::Role::kPrimary);
  first.setHandler(inbox.handler());

  SingleInstance second(optionsFor(dir));
  ASSERT_EQ(second.acquire(), SingleInstance::Role::kSecondary);
  second.forward({"/work", {"/usr/bin/mirel", "mirel://auth-callback?code=second"}});

  auto got = inbox.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cwd, "/work");
  EXPECT_EQ(got[0].args,
            (std::vector<std::string>{"/usr/bin/mirel", "mirel://auth-callback?code=second"}));
}

TEST(SingleInstanceTest, PrivateFolderAndSocket) {
  TempDir dir;
  SingleInstance first(optionsFor(dir));
  ASSERT_EQ(first.acquire(), SingleInstance::Role::kPrimary);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "run").c_str(), &st), 0);
  // mkdir asks for 0700; the check shows no other permission bits ended up set.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(first.socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(first.socketPath(), dir.path() / "run" / "app.test.Mirel.sock");
  EXPECT_EQ(first.lockPath(), dir.path() / "run" / "app.test.Mirel.lock");
}

TEST(SingleInstanceTest, MessagesBeforeHandlerAreKeptInOrder) {
  TempDir dir;
  SingleInstance first(optionsFor(dir));
  ASSERT_EQ(first.acquire(), SingleInstance::Role::kPrimary);
  // Each forward returns once acknowledged, and the primary acknowledges before delivering, so
  // both messages sit in pending until setHandler().
  for (const char* code : {"one", "two"}) {
    SingleInstance other(optionsFor(dir));
    ASSERT_EQ(other.acquire(), SingleInstance::Role::kSecondary);
    other.forward({"/", {"mirel", code}});
  }
  Inbox inbox;
  first.setHandler(inbox.handler());
  auto got = inbox.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].args[1], "one");
  EXPECT_EQ(got[1].args[1], "two");
}

TEST(SingleInstanceTest, StaleSocketFromCrashedRunIsReplaced) {
  TempDir dir;
  auto options = optionsFor(dir);
  ASSERT_EQ(::mkdir(options.dir.c_str(), 0700), 0);
  // A crashed primary leaves its socket file behind with nobody listening.
  fs::path sock = options.dir / "app.test.Mirel.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof(addr.sun_path) - 1);
  // bind creates the socket file; closing without listen leaves a file that refuses connections,
  // like one left by a crash.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(sock));

  Inbox inbox;
  SingleInstance first(options);
  // The lock is free, so this start is primary and replaces the leftover file with its own socket.
  ASSERT_EQ(first.acquire(), SingleInstance::Role::kPrimary);
  first.setHandler(inbox.handler());
  SingleInstance second(options);
  ASSERT_EQ(second.acquire(), SingleInstance::Role::kSecondary);
  second.forward({"/", {"mirel", "mirel://x"}});
  EXPECT_EQ(inbox.waitFor(1).size(), 1u);
}

TEST(SingleInstanceTest, EndedPrimaryFreesTheNameForTheNextStart) {
  TempDir dir;
  fs::path sock;
  {
    SingleInstance first(optionsFor(dir));
    ASSERT_EQ(first.acquire(), SingleInstance::Role::kPrimary);
    sock = first.socketPath();
  }
  // The destructor removed the socket file and closing the lock file released the flock, so the
  // next start is primary.
  EXPECT_FALSE(fs::exists(sock));
  SingleInstance next(optionsFor(dir));
  EXPECT_EQ(next.acquire(), SingleInstance::Role::kPrimary);
}

TEST(SingleInstanceTest, MalformedMessagesAreIgnored) {
  TempDir dir;
  Inbox inbox;
  SingleInstance first(optionsFor(dir));
  ASSERT_EQ(first.acquire(), SingleInstance::Role::kPrimary);
  first.setHandler(inbox.handler());

  // Each payload must be dropped without an acknowledgement: text that is not JSON, an object of
  // the wrong shape, an empty stream, three NUL bytes, and 2 << 20 = 2097152 bytes of 'x', twice
  // the 1 << 20 limit, with no newline.
  const std::string bad[] = {"garbage\n", "{\"cwd\": 3}\n", "", std::string(3, '\0') + "\n",
                             std::string(2 << 20, 'x')};
  for (const auto& payload : bad) {
    EXPECT_EQ(rawExchange(first.socketPath(), payload), "") << payload.substr(0, 20);
  }
  // A well-formed message still gets through afterwards.
  EXPECT_EQ(rawExchange(first.socketPath(), R"({"cwd":"/","args":["mirel"]})"
                                            "\n"),
            "ok\n");
  auto got = inbox.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, std::vector<std::string>{"mirel"});
}

TEST(SingleInstanceTest, SecondaryFailsWhenNobodyAnswers) {
  TempDir dir;
  auto options = optionsFor(dir);
  options.connectTimeout = std::chrono::milliseconds(200);
  ASSERT_EQ(::mkdir(options.dir.c_str(), 0700), 0);
  // Someone holds the lock but never listens.
  int lockFd = ::open((options.dir / "app.test.Mirel.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

  SingleInstance second(options);
  // No socket file ever appears, so tryConnect keeps returning nullopt until the 200 ms
  // connectTimeout runs out.
  ASSERT_EQ(second.acquire(), SingleInstance::Role::kSecondary);
  try {
    second.forward({"/", {"mirel"}});
    FAIL() << "forward should fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kNotAvailable);
  }
  ::close(lockFd);
}

TEST(SingleInstanceTest, PrimaryCannotForward) {
  TempDir dir;
  SingleInstance first(optionsFor(dir));
  ASSERT_EQ(first.acquire(), SingleInstance::Role::kPrimary);
  // forward() accepts only the secondary role, so a primary gets an Error.
  EXPECT_THROW(first.forward({"/", {"mirel"}}), Error);
}

TEST(SingleInstanceTest, RefusesFolderWritableByOthers) {
  TempDir dir;
  auto options = optionsFor(dir);
  ASSERT_EQ(::mkdir(options.dir.c_str(), 0700), 0);
  // chmod sets 0777 exactly, which the 022 check in acquire() rejects before any lock is taken.
  ASSERT_EQ(::chmod(options.dir.c_str(), 0777), 0);
  SingleInstance first(options);
  EXPECT_THROW(first.acquire(), Error);
}

TEST(SingleInstanceTest, RefusesSocketOfAnotherUser) {
  // Only root can chown the socket to another user, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a socket to another user";
  TempDir dir;
  SingleInstance first(optionsFor(dir));
  ASSERT_EQ(first.acquire(), SingleInstance::Role::kPrimary);
  ASSERT_EQ(::chown(first.socketPath().c_str(), 65534, 65534), 0);
  SingleInstance second(optionsFor(dir));
  ASSERT_EQ(second.acquire(), SingleInstance::Role::kSecondary);
  try {
    // tryConnect sees a socket whose owner differs from the caller's user and throws instead of
    // connecting.
    second.forward({"/", {"mirel"}});
    FAIL() << "forward should refuse";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("refusing"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace mirel::host
