/*
 * Checks URLs against a short scheme list and hands them to GIO's default handler, and shows files
 * in the file manager over the session D-Bus. revealItemsInFileManager first turns every path into
 * a file URI, then calls ShowItems on org.freedesktop.FileManager1. If the bus or that call fails,
 * it opens the first item's parent folder through openWithDefaultHandler instead. GChars and
 * takeMessage free GLib strings and errors.
 */
#include "desktop/host/opener.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/base/ascii.h"
#include "core/error.h"

namespace mirel::host {
namespace {

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GChars = std::unique_ptr<gchar, GFreeDeleter>;

// Frees the error it is given, so callers must not use it afterwards; a null error yields "unknown
// error".
std::string takeMessage(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

}  // namespace

void checkOpenerUrl(const std::string& url) {
  GChars scheme(g_uri_parse_scheme(url.c_str()));
  if (!scheme || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    throw Error(kInvalidArgument, "invalid URL: " + url);
  }
  const std::string s = asciiLower(scheme.get());
  if (s != "mailto" && s != "tel" && s != "http" && s != "https") {
    throw Error("unsupported_scheme", "scheme " + s + " not allowed for opening");
  }
}

void openWithDefaultHandler(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    throw Error("open_failed", "could not open " + url + ": " + takeMessage(error));
  }
}

void revealItemsInFileManager(const std::vector<std::string>& paths) {
  if (paths.empty()) throw Error(kInvalidArgument, "argument 'paths' must not be empty");
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& path : paths) {
    if (!std::filesystem::path(path).is_absolute()) {
      // Every early exit clears the builder because it already holds the URIs added so far.
      g_variant_builder_clear(&uris);
      throw Error(kInvalidArgument, "path must be absolute: " + path);
    }
    GChars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) {
      g_variant_builder_clear(&uris);
      throw Error(kInvalidArgument, "not a file path: " + path);
    }
    g_variant_builder_add(&uris, "s", uri.get());
  }

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    // g_variant_new takes the builder's contents for the "as" slot, so only the branch that never
    // builds the call clears it; the call waits at most 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
  } else {
    g_variant_builder_clear(&uris);
  }
  if (error) g_error_free(error);

  // No file manager on the bus: at least open the folder that holds the item.
  std::string parent = std::filesystem::path(paths.front()).parent_path().string();
  // For "/home/u/a.txt" the folder is "/home/u"; only the first path is used.
  GChars folderUri(g_filename_to_uri(parent.c_str(), nullptr, nullptr));
  if (!folderUri) throw Error(kInvalidArgument, "not a file path: " + parent);
  openWithDefaultHandler(folderUri.get());
}

}  // namespace mirel::host
