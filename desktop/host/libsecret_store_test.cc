#include "desktop/host/libsecret_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mirel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SecretServiceProbe, NoBusMeansMemoryOnly) {
  const fs::path dir = fs::temp_directory_path() / ("mirel-nobus-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-such-bus").string());
  EXPECT_FALSE(secretServiceAvailable(500ms));
  auto store = openSecretStore(500ms);
  EXPECT_FALSE(store->persistent());
  store->set("mirel:webdav:cred", "p");
  EXPECT_EQ(store->get("mirel:webdav:cred"), "p");
  fs::remove_all(dir);
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A private session bus with GNOME Keyring on it, its login keyring created
// and unlocked with a test password, all under a temporary home.
class KeyringSession {
 public:
  KeyringSession() {
    home_ = fs::temp_directory_path() / ("mirel-keyring-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!bus) return;
    char line[512] = {0};
    if (std::fgets(line, sizeof line, bus)) address_ = trimmed(line);
    if (std::fgets(line, sizeof line, bus)) busPid_ = std::atoi(line);
    ::pclose(bus);
    if (address_.empty() || busPid_ <= 0) return;
    const std::string env = "env DBUS_SESSION_BUS_ADDRESS='" + address_ + "' HOME='" +
                            home_.string() + "' XDG_DATA_HOME='" + (home_ / "data").string() +
                            "' XDG_RUNTIME_DIR='" + (home_ / "runtime").string() + "' ";
    FILE* keyring = ::popen(
        (env + "gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null 2>&1")
            .c_str(),
        "w");
    if (!keyring) return;
    std::fputs("mirel-test-password", keyring);
    ::pclose(keyring);
    // The daemon forks before it owns its bus name; until then a call would
    // start a second one by activation, outside our temporary home. Wait for
    // the name instead (busy machines take a while).
    const std::string owned = "env DBUS_SESSION_BUS_ADDRESS='" + address_ +
                              "' dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                              "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                              "string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'";
    for (int i = 0; i < 200 && !ready_; ++i) {
      ready_ = std::system(owned.c_str()) == 0;
      if (!ready_) ::usleep(50 * 1000);
    }
  }
  ~KeyringSession() {
    // The keyring daemon leaves when its bus goes away.
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  const fs::path& home() const { return home_; }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  fs::path home_;
  std::string address_;
  pid_t busPid_ = -1;
  bool ready_ = false;
};

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(LibsecretStore, KeepsSecretsInTheSystemKeyring) {
  if (!haveTool("dbus-daemon") || !haveTool("gnome-keyring-daemon")) {
    GTEST_SKIP() << "dbus-daemon and gnome-keyring-daemon are needed";
  }
  KeyringSession session;
  ASSERT_TRUE(session.ready());
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.address());
  // The daemon registers its name shortly after it forks; the probe waits
  // for the answer (activation covers the gap) up to its time-out.
  ASSERT_TRUE(secretServiceAvailable(20s));
  auto store = openSecretStore(20s);
  ASSERT_TRUE(store->persistent());

  const std::string secret = "rw-token-Zq81-not-in-any-file";
  EXPECT_EQ(store->get("mirel:readwise:token"), std::nullopt);
  store->set("mirel:readwise:token", secret);
  store->set("mirel:hardcover:token", "hc");
  store->set("mirel:readwise:token", secret);  // replaces, never duplicates
  EXPECT_EQ(store->get("mirel:readwise:token"), secret);
  EXPECT_EQ(store->get("mirel:hardcover:token"), "hc");

  // A second store object (a later run) reads the same item.
  LibsecretStore again;
  EXPECT_EQ(again.get("mirel:readwise:token"), secret);

  // The keyring file on disk is encrypted: the value is nowhere in plain text.
  for (const auto& entry : fs::recursive_directory_iterator(session.home())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(readFile(entry.path()).find(secret), std::string::npos) << entry.path();
    }
  }

  store->remove("mirel:readwise:token");
  store->remove("mirel:readwise:token");  // already gone: fine
  EXPECT_EQ(store->get("mirel:readwise:token"), std::nullopt);
  EXPECT_EQ(store->get("mirel:hardcover:token"), "hc");
}

}  // namespace
}  // namespace mirel::host
