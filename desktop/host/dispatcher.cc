/*
 * Routes each call from a page to either the core command registry or one of the host's own
 * handlers, after checking that the command exists, that the calling window is granted it and that
 * its arguments form an object. dispatch runs calls on a worker pool and hands the result to a
 * callback, while dispatchSync turns every thrown error into a failure result. Handlers share an
 * HTTP bridge, key-value stores, an event subscription map under its own mutex and the latest deep
 * link under another. The event transport, window queries and file dialogs are attached later
 * through atomic pointers and may be absent.
 */
#include "desktop/host/dispatcher.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

#include "core/app_identity.h"
#include "core/error.h"
#include "desktop/host/grant.h"
#include "desktop/host/http_bridge.h"
#include "desktop/host/kv_store.h"
#include "desktop/host/opener.h"
#include "desktop/host/worker_pool.h"

namespace mirel::host {
namespace {

using json = nlohmann::json;

// Size given to the worker pool that runs every dispatched call.
constexpr std::size_t kMaxWorkers = 64;
// Event name that forwarded deep links are emitted under; listeners subscribe to this exact
// string.
constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// Ids arrive as JSON numbers; anything that is not a non-negative integer
// is no id of ours.
std::uint64_t requireId(const json& args, const char* field) {
  // Accepts unsigned or non-negative signed JSON integers: 7 gives 7, while -1, 2.5, "7" or a
  // missing field all reach the throw below.
  auto it = args.find(field);
  if (it != args.end()) {
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      return static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
  }
  throw Error(kInvalidArgument, std::string("argument '") + field + "' must be an id");
}

// Returns a reference into args, valid only while args lives; only presence is checked, not type.
const json& requireField(const json& args, const char* field) {
  auto it = args.find(field);
  if (it == args.end())
    throw Error(kInvalidArgument, std::string("argument '") + field + "' is missing");
  return *it;
}

// Which events a subscription takes, or to whom an event is sent: every
// window, or the windows with one label.
struct EventTarget {
  // Defaults to any window, so EventTarget{} is the broadcast target.
  bool any = true;
  std::string label;
};

// A bare string is taken as a window label. An object needs a string kind; "Any" broadcasts, and
// any other kind reads a required text label.
EventTarget parseTarget(const json& target) {
  if (target.is_string()) return {false, target.get<std::string>()};
  if (!target.is_object())
    throw Error(kInvalidArgument, "argument 'target' must be an event target");
  auto kind = target.find("kind");
  if (kind == target.end() || !kind->is_string()) {
    throw Error(kInvalidArgument, "argument 'target.kind' must be a string");
  }
  if (*kind == "Any") return {};
  return {false, requireString(target, "label")};
}

// One listener registration; the handler is kept as sent and echoed back in every record delivered
// for it.
struct Subscription {
  std::string event;
  EventTarget filter;
  json handler;
  std::string windowLabel;  // the window that subscribed
};

// Fixed answers used when no WindowQueries is attached or it gives none; a command missing here
// throws kNotAvailable rather than answering null. The function-local static is initialized once
// even with concurrent workers.
json windowDefault(const std::string& command) {
  static const std::map<std::string, json, std::less<>> defaults = {
      {"plugin:window|title", kProductName},
      {"plugin:window|inner_size", {{"width", 1280}, {"height", 832}}},
      {"plugin:window|outer_size", {{"width", 1280}, {"height", 832}}},
      {"plugin:window|inner_position", {{"x", 0}, {"y", 0}}},
      {"plugin:window|outer_position", {{"x", 0}, {"y", 0}}},
      {"plugin:window|scale_factor", 1.0},
      {"plugin:window|is_fullscreen", false},
      {"plugin:window|is_maximized", false},
      {"plugin:window|is_minimized", false},
      {"plugin:window|is_focused", true},
      {"plugin:window|is_decorated", true},
      {"plugin:window|is_resizable", true},
      {"plugin:window|is_visible", true},
      {"plugin:window|theme", "light"},
      {"plugin:window|current_monitor", nullptr},
      {"plugin:window|primary_monitor", nullptr},
      {"plugin:window|available_monitors", json::array()},
  };
  auto it = defaults.find(command);
  if (it == defaults.end()) throw Error(kNotAvailable, "no answer for " + command);
  return it->second;
}

// g_get_user_special_dir returns null when the folder is not set for the user; that becomes
// kNotAvailable instead of an empty path.
std::filesystem::path specialDir(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) throw Error(kNotAvailable, "this folder is not configured");
  return dir;
}

// The base folders of "plugin:path|resolve_directory", by their numbers.
std::filesystem::path baseDirectory(std::int64_t directory, const std::filesystem::path& dataDir) {
  // Some numbers share a folder (4 and 5, 14 and 15), some append the app identifier or a fixed
  // subfolder, and numbers with no case, such as 11 or 19, throw.
  const std::filesystem::path app = appIdentifier();
  switch (directory) {
    case 1:
      return specialDir(G_USER_DIRECTORY_MUSIC);
    case 2:
      return g_get_user_cache_dir();
    case 3:
      return g_get_user_config_dir();
    case 4:
    case 5:
      return g_get_user_data_dir();
    case 6:
      return specialDir(G_USER_DIRECTORY_DOCUMENTS);
    case 7:
      return specialDir(G_USER_DIRECTORY_DOWNLOAD);
    case 8:
      return specialDir(G_USER_DIRECTORY_PICTURES);
    case 9:
      return specialDir(G_USER_DIRECTORY_PUBLIC_SHARE);
    case 10:
      return specialDir(G_USER_DIRECTORY_VIDEOS);
    case 12:
      return g_get_tmp_dir();
    case 13:
      return std::filesystem::path(g_get_user_config_dir()) / app;
    case 14:
    case 15:
      return dataDir;
    case 16:
      return std::filesystem::path(g_get_user_cache_dir()) / app;
    case 17:
      return dataDir / "logs";
    case 18:
      return specialDir(G_USER_DIRECTORY_DESKTOP);
    case 20:
      return std::filesystem::path(g_get_user_data_dir()) / "fonts";
    case 21:
      return g_get_home_dir();
    case 22:
      return g_get_user_runtime_dir();
    case 23:
      return specialDir(G_USER_DIRECTORY_TEMPLATES);
    default:
      throw Error(kNotAvailable, "no folder for directory " + std::to_string(directory));
  }
}

// An extension as the dialog's filter takes it: a dot, then letters, digits
// and the joints of compound ones (".fb2.zip"); no glob or path characters.
bool isExtension(const std::string& text) {
  // Length 2 to 32 starting with a dot: ".epub" and ".fb2.zip" pass, while ".", "epub" and
  // "*.epub" fail.
  if (text.size() < 2 || text.size() > 32 || text[0] != '.') return false;
  return std::all_of(text.begin() + 1, text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '+';
  });
}

