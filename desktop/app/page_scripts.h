// The JavaScript that the host puts into the window's pages.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace mirel::app {

// Defines `window.__MIREL_IPC__ = { invoke(command, args, bytes), deliver(record) }`
// (non-writable, non-configurable), with `token` captured in a closure.
// Injected into the top frame only.
//
// invoke sends `POST endpoint` with `fetch` in one of the request forms of
// desktop/host/ipc_protocol.h (raw bytes as the raw body), plus the token in
// X-Mirel-Token. It resolves with the value, or a Uint8Array for a bytes
// result; a failure ({ok: false, code, message}) rejects with an Error
// carrying `code`, and a failed exchange with code "transport". deliver hands
// an event record to `window.__MIREL_IPC_DELIVER__` when the page has defined it.
std::string ipcScript(const std::string& token, const std::string& endpoint);

// Sends clicks on links that would open a new window (target "_blank", or
// Ctrl/Shift held) to the system's default handler via "plugin:opener|open_url".
// Injected into every frame; it acts only where `__MIREL_IPC__` exists.
std::string linkClickScript();

// The body of "/__mirel/host.js": `window.__MIREL_CONFIG__ = {…};`. The
// content scheme appends the settings snapshot to it per request
// (host::hostPrefsScript).
std::string hostConfigScript(const nlohmann::json& config);

// The config object for this host: platform, transport, apiBase,
// storageDomain and version.
nlohmann::json hostConfig(const std::string& apiBase, const std::string& storageDomain);

}  // namespace mirel::app
