#include "desktop/app/page_scripts.h"

#include "core/app_identity.h"

namespace mirel::app {

std::string ipcScript(const std::string& token) {
  // The token is hex, but quote it as JSON anyway so that nothing in it can
  // ever end the string literal.
  return "(() => {\n"
         "  'use strict';\n"
         "  const token = " +
         nlohmann::json(token).dump() +
         ";\n"
         R"JS(  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.mirel;
  if (!channel || window.__MIREL_IPC__) return;
  // Bound now, before any page script runs, so a page cannot swap it.
  const post = channel.postMessage.bind(channel);
  const failure = (reply) => {
    const error = new Error(String(reply && reply.message));
    error.code = reply && reply.code;
    return error;
  };
  const asBytes = (bytes) => {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    throw new TypeError('bytes must be a Uint8Array or an ArrayBuffer');
  };
  // WebKit carries only JSON-like values between the page and the host
  // (an ArrayBuffer arrives as {}), so raw bytes travel as base64 text.
  const toBase64 = (u8) => {
    if (typeof u8.toBase64 === 'function') return u8.toBase64();
    let text = '';
    for (let i = 0; i < u8.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  };
  const invoke = (command, args, bytes) => {
    let message;
    try {
      message = { token, command: String(command), args: JSON.stringify(args == null ? {} : args) };
      if (bytes != null) message.bytes64 = toBase64(asBytes(bytes));
    } catch (error) {
      return Promise.reject(error);
    }
    return post(message).then((reply) => {
      if (reply && reply.ok === true) {
        return typeof reply.bytes64 === 'string' ? fromBase64(reply.bytes64) : reply.value;
      }
      throw failure(reply);
    });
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

nlohmann::json hostConfig(const std::string& apiBase, const std::string& storageDomain) {
  return {{"platform", "desktop-host"},
          {"transport", "webkit"},
          {"apiBase", apiBase},
          {"storageDomain", storageDomain},
          {"version", kVersion}};
}

std::string hostConfigScript(const nlohmann::json& config) {
  return "window.__MIREL_CONFIG__ = " + config.dump() + ";\n";
}

}  // namespace mirel::app