// Every accept entry is validated, so one bad entry rejects the whole call; multiple keeps its
// default when missing or null, and a missing title becomes empty.
OpenFilesRequest openFilesRequest(const json& args) {
  OpenFilesRequest request;
  const json& accept = requireField(args, "accept");
  if (!accept.is_array()) throw Error(kInvalidArgument, "argument 'accept' must be a list");
  for (const json& e : accept) {
    if (!e.is_string() || !isExtension(e.get<std::string>())) {
      throw Error(kInvalidArgument, "argument 'accept' must hold extensions like \".epub\"");
    }
    request.extensions.push_back(e.get<std::string>());
  }
  if (auto it = args.find("multiple"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean()) throw Error(kInvalidArgument, "argument 'multiple' must be a boolean");
    request.multiple = it->get<bool>();
  }
  request.title = optionalString(args, "title").value_or("");
  return request;
}

}  // namespace

// Per-dispatcher state and every host handler. Members are built in declaration order, so the
// initializers of dataDir, http and stores read the already moved options and dataDir members, not
// the parameter.
struct Dispatcher::Impl {
  using Handler = CallResult (Impl::*)(const Call&, const json&);

  HostOptions options;
  const CommandRegistry& core;
  std::filesystem::path dataDir;
  HttpBridge http;
  KvStores stores;
  // Atomic because they are set from outside the pool while workers load them; null means the
  // feature is not attached.
  std::atomic<EventTransport*> transport{nullptr};
  std::atomic<WindowQueries*> windowQueries{nullptr};
  std::atomic<FileDialogs*> fileDialogs{nullptr};

