/*
 * Limits downloads started in the window's web context to its own origin and chooses where each
 * allowed one is saved. handleDownloads hooks "download-started"; onDownloadStarted cancels
 * foreign URIs and attaches onDecideDestination, which either saves straight into the test folder
 * or opens a native save dialog whose response sets the destination or cancels. Every download
 * shares the one DownloadOptions pointer as signal data, and it is only read.
 */
#include "desktop/app/downloads.h"

#include <cstdlib>

#include "desktop/app/content_scheme.h"

namespace mirel::app {
namespace {

void saveTo(WebKitDownload* download, const std::filesystem::path& file) {
  // g_filename_to_uri refuses a relative path; the download is then cancelled rather than left
  // without a destination.
  char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  // The dialog has already asked before replacing a file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

void onDialogResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  GFile* file = nullptr;
  // Any response other than accept, including closing the dialog, leaves file null and so cancels
  // the download.
  if (response == GTK_RESPONSE_ACCEPT) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
  char* path = file ? g_file_get_path(file) : nullptr;
  if (path) {
    saveTo(download, path);
  } else {
    webkit_download_cancel(download);
  }
  g_free(path);
  if (file) g_object_unref(file);
  // Releases the download reference taken when the handler was connected, then the dialog made in
  // onDecideDestination.
  g_object_unref(download);
  g_object_unref(dialog);
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  const auto* options = static_cast<const DownloadOptions*>(data);
  // Only the last component is kept, so a suggestion of "../x/report.pdf" is saved as
  // "report.pdf".
  const std::string name = safeFileName(suggested ? suggested : "");
  if (options->testSaveDir) {
    saveTo(download, *options->testSaveDir / name);
    return TRUE;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save file", options->parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Answered later: returning TRUE without a destination holds the download
  // until onDialogResponse sets one or cancels it.
  g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), g_object_ref(download));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // A download with no request or URI counts as foreign and is cancelled too.
  if (!uri || !isOwnDownload(uri)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), data);
}

}  // namespace

bool isOwnDownload(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  // One "blob:" prefix is stripped so a Blob URL is judged by the origin that made it.
  if (uri.starts_with(kBlob)) uri.remove_prefix(kBlob.size());
  // The slash keeps look-alike hosts such as "localhost.example" out.
  const std::string origin = std::string(kPageOrigin) + "/";
  return uri.starts_with(origin);
}

std::string safeFileName(std::string_view suggested) {
  std::string name = std::filesystem::path(suggested).filename().string();
  // "/", "." and ".." all leave no usable name, so each falls back to "download".
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

void handleDownloads(WebKitWebContext* context, const DownloadOptions* options) {
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted),
                   const_cast<DownloadOptions*>(options));
}

}  // namespace mirel::app
