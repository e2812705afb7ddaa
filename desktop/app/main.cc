// mirel: the desktop window.
//
// Start-up, in order: single instance (a second start hands its arguments to
// the first and ends with 0), services (dispatcher, core, the in-process
// service), the configuration (built on its own 8 MiB-stack thread), the
// start-up deep link, then the window "main" on the root page, mirel-app://localhost/index.html.
// Closing the window ends the process with 0.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_identity.h"
#include "core/core.h"
#include "core/error.h"
#include "core/private_files.h"
#include "desktop/app/content_scheme.h"
#include "desktop/app/downloads.h"
#include "desktop/app/file_dialogs.h"
#include "desktop/app/gtk_window_queries.h"
#include "desktop/app/ipc_bridge.h"
#include "desktop/app/page_scripts.h"
#include "desktop/app/system_theme.h"
#include "desktop/app/test_hooks.h"
#include "desktop/host/book_route.h"
#include "desktop/host/content_table.h"
#include "desktop/host/dispatcher.h"
#include "desktop/host/ipc_protocol.h"
#include "desktop/host/libsecret_store.h"
#include "desktop/host/single_instance.h"
#include "service/in_process_client.h"
#include "service/service.h"

namespace mirel::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

// The window table.
struct WindowOptions {
  std::string label = "main";
  std::string title = kProductName;
  int width = 1280, height = 832;
  int minWidth = 800, minHeight = 600;
  std::string iconKey = "/icon-192.png";
};

// What the window needs, built once before it exists.
struct AppConfig {
  WindowOptions window;
  std::string token;
  SchemeContent content;
  std::optional<std::vector<std::uint8_t>> icon;
};

int couldNotRun(const std::string& why) {
  std::fprintf(stderr, "Mirel could not be run: %s\n", why.c_str());
  return 1;
}

std::string currentDirectory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

AppConfig buildConfig() {
  AppConfig config;
  config.token = host::newIpcToken();
  const host::ContentTable& table = host::ContentTable::embedded();
  config.content.table = &table;
  config.content.hostScript = hostConfigScript(hostConfig(apiBase(), storageDomain()));
  if (auto entry = table.find(config.window.iconKey)) {
    if (auto icon = table.resolve(config.window.iconKey); icon && icon->key == entry->key) {
      config.icon = std::move(icon->body);
    }
  }
  return config;
}

// std::thread cannot choose its stack size; pthreads can.
struct StackTask {
  std::function<void()> fn;
  std::exception_ptr error;
};

void* runStackTask(void* arg) {
  auto* task = static_cast<StackTask*>(arg);
  try {
    task->fn();
  } catch (...) {
    task->error = std::current_exception();
  }
  return nullptr;
}