  // Guards currentDeepLink, written from start-up and forwarded arguments and read by get_current
  // on workers.
  std::mutex deepLinkMutex;
  std::optional<std::string> currentDeepLink;

  // Guards subscriptions and nextSubscription; ids count up from 1.
  std::mutex eventsMutex;
  std::map<std::uint64_t, Subscription> subscriptions;
  std::uint64_t nextSubscription = 1;

  WorkerPool pool{kMaxWorkers};  // last: its tasks use everything above

  // An empty dataDir in options falls back to defaultDataDir(), and the stores live under
  // whichever folder results.
  Impl(HostOptions o, const CommandRegistry& registry)
      : options(std::move(o)),
        core(registry),
        dataDir(options.dataDir.empty() ? defaultDataDir() : options.dataDir),
        http(HttpBridgeOptions{
            {options.apiBase, options.storageDomain}, options.pageOrigin, options.embeddedService}),
        stores(dataDir) {}

  static const std::map<std::string, Handler, std::less<>>& handlers();

  // Checks run in order: existence, grant, argument shape, execution. Names with the plugin:
  // prefix skip the core lookup and get empty audiences, so they run only as host commands; a core
  // name is one with at least one audience.
  CallResult run(const Call& call) {
    const std::string& name = call.command;
    const Audiences audiences = name.starts_with("plugin:") ? Audiences() : core.audiencesOf(name);
    const bool isCore = !audiences.empty();
    if (!isCore && !isHostCommand(name)) throw Error(kNotFound, "Command " + name + " not found");
    if (!isGranted(call.windowLabel, name, audiences, options.testCommands)) {
      throw Error(kAclDenied, "Command " + name + " not allowed by ACL");
    }
    // Both branches are lvalues so the arguments are never copied: a copy
    // recurses once per level of nesting.
    const json& args = call.args.is_null() ? noArguments() : call.args;
    if (!args.is_object())
      throw Error(kInvalidArgument, "arguments of " + name + " must be an object");
    if (isCore) {
      // A core command's byte output wins over its JSON and is sent raw.
      CommandOutput out = core.run(name, CommandInput{args, call.bytes});
      if (out.bytes) return CallResult::raw(std::move(*out.bytes));
      return CallResult::success(std::move(out.json));
    }
    // A host command that passes the checks but has no handler here is reported as not available,
    // not as not found.
    auto it = handlers().find(name);
    if (it == handlers().end()) throw Error(kNotAvailable, "Command " + name + " is not available");
    return (this->*(it->second))(call, args);
  }

  // HTTP bridge.
  CallResult fetch(const Call& call, const json& args) {
    // clientConfig and the call's raw bytes go to the bridge as given; the fetch_* handlers below
    // address a request by its rid.
    return CallResult::success(http.fetch(requireField(args, "clientConfig"), call.bytes));
  }
  CallResult fetchSend(const Call&, const json& args) {
    return CallResult::success(toJson(http.send(requireId(args, "rid"))));
  }
  CallResult fetchReadBody(const Call&, const json& args) {
    // The body goes back as raw bytes, not JSON.
    return CallResult::raw(http.readBody(requireId(args, "rid")));
  }
  CallResult fetchCancel(const Call&, const json& args) {
    http.cancel(requireId(args, "rid"));
    return CallResult::success(nullptr);
  }
  CallResult fetchCancelBody(const Call&, const json& args) {
    http.cancelBody(requireId(args, "rid"));
    return CallResult::success(nullptr);
  }

