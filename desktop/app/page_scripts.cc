/*
 * Builds the JavaScript sources and the host config object that the window's pages receive.
 * ipcScript places the token and the endpoint as JSON string literals inside a closure that
 * defines a frozen __MIREL_IPC__. linkClickScript sends new-window link clicks through that
 * object's invoke, and hostConfig with hostConfigScript produce the __MIREL_CONFIG__ assignment.
 */
#include "desktop/app/page_scripts.h"

#include "core/app_identity.h"

namespace mirel::app {

// The script returns early if __MIREL_IPC__ already exists or fetch is missing, so a second
// injection keeps the first object. With bytes, invoke sends them as the raw body and carries the
// command and URI-encoded args in headers; without bytes, it sends a JSON body {"command","args"}
// with args defaulting to {}. A 200 marked X-Mirel-Result: bytes resolves to a Uint8Array, ok:true
// with 200 resolves to its value, and ok:false rejects with its code. Anything else, including an
// unparsable body, rejects as "transport" with the HTTP status.
std::string ipcScript(const std::string& token, const std::string& endpoint) {
  // The token is hex, but quote it as JSON anyway so that nothing in it can
  // ever end the string literal.
  return "(() => {\n"
         "  'use strict';\n"
         "  const token = " +
         nlohmann::json(token).dump() + ";\n  const endpoint = " + nlohmann::json(endpoint).dump() +
         ";\n"
         R"JS(  if (window.__MIREL_IPC__ || typeof window.fetch !== 'function') return;
  // Bound now, before any page script runs, so a page cannot swap it.
  const send = window.fetch.bind(window);
  const failure = (code, message) => {
    const error = new Error(String(message));
    error.code = code;
    return error;
  };
  const asBytes = (bytes) => {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    throw new TypeError('bytes must be a Uint8Array or an ArrayBuffer');
  };
  const invoke = async (command, args, bytes) => {
    const name = String(command);
    const argsText = JSON.stringify(args == null ? {} : args);
    const headers = { 'X-Mirel-Token': token };
    let body;
    if (bytes != null) {
      headers['Content-Type'] = 'application/octet-stream';
      headers['X-Mirel-Command'] = name;
      headers['X-Mirel-Args'] = encodeURIComponent(argsText);
      body = asBytes(bytes);
    } else {
      headers['Content-Type'] = 'application/json';
      body = '{"command":' + JSON.stringify(name) + ',"args":' + argsText + '}';
    }
    let response;
    try {
      response = await send(endpoint, { method: 'POST', headers, body, cache: 'no-store' });
    } catch (error) {
      throw failure('transport', error instanceof Error ? error.message : error);
    }
    if (response.status === 200 && response.headers.get('X-Mirel-Result') === 'bytes') {
      return new Uint8Array(await response.arrayBuffer());
    }
    let reply = null;
    try {
      reply = await response.json();
    } catch (_) {
      // Answered below from the status.
    }
    if (reply && reply.ok === true && response.status === 200) return reply.value;
    if (reply && reply.ok === false) throw failure(reply.code, reply.message);
    throw failure('transport', 'The host answered HTTP ' + response.status);
  };
  const deliver = (record) => {
    const target = window.__MIREL_IPC_DELIVER__;
    if (typeof target === 'function') target(record);
  };
  Object.defineProperty(window, '__MIREL_IPC__', {
    value: Object.freeze({ invoke, deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
}

// Clicks already prevented, non-primary buttons and clicks with Meta or Alt are ignored. A plain
// click on a link without target "_blank" stays with WebKit. Only http, https, mailto and tel
// URLs, resolved against document.baseURI, are handed on, and failures of invoke are swallowed.
// The __MIREL_LINK_CLICKS__ flag keeps a second injection from adding a second listener.
std::string linkClickScript() {
  return R"JS((() => {
  'use strict';
  if (window.__MIREL_LINK_CLICKS__) return;
  Object.defineProperty(window, '__MIREL_LINK_CLICKS__', { value: true });
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  // Bubble phase on the window: the interface's own handlers run first, and
  // a click they handled is left alone.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(
      (node) => node instanceof Element && node.localName === 'a' && node.hasAttribute('href'));
    if (!link) return;
    const target = link.getAttribute('target');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch (_) {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    const ipc = window.__MIREL_IPC__;
    if (!ipc) return;
    event.preventDefault();
    ipc.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();
)JS";
}

// The version comes from kVersion, so the page sees the same version as the host binary.
nlohmann::json hostConfig(const std::string& apiBase, const std::string& storageDomain) {
  return {{"platform", "desktop-host"},
          {"transport", "webkit"},
          {"apiBase", apiBase},
          {"storageDomain", storageDomain},
          {"version", kVersion}};
}

// The dumped JSON is used directly as a JavaScript expression, ending in a statement terminator
// and newline so that more script can follow.
std::string hostConfigScript(const nlohmann::json& config) {
  return "window.__MIREL_CONFIG__ = " + config.dump() + ";\n";
}

}  // namespace mirel::app
