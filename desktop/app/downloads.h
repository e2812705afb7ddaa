// Downloads from the window's pages (the interface's file exports: a Blob URL
// on an <a download>) go through a native save dialog.
//
// Only downloads of the window's own origin, mirel-app://localhost, and of
// Blob URLs its pages made are allowed; any other download is cancelled as
// soon as it starts. An allowed one asks where to save with a "Save file"
// dialog (the suggested name, asking before overwriting, transient for the
// window); cancelling the dialog cancels the download. Nothing is reported
// back to the page.
//
// With a test folder (test_hooks.h: only in the test build's window), no
// dialog is shown: an allowed download is saved there under its suggested name.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::app {

struct DownloadOptions {
  GtkWindow* parent = nullptr;                       // the dialog's owner
  std::optional<std::filesystem::path> testSaveDir;  // see above
};

// True for mirel-app://localhost/… and blob:mirel-app://localhost/… (the
// forms WebKit gives for the window's origin); false for everything else.
bool isOwnDownload(std::string_view uri);

// The file name to save under: the last component of `suggested`, or
// "download" when that is empty, "." or "..".
std::string safeFileName(std::string_view suggested);

// Connects to "download-started" of `context`. `options` must outlive the
// connection; disconnect with g_signal_handlers_disconnect_by_data(context, options).
void handleDownloads(WebKitWebContext* context, const DownloadOptions* options);

}  // namespace mirel::app