  // Opener.
  CallResult openUrl(const Call&, const json& args) {
    const std::string& url = requireString(args, "url");
    optionalString(args, "with");  // never given; only its type is checked
    // The URL check runs before either opener, so a hook set in options only sees URLs that pass
    // it.
    checkOpenerUrl(url);
    if (options.opener) {
      options.opener(url);
    } else {
      openWithDefaultHandler(url);
    }
    return CallResult::success(nullptr);
  }
  CallResult revealItemInDir(const Call&, const json& args) {
    const json& list = requireField(args, "paths");
    if (!list.is_array()) throw Error(kInvalidArgument, "argument 'paths' must be a list");
    std::vector<std::string> paths;
    for (const json& p : list) {
      if (!p.is_string()) throw Error(kInvalidArgument, "argument 'paths' must hold texts");
      paths.push_back(p.get<std::string>());
    }
    // options.revealer replaces the file manager when set; paths are passed on with only their
    // types checked.
    if (options.revealer) {
      options.revealer(paths);
    } else {
      revealItemsInFileManager(paths);
    }
    return CallResult::success(nullptr);
  }

  // Deep links.
  CallResult deepLinkCurrent(const Call&, const json&) {
    // Replies null when no link has arrived, else a one-element list with the latest link.
    std::lock_guard lock(deepLinkMutex);
    if (!currentDeepLink) return CallResult::success(nullptr);
    return CallResult::success(json::array({*currentDeepLink}));
  }

  // Key-value store.
  CallResult storeLoad(const Call&, const json& args) {
    // A missing options field becomes JSON null for storeOptionsFromJson; the path itself is
    // checked by stores.load.
    json opts = args.contains("options") ? args["options"] : json();
    StoreOptions storeOptions = storeOptionsFromJson(opts);
    return CallResult::success(stores.load(requireString(args, "path"), storeOptions));
  }
  CallResult storeGetStore(const Call&, const json& args) {
    const std::string& path = requireString(args, "path");
    // The name is validated before lookup; an unknown store gives null instead of an error.
    checkStoreName(path);
    std::optional<std::uint64_t> id = stores.find(path);
    return CallResult::success(id ? json(*id) : json(nullptr));
  }
  CallResult storeGet(const Call&, const json& args) {
    auto [value, exists] = stores.get(requireId(args, "rid"), requireString(args, "key"));
    // Replies [value, exists], so a stored null can be told apart from a missing key.
    return CallResult::success(json::array({std::move(value), exists}));
  }
  CallResult storeSet(const Call&, const json& args) {
    // A missing value is stored as JSON null rather than rejected.
    json value = args.contains("value") ? args["value"] : json();
    stores.set(requireId(args, "rid"), requireString(args, "key"), std::move(value));
    return CallResult::success(nullptr);
  }
  CallResult storeHas(const Call&, const json& args) {
    return CallResult::success(stores.has(requireId(args, "rid"), requireString(args, "key")));
  }
  CallResult storeDelete(const Call&, const json& args) {
    return CallResult::success(stores.erase(requireId(args, "rid"), requireString(args, "key")));
  }
  CallResult storeClear(const Call&, const json& args) {
    stores.clear(requireId(args, "rid"));
    return CallResult::success(nullptr);
  }
  CallResult storeReset(const Call&, const json& args) {
    stores.reset(requireId(args, "rid"));
    return CallResult::success(nullptr);
  }
  CallResult storeKeys(const Call&, const json& args) {
    return CallResult::success(stores.keys(requireId(args, "rid")));
  }
  CallResult storeValues(const Call&, const json& args) {
    return CallResult::success(stores.values(requireId(args, "rid")));
  }
  CallResult storeEntries(const Call&, const json& args) {
    return CallResult::success(stores.entries(requireId(args, "rid")));
  }
  CallResult storeLength(const Call&, const json& args) {
    return CallResult::success(stores.length(requireId(args, "rid")));
  }
  CallResult storeReload(const Call&, const json& args) {
    stores.reload(requireId(args, "rid"));
    return CallResult::success(nullptr);
  }
  CallResult storeSave(const Call&, const json& args) {
    stores.save(requireId(args, "rid"));
    return CallResult::success(nullptr);
  }

