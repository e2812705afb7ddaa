// The window's end of the command bridge, besides the command endpoint
// itself (scheme_ipc.h).
//
// attach() puts `__MIREL_IPC__` (see page_scripts.h), with this run's token,
// into the top frame of our own pages; its calls go to
// `POST mirel-app://localhost/__mirel/ipc`. Host events are delivered into the
// page through `__MIREL_IPC__.deliver`.
//
// All WebKit calls happen on the GTK main thread; events arriving on worker
// threads are handed over to it first.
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

  // Adds the top-frame script to `manager`. Main thread.
  void attach(WebKitUserContentManager* manager);

  // The web view that events go to; null stops delivery. Main thread.
  void setWebView(WebKitWebView* view);

  // host::EventTransport; any thread.
  void deliver(const std::string& windowLabel, const nlohmann::json& record) override;

  const std::string& token() const { return token_; }

 private:
  void deliverOnMainThread(const std::string& script);

  std::string token_;
  WebKitWebView* view_ = nullptr;  // strong reference while set
};

}  // namespace mirel::app
