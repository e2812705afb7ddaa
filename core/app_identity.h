// Who the program is and where its data lives. Fixed at build time, except
// that MIREL_API_BASE, MIREL_STORAGE_DOMAIN and XDG_DATA_HOME in the
// environment override the built-in values for development and tests.
#pragma once

#include <filesystem>
#include <string>

namespace mirel {

inline constexpr const char* kProductName = "Mirel";
inline constexpr const char* kVersion = "1.1.0";
inline constexpr const char* kDeepLinkScheme = "mirel";

// Reverse-domain identifier; names the data folder and single-instance objects.
const char* appIdentifier();

// The service origin the interface talks to, one trailing "/" removed.
std::string apiBase();

// The API base compiled in, whatever the environment says. While apiBase()
// equals it, service requests are answered in-process (the embedded service).
std::string builtInApiBase();

// The object-storage domain whose sub-domains carry pre-signed URLs.
std::string storageDomain();

// $XDG_DATA_HOME (or ~/.local/share) / the application identifier.
std::filesystem::path defaultDataDir();

// $XDG_RUNTIME_DIR, else a private folder under /tmp named after the user.
std::filesystem::path runtimeDir();

}  // namespace mirel