  // Events.
  CallResult eventListen(const Call& call, const json& args) {
    // The subscription is filled before the lock is taken, so a bad argument never leaves a
    // partial entry; only the id is assigned under the lock.
    Subscription s;
    s.event = requireString(args, "event");
    s.filter = args.contains("target") ? parseTarget(args["target"]) : EventTarget{};
    s.handler = requireField(args, "handler");
    s.windowLabel = call.windowLabel;
    std::lock_guard lock(eventsMutex);
    std::uint64_t id = nextSubscription++;
    subscriptions.emplace(id, std::move(s));
    return CallResult::success(id);
  }
  // The event name must be present as text even though only eventId selects what is removed; an
  // unknown id is ignored.
  CallResult eventUnlisten(const Call&, const json& args) {
    requireString(args, "event");
    std::uint64_t id = requireId(args, "eventId");
    std::lock_guard lock(eventsMutex);
    subscriptions.erase(id);
    return CallResult::success(nullptr);
  }
  // Without a payload field every subscriber of the event gets a JSON null payload.
  CallResult eventEmit(const Call&, const json& args) {
    deliver(requireString(args, "event"), args.contains("payload") ? args["payload"] : json(),
            std::nullopt);
    return CallResult::success(nullptr);
  }
  // An Any target makes this the same as emit; otherwise the label selects windows as deliver
  // describes.
  CallResult eventEmitTo(const Call&, const json& args) {
    EventTarget target = parseTarget(requireField(args, "target"));
    deliver(requireString(args, "event"), args.contains("payload") ? args["payload"] : json(),
            target.any ? std::nullopt : std::optional<std::string>(target.label));
    return CallResult::success(nullptr);
  }

  // Without a label every subscriber of `event` gets it; with one, the
  // subscribers in that window and those that asked for that label.
  void deliver(const std::string& event, const json& payload,
               const std::optional<std::string>& label) {
    // Records are gathered under eventsMutex and sent after it is released, so the transport is
    // never called with the lock held.
    std::vector<std::pair<std::string, json>> records;
    {
      std::lock_guard lock(eventsMutex);
      for (const auto& [id, s] : subscriptions) {
        if (s.event != event) continue;
        if (label) {
          // Example: with label "main", a listener in window "main" with an Any filter gets the
          // event, and so does one in window "aux" that asked for "main"; a listener in "main"
          // whose filter names "aux" does not.
          bool wanted = s.filter.any ? s.windowLabel == *label : s.filter.label == *label;
          if (!wanted) continue;
        }
        records.emplace_back(
            s.windowLabel,
            json{{"event", event}, {"id", id}, {"payload", payload}, {"handler", s.handler}});
      }
    }
    EventTransport* t = transport.load();
    // With no transport attached the event is dropped, not queued.
    if (!t) return;
    for (const auto& [window, record] : records) t->deliver(window, record);
  }

