// The window's end of the command bridge.
//
// Messages posted by the top frame's `__MIREL_IPC__` (see page_scripts.h) to
// the WebKit handler "mirel" become dispatcher calls for window "main"; the
// result goes back as the reply to that message. A message without this run's
// token (any frame but the top one, which never gets the script) is refused
// like a command outside the grant. Host events are delivered into the page
// through `__MIREL_IPC__.deliver`.
//
// All WebKit calls happen on the GTK main thread; dispatcher results and
// events arriving on worker threads are handed over to it first.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "desktop/host/dispatcher.h"

namespace mirel::app {

class IpcBridge : public host::EventTransport {
 public:
  explicit IpcBridge(std::string token);
  ~IpcBridge() override;
  IpcBridge(const IpcBridge&) = delete;
  IpcBridge& operator=(const IpcBridge&) = delete;

  // Must be called before attach().
  void setDispatcher(host::Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

  // Registers the "mirel" handler (with replies) on `manager` and adds the
  // top-frame script. Main thread.
  void attach(WebKitUserContentManager* manager);

  // The web view that events go to; null stops delivery. Main thread.
  void setWebView(WebKitWebView* view);

  // host::EventTransport; any thread.
  void deliver(const std::string& windowLabel, const nlohmann::json& record) override;

  const std::string& token() const { return token_; }

 private:
  static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  void deliverOnMainThread(const std::string& script);

  std::string token_;
  host::Dispatcher* dispatcher_ = nullptr;
  WebKitWebView* view_ = nullptr;  // strong reference while set
};

// 32 random bytes as lower-case hex. Throws mirel::Error when the system
// cannot supply randomness.
std::string randomToken();

}  // namespace mirel::app