// Runs `fn` on a new thread with a stack of `bytes` and waits for it; returns
// an error text when the thread cannot be made or `fn` throws.
std::optional<std::string> runWithStack(std::size_t bytes, std::function<void()> fn) {
  StackTask task{std::move(fn), nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, runStackTask, &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::string("its thread could not be created: ") + std::strerror(rc);
  pthread_join(thread, nullptr);
  if (task.error) {
    try {
      std::rethrow_exception(task.error);
    } catch (const std::exception& e) {
      return std::string(e.what());
    } catch (...) {
      return std::string("unknown failure");
    }
  }
  return std::nullopt;
}

GdkPixbuf* pixbufFromPng(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

struct Running {
  GtkWidget* window = nullptr;
  int exitCode = 0;
  std::string failure;
};

gboolean quitOnSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  auto* running = static_cast<Running*>(data);
  running->exitCode = 1;
  running->failure = reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web view crashed"
                                                          : "the web view ran out of memory";
  gtk_main_quit();
}

// A page may ask for a new window (target "_blank" where our link script is
// absent); the window table allows exactly one window, so decline.
GtkWidget* refuseNewWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const std::string builtInBase = builtInApiBase();

  // 1. Single instance.
  std::unique_ptr<host::SingleInstance> instance;
  try {
    instance = std::make_unique<host::SingleInstance>(host::SingleInstanceOptions{});
    if (instance->acquire() == host::SingleInstance::Role::kSecondary) {
      instance->forward({currentDirectory(), args});
      return 0;
    }
  } catch (const Error& e) {
    return couldNotRun(e.what());
  }

  g_set_prgname(appIdentifier());
  g_set_application_name(kProductName);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Mirel needs a display; run `mirel-cli serve` for the loopback mode\n");
    return 1;
  }

  // 2. Services.
  const fs::path dataDir = defaultDataDir();
  try {
    createPrivateDirectories(dataDir);
  } catch (const Error& e) {
    return couldNotRun(e.what());
  }

  std::unique_ptr<Core> core;
  std::unique_ptr<host::Dispatcher> dispatcher;
  try {
    // Without a keyring answering, secrets stay in memory and the screens say so.
    host::HostOptions options;
    options.apiBase = apiBase();
    options.storageDomain = storageDomain();
    options.pageOrigin = kPageOrigin;
    options.dataDir = dataDir;
    CoreOptions coreOptions{dataDir, host::openSecretStore()};
    // With no other service origin configured, the service runs in-process.
    if (options.apiBase == builtInBase) {
      service::ServiceOptions serviceOptions;
      serviceOptions.databaseUrl = (dataDir / "service.db").string();
      serviceOptions.translate = service::translateRelayFromEnvironment(
          [](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            if (value == nullptr) return std::nullopt;
            return std::string(value);
          });
      options.embeddedService = std::make_shared<service::Service>(serviceOptions);
      coreOptions.serviceClient =
          std::make_shared<service::InProcessClient>(options.embeddedService);
    }
    core = std::make_unique<Core>(std::move(coreOptions));
    options.onFilesChosen = [&core](const std::vector<std::string>& paths) {
      core->rememberChosenFiles(paths);
    };
    dispatcher = std::make_unique<host::Dispatcher>(std::move(options), core->commands());
    // Changes come from commands, which end before the dispatcher does.
    core->addLibraryChangeListener([&dispatcher] {
      if (dispatcher) dispatcher->emit(kLibraryChangeEvent, nullptr);
    });
    core->addEventListener([&dispatcher](const std::string& event) {
      if (dispatcher) dispatcher->emit(event, nullptr);
    });
  } catch (const std::exception& e) {
    return couldNotRun(e.what());
  }

  // Set once the window exists; touched on the main thread only.
  WindowTestHook* testHook = nullptr;
  instance->setHandler([&dispatcher, &testHook](host::InstanceMessage message) {
    dispatcher->forwardArguments(message.args);
    if (auto link = host::deepLinkFromArguments(message.args)) {
      auto* data = new std::pair<WindowTestHook**, std::string>(&testHook, *link);
      g_main_context_invoke(
          nullptr,
          [](gpointer p) -> gboolean {
            auto* d = static_cast<std::pair<WindowTestHook**, std::string>*>(p);
            if (*d->first) (*d->first)->noteForwarded(d->second);
            delete d;
            return G_SOURCE_REMOVE;
          },
          data);
    }
  });

  // 3. Configuration.
  AppConfig config;
  if (auto failure = runWithStack(kConfigStackBytes, [&config] { config = buildConfig(); })) {
    std::fprintf(stderr, "Mirel could not build its configuration: %s\n", failure->c_str());
    return 1;
  }

  // Read per request of host.js, so a reload starts with the current values.
  config.content.prefs = [&core] { return localSettingsSnapshot(core->localSettings()); };
  config.content.bookRoute = host::toHostBookRoute(core->bookRoute());

  // 4. Deep link at start.
  dispatcher->setStartupArguments(args);

  // 5. The window.
  auto bridge = std::make_unique<IpcBridge>(config.token);
  dispatcher->setEventTransport(bridge.get());
  config.content.ipc.token = config.token;
  config.content.ipc.dispatcher = dispatcher.get();

  const std::string webData = (dataDir / "webview").string();
  const std::string webCache = (dataDir / "webview-cache").string();
  WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
      "base-data-directory", webData.c_str(), "base-cache-directory", webCache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
  g_object_unref(storage);
  registerContentScheme(context, &config.content);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  bridge->attach(scripts);
  WebKitUserScript* links =
      webkit_user_script_new(linkClickScript().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, links);
  webkit_user_script_unref(links);

  Running running;
  running.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);
  if (!running.window || !view) return couldNotRun("the window or web view could not be created");

  GtkWindow* window = GTK_WINDOW(running.window);
  gtk_window_set_title(window, config.window.title.c_str());
  gtk_window_set_default_size(window, config.window.width, config.window.height);
  GdkGeometry hints{};
  hints.min_width = config.window.minWidth;
  hints.min_height = config.window.minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  gtk_window_set_deletable(window, TRUE);
  if (config.icon) {
    if (GdkPixbuf* icon = pixbufFromPng(*config.icon)) {
      gtk_window_set_icon(window, icon);
      g_object_unref(icon);
    }
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(running.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Running*>(data)->window = nullptr;
                     // Also reached when main() destroys the window after the loop ended.
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   &running);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &running);
  g_signal_connect(view, "create", G_CALLBACK(refuseNewWindow), nullptr);

  // The page's file exports arrive as downloads; they are saved where the user says.
  DownloadOptions downloads{window, testDownloadFolder()};
  handleDownloads(context, &downloads);

  WebKitWebView* webView = WEBKIT_WEB_VIEW(view);
  bridge->setWebView(webView);
  GtkWindowQueries queries(window, view);
  dispatcher->setWindowQueries(&queries);
  GtkFileDialogs fileDialogs(window);
  dispatcher->setFileDialogs(&fileDialogs);
  // The page asks for the preference once ("plugin:window|theme") and then follows it.
  SystemThemeWatcher themeWatcher([&dispatcher](std::string_view theme) {
    if (dispatcher) dispatcher->emit(kSystemThemeEvent, std::string(theme));
  });

  std::unique_ptr<WindowTestHook> hook = makeWindowTestHook(webView);
  if (hook) {
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(webView), TRUE);
  }
  testHook = hook.get();

  guint term = g_unix_signal_add(SIGTERM, quitOnSignal, nullptr);
  guint intr = g_unix_signal_add(SIGINT, quitOnSignal, nullptr);
  gtk_widget_show_all(running.window);
  gtk_window_present(window);
  webkit_web_view_load_uri(webView, kStartUrl);

  // 7. Until the window closes.
  gtk_main();

  g_source_remove(term);
  g_source_remove(intr);
  testHook = nullptr;
  dispatcher->setWindowQueries(nullptr);
  queries.reset();
  // Answers a worker still waiting on a dialog, so the dispatcher can end.
  dispatcher->setFileDialogs(nullptr);
  fileDialogs.close();
  bridge->setWebView(nullptr);
  hook.reset();
  if (running.window) gtk_widget_destroy(running.window);
  // Workers may still finish calls; they must not reach a bridge that is gone.
  instance.reset();
  config.content.ipc.dispatcher = nullptr;
  dispatcher.reset();
  bridge.reset();
  g_signal_handlers_disconnect_by_data(context, &downloads);
  g_object_unref(context);
  if (running.exitCode != 0) return couldNotRun(running.failure);
  return 0;
}

}  // namespace
}  // namespace mirel::app

int main(int argc, char** argv) { return mirel::app::run(argc, argv); }
