/*
 * Resolves the program's identifier, service addresses and folders. Each value comes from a
 * build-time macro, and a non-empty environment variable can override it. The data folder falls
 * back from XDG_DATA_HOME to HOME, then to the password database, then to /tmp.
 */
#include "core/app_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#ifndef MIREL_BUILD_API_BASE
#define MIREL_BUILD_API_BASE "https://api.mirel.app"
#endif
#ifndef MIREL_BUILD_STORAGE_DOMAIN
#define MIREL_BUILD_STORAGE_DOMAIN "objects.mirel.app"
#endif
#ifndef MIREL_BUILD_APP_ID
#define MIREL_BUILD_APP_ID "app.mirel.Mirel"
#endif

namespace mirel {
namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset.
  return (v && *v) ? std::string(v) : std::string(fallback);
}

std::filesystem::path homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

const char* appIdentifier() { return MIREL_BUILD_APP_ID; }

namespace {
std::string withoutTrailingSlash(std::string base) {
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}
}  // namespace

std::string apiBase() {
  return withoutTrailingSlash(envOr("MIREL_API_BASE", MIREL_BUILD_API_BASE));
}

// Trimmed the same way as apiBase, so the two compare equal when the environment sets no override.
std::string builtInApiBase() { return withoutTrailingSlash(MIREL_BUILD_API_BASE); }

std::string storageDomain() { return envOr("MIREL_STORAGE_DOMAIN", MIREL_BUILD_STORAGE_DOMAIN); }

std::filesystem::path defaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base =
      (xdg && *xdg) ? std::filesystem::path(xdg) : homeDir() / ".local/share";
  return base / appIdentifier();
}

std::filesystem::path runtimeDir() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return r;
  // For user id 1000 this is /tmp/mirel-runtime-1000.
  return std::filesystem::path("/tmp") / ("mirel-runtime-" + std::to_string(getuid()));
}

}  // namespace mirel