  // The open-files dialog. The reply is {paths} or null for a cancel, so the
  // page can tell "nothing chosen" from a failure.
  CallResult openFiles(const Call&, const json& args) {
    // Arguments are checked before the dialog lookup, so a bad request fails as an invalid
    // argument even when no window exists.
    OpenFilesRequest request = openFilesRequest(args);
    FileDialogs* dialogs = fileDialogs.load();
    if (!dialogs) throw Error(kNotAvailable, "no file dialog without a window");
    std::optional<std::vector<std::string>> paths = dialogs->openFiles(request);
    // An empty choice counts as a cancel, so onFilesChosen only ever sees a non-empty list.
    if (!paths || paths->empty()) return CallResult::success(nullptr);
    if (options.onFilesChosen) options.onFilesChosen(*paths);
    return CallResult::success(json{{"paths", *paths}});
  }

  // Window, application and path queries.
  CallResult windowQuery(const Call& call, const json&) {
    // An attached WindowQueries answers first; when it gives nothing, the fixed default applies.
    if (WindowQueries* q = windowQueries.load()) {
      if (std::optional<json> answer = q->query(call.command)) return CallResult::success(*answer);
    }
    return CallResult::success(windowDefault(call.command));
  }
  CallResult appVersion(const Call&, const json&) { return CallResult::success(kVersion); }
  CallResult appName(const Call&, const json&) { return CallResult::success(kProductName); }
  CallResult appIdentifierQuery(const Call&, const json&) {
    return CallResult::success(appIdentifier());
  }
  // Example: directory 17 with path "a/b" gives dataDir/logs/a/b. An empty or missing path returns
  // the base itself; an absolute one is refused because appending it would replace the base.
  CallResult resolveDirectory(const Call&, const json& args) {
    std::filesystem::path base = baseDirectory(requireInteger(args, "directory"), dataDir);
    std::optional<std::string> sub = optionalString(args, "path");
    if (sub && !sub->empty()) {
      if (std::filesystem::path(*sub).is_absolute()) {
        throw Error(kInvalidArgument, "argument 'path' must be relative");
      }
      base /= *sub;
    }
    return CallResult::success(base.string());
  }
};

// Built once on first use. Every main-window host command under plugin:window| is routed to
// windowQuery, and emplace leaves any name already in the table untouched.
const std::map<std::string, Dispatcher::Impl::Handler, std::less<>>& Dispatcher::Impl::handlers() {
  static const std::map<std::string, Handler, std::less<>> table = [] {
    std::map<std::string, Handler, std::less<>> t = {
        {"plugin:http|fetch", &Impl::fetch},
        {"plugin:http|fetch_send", &Impl::fetchSend},
        {"plugin:http|fetch_read_body", &Impl::fetchReadBody},
        {"plugin:http|fetch_cancel", &Impl::fetchCancel},
        {"plugin:http|fetch_cancel_body", &Impl::fetchCancelBody},
        {"plugin:opener|open_url", &Impl::openUrl},
        {"plugin:opener|reveal_item_in_dir", &Impl::revealItemInDir},
        {"plugin:deep-link|get_current", &Impl::deepLinkCurrent},
        {"plugin:store|load", &Impl::storeLoad},
        {"plugin:store|get_store", &Impl::storeGetStore},
        {"plugin:store|get", &Impl::storeGet},
        {"plugin:store|set", &Impl::storeSet},
        {"plugin:store|has", &Impl::storeHas},
        {"plugin:store|delete", &Impl::storeDelete},
        {"plugin:store|clear", &Impl::storeClear},
        {"plugin:store|reset", &Impl::storeReset},
        {"plugin:store|keys", &Impl::storeKeys},
        {"plugin:store|values", &Impl::storeValues},
        {"plugin:store|entries", &Impl::storeEntries},
        {"plugin:store|length", &Impl::storeLength},
        {"plugin:store|reload", &Impl::storeReload},
        {"plugin:store|save", &Impl::storeSave},
        {"plugin:event|listen", &Impl::eventListen},
        {"plugin:event|unlisten", &Impl::eventUnlisten},
        {"plugin:event|emit", &Impl::eventEmit},
        {"plugin:event|emit_to", &Impl::eventEmitTo},
        {"plugin:app|version", &Impl::appVersion},
        {"plugin:app|name", &Impl::appName},
        {"plugin:app|identifier", &Impl::appIdentifierQuery},
        {"plugin:path|resolve_directory", &Impl::resolveDirectory},
        {"plugin:dialog|open_files", &Impl::openFiles},
    };
    for (std::string_view name : mainWindowHostCommands()) {
      if (name.starts_with("plugin:window|")) t.emplace(std::string(name), &Impl::windowQuery);
    }
    return t;
  }();
  return table;
}

