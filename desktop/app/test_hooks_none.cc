/*
 * Shipped build's seam: never a window test hook, and downloads always ask.
 */
#include "desktop/app/test_hooks.h"

namespace mirel::app {

std::unique_ptr<WindowTestHook> makeWindowTestHook(WebKitWebView*) { return nullptr; }

std::optional<std::filesystem::path> testDownloadFolder() { return std::nullopt; }

}  // namespace mirel::app
