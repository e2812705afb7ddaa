// TEST HOOK for desktop/app/smoke_test.sh; inert unless the environment
// variable MIREL_SMOKE_REPORT names a file.
//
// After a page has loaded, it runs a probe in the page that waits (up to
// 20 s) for the route "/library", then calls "app.info" and
// "plugin:deep-link|get_current" through `__MIREL_IPC__`, asks the window
// queries, subscribes to "deep-link://new-url", checks that a same-origin
// frame's calls without the token are refused with 403 and that a sandboxed
// frame's call never runs, runs the link-click script against a recording
// stand-in in a frame, reads a body through the HTTP bridge as bytes, sends
// request bodies as bytes (one exactly at the service's body limit, one
// byte over it), asks for a byte range, and clicks two <a download> links:
// one in a sandboxed frame for a Blob of its opaque origin (so refused), and
// one for a Blob with a known JSON text as "mirel-reading-stats.json" (saved
// by the downloads test hook, downloads.h, when MIREL_SMOKE_SAVE_DIR is set).
// Then it takes a snapshot of the window (`<file>.png`) and writes `<file>`
// as JSON:
//   {path, info, deepLinks, nonBlank, window, frame, sandboxed, links, bridge,
//    requestBodies, range, download: {href, refusedHref}, config, …}
// Each deep link forwarded later by a second start is added as
//   {forwarded: [url…], forwardedEvents: [payload…], currentAfterForward}
// and the file is rewritten (atomically: the test polls it). A failed probe
// writes {error} and is retried on the next page load.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mirel::app {

class SmokeHook {
 public:
  // Null when MIREL_SMOKE_REPORT is not set.
  static std::unique_ptr<SmokeHook> fromEnvironment(WebKitWebView* view);

  SmokeHook(WebKitWebView* view, std::filesystem::path report);
  ~SmokeHook();
  SmokeHook(const SmokeHook&) = delete;
  SmokeHook& operator=(const SmokeHook&) = delete;

  // Main thread: a second start forwarded this deep link.
  void noteForwarded(const std::string& url);

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onProbeDone(GObject* view, GAsyncResult* result, gpointer self);
  static void onSnapshotDone(GObject* view, GAsyncResult* result, gpointer self);
  static void onForwardProbeDone(GObject* view, GAsyncResult* result, gpointer self);
  void runProbe();
  void runForwardProbe();
  void fail(const std::string& message);
  void write();

  WebKitWebView* view_;
  std::filesystem::path report_;
  nlohmann::json state_ = nlohmann::json::object();
  bool probing_ = false;
  bool probed_ = false;
  bool forwardProbing_ = false;
  std::vector<std::string> forwarded_;
};

}  // namespace mirel::app
