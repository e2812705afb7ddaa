/*
 * Decides which caller may run which command, and whether a URL lies within the HTTP scope.
 * Commands starting with "plugin:" are granted from a fixed list to the main window and the
 * command-line caller; a second list names host commands that exist but are never granted, so
 * isHostCommand tells them apart from unknown names. Core commands are granted by their audience
 * set, with test-audience commands reaching the main window only under the test switch. URLs are
 * parsed through curl's URL API into a lower-case scheme and host and an explicit port, which
 * checkHttpScope and isSameOrigin compare.
 */
#include "desktop/host/grant.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "core/base/ascii.h"
#include "core/error.h"

namespace mirel::host {
namespace {

// The host commands isGranted admits, for the main window and the command-line caller alike.
constexpr std::array<std::string_view, 48> kMainWindowHostCommands = {
    "plugin:http|fetch",
    "plugin:http|fetch_send",
    "plugin:http|fetch_read_body",
    "plugin:http|fetch_cancel",
    "plugin:http|fetch_cancel_body",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:deep-link|get_current",
    "plugin:store|load",
    "plugin:store|get_store",
    "plugin:store|get",
    "plugin:store|set",
    "plugin:store|has",
    "plugin:store|delete",
    "plugin:store|clear",
    "plugin:store|reset",
    "plugin:store|keys",
    "plugin:store|values",
    "plugin:store|entries",
    "plugin:store|length",
    "plugin:store|reload",
    "plugin:store|save",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:window|title",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|scale_factor",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximized",
    "plugin:window|is_minimized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|theme",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|available_monitors",
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|identifier",
    "plugin:path|resolve_directory",
    "plugin:dialog|open_files",
};

// Known but granted to no caller: they make isHostCommand true, so the dispatcher answers
// acl_denied for them instead of not_found.
constexpr std::array<std::string_view, 32> kUngrantedHostCommands = {
    "plugin:opener|open_path",
    "plugin:deep-link|register",
    "plugin:deep-link|unregister",
    "plugin:deep-link|is_registered",
    "plugin:window|set_title",
    "plugin:window|set_size",
    "plugin:window|set_min_size",
    "plugin:window|set_max_size",
    "plugin:window|set_position",
    "plugin:window|set_focus",
    "plugin:window|set_fullscreen",
    "plugin:window|set_resizable",
    "plugin:window|set_decorations",
    "plugin:window|set_always_on_top",
    "plugin:window|set_icon",
    "plugin:window|maximize",
    "plugin:window|unmaximize",
    "plugin:window|minimize",
    "plugin:window|unminimize",
    "plugin:window|show",
    "plugin:window|hide",
    "plugin:window|close",
    "plugin:window|destroy",
    "plugin:window|center",
    "plugin:window|start_dragging",
    "plugin:window|create",
    "plugin:webview|create_webview",
    "plugin:webview|set_webview_zoom",
    "plugin:webview|set_webview_size",
    "plugin:webview|set_webview_position",
    "plugin:webview|set_webview_focus",
    "plugin:webview|webview_close",
};

// Linear search, over lists of a few dozen names.
bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Frees the curl handle on every return path of parseUrl.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // always present, default made explicit when known
};

// Copies curl's string and frees it; a missing part or any curl error yields nullopt.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// Parses with schemes curl does not know allowed, so that a refused scheme
// can be named in the error; nullopt when the text is no absolute URL.
std::optional<UrlParts> parseUrl(const std::string& url) {
  // A failed handle allocation counts as no URL.
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  UrlParts p;
  p.scheme = asciiLower(part(u.get(), CURLUPART_SCHEME).value_or(""));
  p.host = asciiLower(part(u.get(), CURLUPART_HOST).value_or(""));
  p.port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  return p;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::span<const std::string_view> mainWindowHostCommands() { return kMainWindowHostCommands; }

std::span<const std::string_view> ungrantedHostCommands() { return kUngrantedHostCommands; }

bool isHostCommand(std::string_view command) {
  return contains(kMainWindowHostCommands, command) || contains(kUngrantedHostCommands, command);
}

// Host commands are judged only by caller and list, whatever the audiences; any caller other than
// the main window and the command-line caller is refused everything.
bool isGranted(std::string_view caller, std::string_view command, Audiences coreAudiences,
               bool testSwitch) {
  if (command.starts_with("plugin:")) {
    return (caller == kMainWindow || caller == kCommandLineCaller) &&
           contains(kMainWindowHostCommands, command);
  }
  if (caller == kMainWindow) {
    // From the main window, for example, a command with kCommandLine | kTest runs only when
    // testSwitch is set.
    return coreAudiences.has(Audience::kInterface) ||
           (testSwitch && coreAudiences.has(Audience::kTest));
  }
  if (caller == kCommandLineCaller) return coreAudiences.has(Audience::kCommandLine);
  return false;
}

// Checks run in order: the URL must parse, use http or https, and then either share the API origin
// or be https on port 443 at a subdomain of the storage domain; anything else throws scope_denied.
void checkHttpScope(const HttpScope& scope, const std::string& url) {
  std::optional<UrlParts> target = parseUrl(url);
  if (!target) throw Error(kInvalidArgument, "invalid URL: " + url);
  if (target->scheme != "http" && target->scheme != "https") {
    throw Error(kUnsupportedScheme, "scheme " + target->scheme + " not supported");
  }
  if (isSameOrigin(scope.apiBase, url)) return;
  // An empty storage domain admits nothing beyond the API origin.
  std::string domain = asciiLower(scope.storageDomain);
  if (!domain.empty() && target->scheme == "https" && target->port == "443" &&
      endsWith(target->host, "." + domain)) {
    return;
  }
  throw Error(kScopeDenied, "url not allowed on the configured scope: " + url);
}

bool isSameOrigin(const std::string& apiBase, const std::string& url) {
  std::optional<UrlParts> base = parseUrl(apiBase);
  std::optional<UrlParts> target = parseUrl(url);
  if (!base || !target || base->host.empty()) return false;
  return base->scheme == target->scheme && base->host == target->host && base->port == target->port;
}

}  // namespace mirel::host
