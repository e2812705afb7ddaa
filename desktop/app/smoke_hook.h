// The window's test harness for desktop/app/smoke_test.sh, linked only into
// the test build's window, `mirel-smoke` (test_hooks.h); inert unless the
// environment variable MIREL_SMOKE_REPORT names a file. Downloads are then
// saved without a dialog into MIREL_SMOKE_SAVE_DIR when that is set.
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
// When MIREL_SMOKE_BOOK names a book file, the hook then imports it through
// "import.importFile", opens the reader for it in the same page, waits for a
// section frame with text, presses the right arrow key as a keyboard would
// (a key event delivered to the web view, not a script-made DOM event), and
// adds
//   {reader: {opened, hash, before, after, saved, text}}
// where `before` and `after` are {section, offset, page, path} (the visible
// section frame, how far it is moved, the footer's position text) and
// `saved` is the location the reader then stored for the book; a failed step
// gives {reader: {opened, step, error}}.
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

#include "desktop/app/test_hooks.h"

namespace mirel::app {

class SmokeHook : public WindowTestHook {
 public:
  // `book` empty: no reader check.
  SmokeHook(WebKitWebView* view, std::filesystem::path report, std::filesystem::path book);
  ~SmokeHook() override;
  SmokeHook(const SmokeHook&) = delete;
  SmokeHook& operator=(const SmokeHook&) = delete;

  void noteForwarded(const std::string& url) override;

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onProbeDone(GObject* view, GAsyncResult* result, gpointer self);
  static void onSnapshotDone(GObject* view, GAsyncResult* result, gpointer self);
  static void onForwardProbeDone(GObject* view, GAsyncResult* result, gpointer self);
  static void onReaderOpened(GObject* view, GAsyncResult* result, gpointer self);
  static void onReaderTurned(GObject* view, GAsyncResult* result, gpointer self);
  void runProbe();
  void runForwardProbe();
  void runReaderOpen();
  void pressKey(guint keyval);
  void fail(const std::string& message);
  void write();

  WebKitWebView* view_;
  std::filesystem::path report_;
  nlohmann::json state_ = nlohmann::json::object();
  bool probing_ = false;
  bool probed_ = false;
  bool forwardProbing_ = false;
  std::vector<std::string> forwarded_;
  std::filesystem::path book_;  // empty: no reader check
  bool readerStarted_ = false;
};

}  // namespace mirel::app
