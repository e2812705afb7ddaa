// The JavaScript that the host puts into the window's pages.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace mirel::app {

// Defines `window.__MIREL_IPC__ = { invoke(command, args, bytes), deliver(record) }`
// (non-writable, non-configurable) around the WebKit message handler "mirel",
// with `token` captured in a closure. Injected into the top frame only.
//
// invoke posts {token, command, args: JSON text, bytes64?: base64 text} and
// resolves with the value, or a Uint8Array for a bytes result (a reply
// {ok: true, bytes64}); a failure ({ok: false, code, message}) rejects with
// an Error carrying `code`. deliver hands an event record to
// `window.__MIREL_IPC_DELIVER__` when the page has defined it.
std::string ipcScript(const std::string& token);

// Sends clicks on links that would open a new window (target "_blank", or
// Ctrl/Shift held) to the system's default handler via "plugin:opener|open_url".
// Injected into every frame; it acts only where `__MIREL_IPC__` exists.
std::string linkClickScript();

// The body of "/__mirel/host.js": `window.__MIREL_CONFIG__ = {…};`.
std::string hostConfigScript(const nlohmann::json& config);

// The config object for this host: platform, transport, apiBase,
// storageDomain and version.
nlohmann::json hostConfig(const std::string& apiBase, const std::string& storageDomain);

}  // namespace mirel::app
