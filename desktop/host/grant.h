// The permission grant: which commands each window may call, and which URLs
// the HTTP bridge may reach.
//
// Window "main" (the page, in the desktop window and the loopback mode) gets
// the host services listed in kMainWindowHostCommands and the core commands of
// the interface audience, plus those of the test audience while the host runs
// under its test switch. mirel-cli ("mirel-cli") gets the same host services
// and the core commands of the command-line audience. Internal commands and
// any other caller get nothing.
// Host commands that exist but are never granted (opening local paths, scheme
// registration, window-changing commands) are listed too, so that calling
// them reads "not allowed" rather than "not found".
//
// URL scope of the bridge: the service origin (scheme, host and port of the
// API base, any path) or HTTPS on any sub-domain of the object-storage
// domain. URLs are parsed with libcurl's URL parser, the same one that sends
// the request, so what is checked is what is sent.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/command_registry.h"

namespace mirel::host {

// The callers the grant knows.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kCommandLineCaller = "mirel-cli";

// A call outside the caller's grant: "Command <name> not allowed by ACL".
inline constexpr const char* kAclDenied = "acl_denied";
inline constexpr const char* kUnsupportedScheme = "unsupported_scheme";
inline constexpr const char* kScopeDenied = "scope_denied";

// Host commands granted to window "main".
std::span<const std::string_view> mainWindowHostCommands();

// Host commands that exist but no window is granted.
std::span<const std::string_view> ungrantedHostCommands();

// True for names the host itself implements or knows ("plugin:…").
bool isHostCommand(std::string_view command);

// Whether `caller` may call `command`. `coreAudiences` are the audiences of
// the core command of that name, empty when there is none; `testSwitch` is
// the host's test switch.
bool isGranted(std::string_view caller, std::string_view command, Audiences coreAudiences,
               bool testSwitch = false);

struct HttpScope {
  std::string apiBase;        // service origin, e.g. "https://api.mirel.app"
  std::string storageDomain;  // e.g. "objects.mirel.app"
};

// Throws mirel::Error when the bridge may not request `url`:
//   "unsupported_scheme": "scheme " + scheme + " not supported"
//   "scope_denied":       "url not allowed on the configured scope: " + url
//   "invalid_argument":   the text does not parse as an absolute URL
void checkHttpScope(const HttpScope& scope, const std::string& url);

// True when `url` has the same scheme, host and port as `apiBase` (default
// ports made explicit, host compared without regard to case).
bool isSameOrigin(const std::string& apiBase, const std::string& url);

}  // namespace mirel::host