Dispatcher::Dispatcher(HostOptions options, const CommandRegistry& core)
    : impl_(std::make_unique<Impl>(std::move(options), core)) {}

Dispatcher::~Dispatcher() {
  // Unblock calls that wait on the network, then let the pool finish every
  // posted call while everything it uses still exists.
  impl_->http.shutdown();
  impl_->pool.join();
}

// Each setter stores a raw pointer that the caller keeps owning; a call already running may still
// use the previous value.
void Dispatcher::setEventTransport(EventTransport* transport) { impl_->transport = transport; }

void Dispatcher::setWindowQueries(WindowQueries* queries) { impl_->windowQueries = queries; }

void Dispatcher::setFileDialogs(FileDialogs* dialogs) { impl_->fileDialogs = dialogs; }

// Returns at once; the call moves into a pool task that captures this, which is why the destructor
// joins the pool. done runs on the worker thread.
void Dispatcher::dispatch(Call call, std::function<void(CallResult)> done) {
  impl_->pool.post([this, call = std::move(call), done = std::move(done)]() mutable {
    CallResult result = dispatchSync(call);
    try {
      done(std::move(result));
    } catch (...) {
      // The transport's failure to deliver must not take the worker down.
    }
  });
}

// Every exception becomes a failure result: an Error keeps its own code, a JSON library error
// counts as invalid argument and any other exception as internal, so callers never see a throw.
CallResult Dispatcher::dispatchSync(const Call& call) {
  try {
    return impl_->run(call);
  } catch (const Error& e) {
    return CallResult::failure(e.code(), e.what());
  } catch (const nlohmann::json::exception& e) {
    return CallResult::failure(kInvalidArgument, e.what());
  } catch (const std::exception& e) {
    return CallResult::failure(kInternal, e.what());
  } catch (...) {
    return CallResult::failure(kInternal, "unknown failure in " + call.command);
  }
}

// Records the link without emitting, for the page to fetch with get_current; arguments that hold
// no deep link leave any earlier link in place.
void Dispatcher::setStartupArguments(const std::vector<std::string>& argv) {
  std::optional<std::string> link = deepLinkFromArguments(argv);
  if (!link) return;
  std::lock_guard lock(impl_->deepLinkMutex);
  impl_->currentDeepLink = std::move(link);
}

void Dispatcher::forwardArguments(const std::vector<std::string>& argv) {
  // A second start's link both replaces the current one and notifies every listener; it is copied
  // into the state because it is used again for the payload.
  std::optional<std::string> link = deepLinkFromArguments(argv);
  if (!link) return;
  {
    std::lock_guard lock(impl_->deepLinkMutex);
    impl_->currentDeepLink = *link;
  }
  emit(kDeepLinkEvent, json::array({*link}));
}

void Dispatcher::emit(const std::string& event, const nlohmann::json& payload) {
  impl_->deliver(event, payload, std::nullopt);
}

// Host commands come first, then core ones, with no duplicates removed.
std::vector<std::string> Dispatcher::commandNames() const {
  std::vector<std::string> names;
  for (std::string_view n : mainWindowHostCommands()) names.emplace_back(n);
  for (std::string_view n : ungrantedHostCommands()) names.emplace_back(n);
  for (const CommandInfo& info : impl_->core.list()) names.push_back(info.name);
  return names;
}

}  // namespace mirel::host
