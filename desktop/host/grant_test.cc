/*
 * Table tests fix the grant's rules: which caller may call which command, which host names are
 * known though granted to no one, and how checkHttpScope and isSameOrigin judge URLs against a
 * service origin and a storage domain. Each table runs in a loop whose failure message names the
 * row's input. scopeError turns each scope outcome into one string, so a case can state its exact
 * expected code and text.
 */
#include "desktop/host/grant.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace mirel::host {
namespace {

// Rows cover main's granted host services, host commands main is not granted, unknown plugin
// verbs, other and empty callers, and core commands where the audience decides: interface for
// main, command-line for mirel-cli, internal for neither. testSwitch stays false, so the test
// audience is not exercised.
TEST(Grant, MainWindowGetsItsHostCommandsAndCoreCommands) {
  struct Case {
    const char* window;
    const char* command;
    // Every plugin: row uses the empty value, since no core command shares those names.
    Audiences core;  // empty: no core command of that name
    bool granted;
  };
  const Case cases[] = {
      {"main", "plugin:http|fetch", {}, true},
      {"main", "plugin:store|get_store", {}, true},
      {"main", "plugin:deep-link|get_current", {}, true},
      {"main", "plugin:window|inner_size", {}, true},
      {"main", "plugin:app|version", {}, true},
      {"main", "app.info", Audience::kInterface, true},
      {"main", "plugin:dialog|open_files", {}, true},
      {"other", "plugin:dialog|open_files", {}, false},
      {"", "plugin:dialog|open_files", {}, false},
      {"main", "plugin:dialog|save", {}, false},
      {"main", "plugin:opener|open_path", {}, false},
      {"main", "plugin:deep-link|register", {}, false},
      {"main", "plugin:window|set_title", {}, false},
      {"main", "plugin:webview|set_webview_zoom", {}, false},
      {"main", "plugin:nothing|here", {}, false},
      {"other", "plugin:http|fetch", {}, false},
      {"other", "app.info", Audience::kInterface, false},
      {"", "plugin:store|load", {}, false},
      {"mirel-cli", "plugin:http|fetch", {}, true},
      {"mirel-cli", "plugin:opener|open_path", {}, false},
      {"main", "secrets.get", Audience::kCommandLine, false},
      {"mirel-cli", "secrets.get", Audience::kCommandLine, true},
      {"mirel-cli", "library.view", Audience::kInterface, false},
      {"main", "library.notifyChange", Audience::kInternal, false},
      {"mirel-cli", "library.notifyChange", Audience::kInternal, false},
  };
  for (const Case& c : cases) {
    // The window and command are streamed into the message because a failing row otherwise reports
    // only true against false.
    EXPECT_EQ(isGranted(c.window, c.command, c.core), c.granted) << c.window << " " << c.command;
  }
}

// isHostCommand must say true for commands no window holds, so their callers read "not allowed"
// instead of "not found". Core names such as app.info and unknown plugin verbs are not host
// commands.
TEST(Grant, UngrantedCommandsAreStillKnown) {
  EXPECT_TRUE(isHostCommand("plugin:opener|open_path"));
  EXPECT_TRUE(isHostCommand("plugin:window|set_fullscreen"));
  EXPECT_TRUE(isHostCommand("plugin:http|fetch"));
  EXPECT_FALSE(isHostCommand("plugin:http|nope"));
  EXPECT_FALSE(isHostCommand("app.info"));
  // Even main is denied every ungranted host command when no core audience applies.
  for (std::string_view name : ungrantedHostCommands()) {
    EXPECT_FALSE(isGranted("main", name, {})) << name;
  }
}

// Gives "ok", or "<code>: <message>" from the caught Error, so a single EXPECT_EQ checks both the
// code and the text.
std::string scopeError(const HttpScope& scope, const std::string& url) {
  try {
    checkHttpScope(scope, url);
    return "ok";
  } catch (const Error& e) {
    return e.code() + ": " + e.what();
  }
}

// Accepted: the API origin with any path, an explicit default port 443 and a mixed-case host, and
// HTTPS on any depth of sub-domain under the storage domain. Refused: non-HTTP schemes, plain
// HTTP, another port, userinfo hiding another host, the bare storage domain, a host ending in the
// domain text with no dot boundary, and hosts that only begin with a scoped name.
TEST(Grant, HttpScopeAllowsServiceOriginAndStorageSubdomains) {
  HttpScope scope{"https://api.mirel.app", "objects.mirel.app"};
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://api.mirel.app/api/health", "ok"},
      {"https://api.mirel.app", "ok"},
      {"https://API.Mirel.app:443/sync/replicas?x=1", "ok"},
      {"https://bucket.objects.mirel.app/key?sig=1", "ok"},
      {"https://a.b.OBJECTS.MIREL.APP/key", "ok"},
      {"ftp://api.mirel.app/x", "unsupported_scheme: scheme ftp not supported"},
      {"file:///etc/passwd", "unsupported_scheme: scheme file not supported"},
      {"http://api.mirel.app/api/health",
       "scope_denied: url not allowed on the configured scope: http://api.mirel.app/api/health"},
      {"https://api.mirel.app:8443/x",
       "scope_denied: url not allowed on the configured scope: https://api.mirel.app:8443/x"},
      {"https://api.mirel.app@evil.example/",
       "scope_denied: url not allowed on the configured scope: "
       "https://api.mirel.app@evil.example/"},
      {"https://objects.mirel.app/key",
       "scope_denied: url not allowed on the configured scope: https://objects.mirel.app/key"},
      {"https://evilobjects.mirel.app/key",
       "scope_denied: url not allowed on the configured scope: https://evilobjects.mirel.app/key"},
      {"http://bucket.objects.mirel.app/key",
       "scope_denied: url not allowed on the configured scope: "
       "http://bucket.objects.mirel.app/key"},
      {"https://bucket.objects.mirel.app.evil.example/",
       "scope_denied: url not allowed on the configured scope: "
       "https://bucket.objects.mirel.app.evil.example/"},
      {"https://api.mirel.app.evil.example/",
       "scope_denied: url not allowed on the configured scope: "
       "https://api.mirel.app.evil.example/"},
      {"/api/health", "invalid_argument: invalid URL: /api/health"},
  };
  for (const Case& c : cases) EXPECT_EQ(scopeError(scope, c.url), c.expected) << c.url;
}

