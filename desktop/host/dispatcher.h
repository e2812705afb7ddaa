// The host's command dispatcher: the one entry point through which the
// interface (desktop window or loopback mode) and mirel-cli reach native
// services ("plugin:<service>|<command>") and core commands
// ("<area>.<operation>").
//
// Every call names the window (or "mirel-cli") that makes it; only commands of
// the grant for that caller run ("Command X not allowed by ACL", code
// acl_denied; see grant.h); unknown names fail with
// "Command X not found". Calls run on host worker threads, never on the
// caller's interface thread, so a slow network request blocks nobody.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/command_registry.h"

namespace mirel::service {
class Service;
}

namespace mirel::host {

struct Call {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  Bytes bytes;                       // raw payload (e.g. a request body)
  std::string windowLabel = "main";  // who calls; the grant is per window
};

struct CallResult {
  bool ok = true;
  nlohmann::json value;        // result when ok and no bytes
  std::optional<Bytes> bytes;  // raw-bytes result
  std::string errorCode;       // when !ok: stable code
  std::string errorMessage;    // when !ok: the exact text the caller sees

  static CallResult success(nlohmann::json v) { return {true, std::move(v), std::nullopt, {}, {}}; }
  static CallResult raw(Bytes b) { return {true, nullptr, std::move(b), {}, {}}; }
  static CallResult failure(std::string code, std::string message) {
    return {false, nullptr, std::nullopt, std::move(code), std::move(message)};
  }
};

// Delivers host events into a page. `record` is
// { "event": name, "id": subscription id, "payload": …, "handler": callback id }.
class EventTransport {
 public:
  virtual ~EventTransport() = default;
  virtual void deliver(const std::string& windowLabel, const nlohmann::json& record) = 0;
};

// Read-only facts about the window for "plugin:window|…" queries; absent in
// modes without a native window (those queries answer from defaults).
class WindowQueries {
 public:
  virtual ~WindowQueries() = default;
  // Returns the answer to a granted read-only query, or nullopt if unknown.
  virtual std::optional<nlohmann::json> query(const std::string& command) = 0;
};

// What the page asks of the open-files dialog ("plugin:dialog|open_files").
struct OpenFilesRequest {
  std::vector<std::string> extensions;  // ".epub", ".fb2.zip"…; empty: any file
  bool multiple = false;
  std::string title;  // empty: the dialog's own
};

// The system's dialog for choosing files to open, shown over the window.
// Absent in modes without a native window (the loopback mode, mirel-cli),
// where the command fails with not_available and the page uses a file input.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Absolute paths of the chosen files, or nothing when the user cancelled.
  // Blocks the calling worker until the user has answered.
  virtual std::optional<std::vector<std::string>> openFiles(const OpenFilesRequest& request) = 0;
};

// Hands a URL to the system's default handler. Replaceable so tests can
// observe what would be opened.
using UrlOpener = std::function<void(const std::string& url)>;

// Shows files in the system's file manager; replaceable like UrlOpener.
using ItemRevealer = std::function<void(const std::vector<std::string>& paths)>;

struct HostOptions {
  std::string apiBase;            // service origin, no trailing "/"
  std::string storageDomain;      // object-storage domain of pre-signed URLs
  std::string pageOrigin;         // sent as "Origin" on bridged requests
  std::filesystem::path dataDir;  // key-value store files live here
  // When set, requests to the service origin are answered in-process.
  std::shared_ptr<service::Service> embeddedService;
  UrlOpener opener;       // default: GIO's default-handler launch
  ItemRevealer revealer;  // default: the file manager over D-Bus, else the folder
  // Told the paths the user chose in the open-files dialog before the page
  // gets them (import.importPath accepts those whatever their name).
  std::function<void(const std::vector<std::string>& paths)> onFilesChosen;
  // The test switch: the page may also call the commands of the test audience.
  bool testCommands = false;
};

class Dispatcher {
 public:
  Dispatcher(HostOptions options, const CommandRegistry& core);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void setEventTransport(EventTransport* transport);
  void setWindowQueries(WindowQueries* queries);
  void setFileDialogs(FileDialogs* dialogs);

  // Runs `call` on a host worker; `done` is called exactly once, on that worker.
  void dispatch(Call call, std::function<void(CallResult)> done);

  // Runs `call` on the calling thread (for mirel-cli and tests).
  CallResult dispatchSync(const Call& call);

  // Applies the deep-link rule to a start-up argument list (program path
  // first): a sole "mirel://…" argument becomes the current deep link.
  void setStartupArguments(const std::vector<std::string>& argv);

  // A second instance forwarded its argument list: when the rule yields a
  // link, it replaces the current one and "deep-link://new-url" is raised.
  void forwardArguments(const std::vector<std::string>& argv);

  // Raises a host event to every subscriber.
  void emit(const std::string& event, const nlohmann::json& payload);

  // Every command name the dispatcher knows, granted or not.
  std::vector<std::string> commandNames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The deep-link rule: exactly the program path and one argument that parses
// as a URL with the "mirel" scheme.
std::optional<std::string> deepLinkFromArguments(const std::vector<std::string>& argv);

}  // namespace mirel::host
