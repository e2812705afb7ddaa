#include "desktop/app/ipc_bridge.h"

#include <utility>

#include "desktop/app/content_scheme.h"
#include "desktop/app/page_scripts.h"
#include "desktop/host/ipc_protocol.h"

namespace mirel::app {
namespace {

std::string dumpJson(const nlohmann::json& j) {
  // No indentation, no ASCII escaping, and invalid UTF-8 is replaced instead of throwing, so a
  // record with bad bytes still yields a script.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Allocated per event by deliver and deleted by the idle callback after it runs.
struct PendingScript {
  IpcBridge* bridge;
  std::string script;
};

}  // namespace

IpcBridge::IpcBridge(std::string token) : token_(std::move(token)) {}

// Drops the strong reference on the web view, if one is held.
IpcBridge::~IpcBridge() { setWebView(nullptr); }

void IpcBridge::attach(WebKitUserContentManager* manager) {
  // Only our own pages get the token: a top frame navigated elsewhere does not.
  const gchar* const allow[] = {"mirel-app://localhost/*", nullptr};
  const std::string endpoint = std::string(kPageOrigin) + host::kIpcPath;
  WebKitUserScript* script = webkit_user_script_new(
      ipcScript(token_, endpoint).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void IpcBridge::setWebView(WebKitWebView* view) {
  // Referencing the new view before releasing the old one keeps the view alive when the same view
  // is set twice.
  if (view) g_object_ref(view);
  if (view_) g_object_unref(view_);
  view_ = view;
}

void IpcBridge::deliver(const std::string& windowLabel, const nlohmann::json& record) {
  // Only events for the window labelled "main" reach the page; all others are dropped.
  if (windowLabel != "main") return;
  auto* p = new PendingScript{
      this, "window.__MIREL_IPC__ && window.__MIREL_IPC__.deliver(" + dumpJson(record) + ");"};
  // Always through the loop: an invoke from a worker after the loop has ended
  // would run here, off the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<PendingScript*>(data);
        s->bridge->deliverOnMainThread(s->script);
        delete s;
        return G_SOURCE_REMOVE;
      },
      p, nullptr);
}

void IpcBridge::deliverOnMainThread(const std::string& script) {
  // With no view set, the event is dropped. The evaluation has no callback, so its result and
  // errors are ignored.
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace mirel::app
