// Keeps the program to one running instance per user.
//
// The first process to take an advisory lock on `<dir>/<name>.lock` is the
// primary: it listens on the Unix-domain socket `<dir>/<name>.sock` and hands
// every message that a later start sends it to a handler. Any later process
// is a secondary: it forwards its working directory and argument list to the
// primary and ends. The lock, not the socket file, decides who is primary, so
// a socket left behind by a crashed run never blocks the next start.
//
// Only peers running as the same user are talked to, in both directions; the
// folder must be the user's own and not writable by others.
//
//   SingleInstance instance({});
//   if (instance.acquire() == SingleInstance::Role::kSecondary) {
//     instance.forward({cwd, args});
//     return 0;
//   }
//   instance.setHandler([](InstanceMessage m) { ... });  // background thread
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::host {

// What a second start hands over.
struct InstanceMessage {
  std::string cwd;
  std::vector<std::string> args;  // program path first
};

// One JSON object {"cwd": …, "args": […]}, without a trailing newline.
std::string encodeInstanceMessage(const InstanceMessage& message);
// nullopt for anything that is not exactly that shape.
std::optional<InstanceMessage> decodeInstanceMessage(std::string_view text);

struct SingleInstanceOptions {
  std::filesystem::path dir;  // empty: mirel::runtimeDir()
  std::string name;           // empty: mirel::appIdentifier()
  // How long a secondary keeps retrying while the primary is still starting.
  std::chrono::milliseconds connectTimeout{5000};
  // How long a secondary waits for the primary's acknowledgement.
  std::chrono::milliseconds replyTimeout{5000};
};

class SingleInstance {
 public:
  enum class Role { kPrimary, kSecondary };
  using Handler = std::function<void(InstanceMessage)>;

  explicit SingleInstance(SingleInstanceOptions options);
  // A primary stops listening, removes its socket file and drops the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock or finds it taken. As primary, starts accepting at once;
  // messages that arrive before setHandler() are kept and handed over then.
  // Throws mirel::Error when the folder, lock or socket cannot be set up.
  Role acquire();

  // Primary only: every decoded message goes to `handler`, on the listening
  // thread, one at a time, in arrival order.
  void setHandler(Handler handler);

  // Secondary only: sends `message` and waits for the acknowledgement.
  // Throws mirel::Error ("not_available") when no primary answers in time.
  void forward(const InstanceMessage& message);

  const std::filesystem::path& lockPath() const;
  const std::filesystem::path& socketPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirel::host