// The scope follows whatever apiBase names, here a loopback server: only that exact scheme,
// address and port pass, so "localhost", port 4568 or https on 4567 are refused.
TEST(Grant, HttpScopeFollowsATestApiBase) {
  HttpScope scope{"http://127.0.0.1:4567", "objects.mirel.app"};
  EXPECT_EQ(scopeError(scope, "http://127.0.0.1:4567/api/x"), "ok");
  EXPECT_NE(scopeError(scope, "http://127.0.0.1:4568/api/x"), "ok");
  EXPECT_NE(scopeError(scope, "http://localhost:4567/api/x"), "ok");
  EXPECT_NE(scopeError(scope, "https://127.0.0.1:4567/api/x"), "ok");
}

// Port 443 counts the same as no port for https, and hosts are compared without regard to case. An
// empty apiBase or a text that is not a URL gives false, not an exception.
TEST(Grant, SameOriginComparesSchemeHostAndPort) {
  EXPECT_TRUE(isSameOrigin("https://api.mirel.app", "https://api.mirel.app:443/a"));
  EXPECT_TRUE(isSameOrigin("https://api.mirel.app", "https://API.mirel.app/"));
  EXPECT_FALSE(isSameOrigin("https://api.mirel.app", "http://api.mirel.app/"));
  EXPECT_FALSE(isSameOrigin("https://api.mirel.app", "https://api.mirel.app:444/"));
  EXPECT_FALSE(isSameOrigin("", "https://api.mirel.app/"));
  EXPECT_FALSE(isSameOrigin("https://api.mirel.app", "not a url"));
}

}  // namespace
}  // namespace mirel::host
