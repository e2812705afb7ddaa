// The seam where a test build of the window plugs in its harness.
//
// The shipped `mirel` links test_hooks_none.cc: no hook, no test folder, no
// environment variable read. `mirel-smoke`, built only with the test suites,
// links smoke_hook.cc instead, whose harness desktop/app/smoke_test.sh drives.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace mirel::app {

class WindowTestHook {
 public:
  virtual ~WindowTestHook() = default;

  // Main thread: a second start forwarded this deep link.
  virtual void noteForwarded(const std::string& url) = 0;
};

// The hook watching `view`, or null when this build or its environment has none.
std::unique_ptr<WindowTestHook> makeWindowTestHook(WebKitWebView* view);

// Where an allowed download is saved without asking, or nullopt to ask.
std::optional<std::filesystem::path> testDownloadFolder();

}  // namespace mirel::app
