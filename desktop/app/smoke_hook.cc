/*
 * Runs the window's smoke test when MIREL_SMOKE_REPORT is set: makeWindowTestHook attaches a
 * SmokeHook to the web view, and the first finished load runs a page script. That script exercises
 * the IPC endpoint, frames, link clicks, the HTTP bridge, range requests and downloads. The hook
 * then snapshots the view and counts its colours. If a book path is given, it imports the book,
 * opens it in the reader and turns a page with a synthesized key. Forwarded deep links are checked
 * once the first probe is done. Every result gathers in the JSON state_, which is rewritten to the
 * report file after each stage, and the flags probing_, probed_, readerStarted_ and
 * forwardProbing_ keep the stages in order and stop any of them from starting twice.
 */
#include "desktop/app/smoke_hook.h"

#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace mirel::app {
namespace {

// Runs in the page after it has loaded.
constexpr const char* kProbe = R"JS(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const deadline = Date.now() + 20000;
while (location.pathname !== '/library' && Date.now() < deadline) await sleep(100);
const ipc = window.__MIREL_IPC__;
if (!ipc) return JSON.stringify({ path: location.pathname, error: '__MIREL_IPC__ is missing' });
const report = { path: location.pathname, config: window.__MIREL_CONFIG__ || null };
report.info = await ipc.invoke('app.info', {});
report.deepLinks = await ipc.invoke('plugin:deep-link|get_current', {});
try {
  await ipc.invoke('plugin:opener|open_path', { path: '/' });
  report.outsideGrant = 'allowed';
} catch (error) {
  report.outsideGrant = { code: error.code, message: error.message };
}
const ask = (query) => ipc.invoke('plugin:window|' + query, {}).catch((error) => ({ error: error.message }));
report.window = { title: await ask('title'), innerSize: await ask('inner_size'),
                  visible: await ask('is_visible'), decorated: await ask('is_decorated'),
                  resizable: await ask('is_resizable'), theme: await ask('theme'),
                  scaleFactor: await ask('scale_factor'), monitors: await ask('available_monitors') };

// Events for a later forwarded link; the interface's own receiver still gets its records.
const HANDLER = 2147480001;
const events = [];
window.__MIREL_SMOKE_EVENTS__ = events;
const previous = window.__MIREL_IPC_DELIVER__;
window.__MIREL_IPC_DELIVER__ = (record) => {
  if (record && record.handler === HANDLER) events.push(record);
  else if (typeof previous === 'function') previous(record);
};
await ipc.invoke('plugin:event|listen',
                 { event: 'deep-link://new-url', target: { kind: 'Any' }, handler: HANDLER });

// A frame never gets the token; its calls must be refused.
const frame = document.createElement('iframe');
frame.style.display = 'none';
await new Promise((resolve) => { frame.onload = resolve; frame.src = '/__mirel/host.js'; document.body.appendChild(frame); });
report.frame = { hasIpc: frame.contentWindow.__MIREL_IPC__ !== undefined };
const frameCall = async (headers) => {
  try {
    const response = await frame.contentWindow.fetch('/__mirel/ipc', { method: 'POST',
        headers: Object.assign({ 'Content-Type': 'application/json' }, headers),
        body: JSON.stringify({ command: 'app.info', args: {} }) });
    const reply = await response.json().catch(() => null);
    return { status: response.status, ok: reply && reply.ok, code: reply && reply.code };
  } catch (error) {
    return { thrown: String(error) };
  }
};
report.frame.noToken = await frameCall({});
report.frame.wrongToken = await frameCall({ 'X-Mirel-Token': 'guess' });

// A sandboxed frame (opaque origin) tries a call with a side effect; the event
// it would raise must never arrive, while one raised after it by the page does.
const SMOKE_HANDLER = 2147480002;
const smokeEvents = [];
const chained = window.__MIREL_IPC_DELIVER__;
window.__MIREL_IPC_DELIVER__ = (record) => {
  if (record && record.handler === SMOKE_HANDLER) smokeEvents.push(record.event);
  else if (typeof chained === 'function') chained(record);
};
for (const event of ['smoke://sandboxed', 'smoke://control']) {
  await ipc.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: SMOKE_HANDLER });
}
const sandboxed = document.createElement('iframe');
sandboxed.style.display = 'none';
sandboxed.setAttribute('sandbox', 'allow-scripts');
const outcome = new Promise((resolve) => {
  const onMessage = (event) => {
    if (event.source !== sandboxed.contentWindow) return;
    window.removeEventListener('message', onMessage);
    resolve(event.data);
  };
  window.addEventListener('message', onMessage);
});
sandboxed.srcdoc = `<script>
  fetch('mirel-app://localhost/__mirel/ipc', { method: 'POST', headers: { 'Content-Type': 'text/plain' },
        body: JSON.stringify({ command: 'plugin:event|emit', args: { event: 'smoke://sandboxed', payload: 1 } }) })
    .then((r) => parent.postMessage({ status: r.status }, '*'),
          (e) => parent.postMessage({ thrown: String(e) }, '*'));
<\/script>`;
document.body.appendChild(sandboxed);
report.sandboxed = { outcome: await outcome };
await ipc.invoke('plugin:event|emit', { event: 'smoke://control', payload: 2 });
const controlDeadline = Date.now() + 10000;
while (!smokeEvents.includes('smoke://control') && Date.now() < controlDeadline) await sleep(50);
report.sandboxed.events = smokeEvents.slice();
sandboxed.remove();

// The link-click script, in the frame, against a recording stand-in for the
// opener (the frame has no real __MIREL_IPC__, so nothing is launched).
const fw = frame.contentWindow;
const opened = [];
fw.__MIREL_IPC__ = { invoke: (command, args) => { opened.push([command, args.url]); return Promise.resolve(null); } };
fw.addEventListener('click', (event) => event.preventDefault());
const click = (href, target, init, inner, handled) => {
  const doc = fw.document;
  const link = doc.createElement('a');
  link.href = href;
  if (target) link.target = target;
  const span = doc.createElement('span');
  link.appendChild(span);
  if (handled) link.addEventListener('click', (event) => event.preventDefault());
  doc.body.appendChild(link);
  const before = opened.length;
  (inner ? span : link).dispatchEvent(new fw.MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, composed: true, button: 0 }, init)));
  link.remove();
  return opened.length > before ? opened[opened.length - 1][1] : null;
};
report.links = {
  blank: click('https://example.com/a', '_blank', {}),
  blankInner: click('https://example.com/b', '_blank', {}, true),
  ctrl: click('https://example.com/c', null, { ctrlKey: true }),
  shift: click('mailto:a@example.com', null, { shiftKey: true }),
  plain: click('https://example.com/d', null, {}),
  alt: click('https://example.com/e', '_blank', { altKey: true }),
  meta: click('https://example.com/f', '_blank', { metaKey: true }),
  middle: click('https://example.com/g', '_blank', { button: 1 }),
  handled: click('https://example.com/h', '_blank', {}, false, true),
  ftp: click('ftp://example.com/i', '_blank', {}),
  tel: click('tel:+100', '_blank', {}),
};
frame.remove();

// Bytes both ways through the HTTP bridge and the in-process service: a body
// read back as Uint8Array pieces, and request bodies sent as raw bytes.
let step = 'fetch';
const base = (window.__MIREL_CONFIG__ || {}).apiBase || report.info.apiBase;
const request = async (method, path, body) => {
  step = method + ' ' + path;
  const rid = await ipc.invoke('plugin:http|fetch', { clientConfig: { method, url: base + path,
      headers: body ? [['Content-Type', 'application/octet-stream']] : [], data: null } }, body);
  const head = await ipc.invoke('plugin:http|fetch_send', { rid });
  // Each piece ends with the flag byte 0; the single byte 1 ends the body.
  const pieces = [];
  let allBytes = true;
  for (;;) {
    const chunk = await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid });
    if (!(chunk instanceof Uint8Array)) { allBytes = false; break; }
    if (chunk.length === 1 && chunk[0] === 1) break;
    pieces.push({ data: chunk.subarray(0, chunk.length - 1), flag: chunk[chunk.length - 1] });
  }
  const text = new TextDecoder().decode(new Uint8Array(pieces.flatMap((p) => Array.from(p.data))));
  let json = null;
  try { json = JSON.parse(text); } catch (_) {}
  return { status: head.status, bytes: allBytes, flags: [...new Set(pieces.map((p) => p.flag))], body: json };
};
const pattern = (size) => {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; i++) out[i] = i & 255;
  return out;
};
try {
  report.bridge = await request('GET', '/api/health');
  // The service refuses bodies over 32 MiB (its default): exactly that many
  // bytes pass, one more is 413, so the whole body arrived.
  const limit = 32 * 1024 * 1024;
  const unknown = await request('POST', '/api/smoke-unknown', pattern(1000));
  const atLimit = await request('POST', '/api/smoke-unknown', pattern(limit));
  const overLimit = await request('POST', '/api/smoke-unknown', pattern(limit + 1));
  report.requestBodies = { unknown: [unknown.status, unknown.body && unknown.body.error],
                           atLimit: [atLimit.status, atLimit.body && atLimit.body.error],
                           overLimit: [overLimit.status, overLimit.body && overLimit.body.message] };
} catch (error) {
  report.bridgeError = { step, error: String(error.message), code: error.code };
}

const ranged = await fetch('/index.html', { headers: { Range: 'bytes=0-9' } });
report.range = { status: ranged.status, length: (await ranged.arrayBuffer()).byteLength,
                 contentRange: ranged.headers.get('Content-Range') };
// File exports: a Blob download from a sandboxed frame (an opaque origin, so
// "blob:null/…") is cancelled and saves nothing; one of a Blob made here is
// saved (into MIREL_SMOKE_SAVE_DIR, see downloads.h). Both go the way the
// interface's export goes: a click on an <a download>, the object URL
// revoked right after.
const foreign = document.createElement('iframe');
foreign.style.display = 'none';
foreign.setAttribute('sandbox', 'allow-scripts allow-downloads');
const foreignHref = new Promise((resolve) => {
  const onMessage = (event) => {
    if (event.source !== foreign.contentWindow) return;
    window.removeEventListener('message', onMessage);
    resolve(event.data);
  };
  window.addEventListener('message', onMessage);
});
foreign.srcdoc = `<body><script>
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(['{}'], { type: 'application/json' }));
  link.download = 'mirel-refused.json';
  document.body.appendChild(link);
  link.click();
  parent.postMessage(link.href, '*');
<\/script>`;
document.body.appendChild(foreign);
const download = (href, fileName) => {
  const link = document.createElement('a');
  link.href = href;
  link.download = fileName;
  link.rel = 'noopener';
  document.body.appendChild(link);
  link.click();
  link.remove();
  return link.href;
};
const refusedHref = await foreignHref;
const exported = URL.createObjectURL(new Blob([downloadText], { type: 'application/json;charset=utf-8' }));
report.download = { href: download(exported, 'mirel-reading-stats.json'), refusedHref };
setTimeout(() => URL.revokeObjectURL(exported), 0);
return JSON.stringify(report);
)JS";

// Shared by both halves of the reader check: where the reader stands, read
// from the visible section frame, its offset and the footer.
constexpr const char* kReaderWhere = R"JS(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const where = () => {
  const frame = [...document.querySelectorAll('.reader-view iframe')].find((f) => f.style.visibility === 'visible');
  if (!frame) return null;
  const m = /translate\((-?[\d.]+)px/.exec(frame.style.transform);
  const section = /(\d+)/.exec(frame.getAttribute('aria-label') || '');
  const footer = document.querySelector('.reader-footer-right');
  return { section: section ? Number(section[1]) : null, offset: m ? Math.abs(Number(m[1])) : 0,
           page: footer ? footer.textContent : null, path: location.pathname + location.search };
};
)JS";

// Reader check, first half: imports the book handed over as base64, opens
// the reader for it inside the running interface (a history change, as a link
// click makes, so the forwarded-link listener above stays in place), waits
// for a section frame with text and reports where the reader stands. Focus
// goes back to the top document, where the reader listens for keys.
constexpr const char* kReaderOpen = R"JS(
let step = 'import';
const until = async (what, test, ms) => {
  step = what;
  const deadline = Date.now() + ms;
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out after ' + ms + ' ms');
    await sleep(100);
  }
};
const frameText = () => {
  const frame = [...document.querySelectorAll('.reader-view iframe')].find((f) => f.style.visibility === 'visible');
  const body = frame && frame.contentDocument && frame.contentDocument.body;
  return body ? body.textContent.replace(/\s+/g, ' ').trim() : '';
};
try {
  const bytes = Uint8Array.from(atob(book), (c) => c.charCodeAt(0));
  const imported = await window.__MIREL_IPC__.invoke('import.importFile', { fileName, enrichOnline: false }, bytes);
  if (!imported || !imported.ok || !imported.hash) {
    return JSON.stringify({ opened: false, step, error: JSON.stringify(imported) });
  }
  const hash = imported.hash;
  step = 'navigate';
  history.pushState(null, '', '/reader?book=' + encodeURIComponent(hash));
  dispatchEvent(new PopStateEvent('popstate', { state: null }));
  await until('reader screen', () => document.querySelector('.reader-view'), 20000);
  await until('reader ready', () => document.querySelector('.reader-side--right') && document.querySelector('.reader-footer-right'), 30000);
  const text = await until('section text', () => frameText(), 20000);
  const before = await until('position', () => { const w = where(); return w && w.section !== null && w.page ? w : null; }, 20000);
  step = 'focus';
  if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  window.focus();
  // The book's own stylesheet must reach the section (served with nosniff, so a
  // wrong type would make the web view drop it).
  const styled = (() => {
    const frame = [...document.querySelectorAll('.reader-view iframe')].find((f) => f.style.visibility === 'visible');
    const sheets = frame && frame.contentDocument ? [...frame.contentDocument.styleSheets] : [];
    return sheets.some((s) => /stylesheet1\.css$/.test(s.href || '') && s.cssRules.length > 0);
  })();
  return JSON.stringify({ opened: true, hash, before, styled, text: text.split(' ').slice(0, 12).join(' ') });
} catch (error) {
  return JSON.stringify({ opened: false, step, error: String(error && error.message || error) });
}
)JS";

// Reader check, second half, after the host has pressed the right arrow key:
// waits for the visible page to move on from `before`, then for the reader to
// have stored the new position with the book (it saves a moment after a turn).
constexpr const char* kReaderTurn = R"JS(
const start = JSON.parse(before);
let deadline = Date.now() + 20000;
let after = where();
while (!(after && (after.section !== start.section || after.offset !== start.offset)) && Date.now() < deadline) {
  await sleep(100);
  after = where();
}
if (!after || (after.section === start.section && after.offset === start.offset)) {
  return JSON.stringify({ step: 'page turn', error: 'the page did not change within 20 s', after });
}
// A save of the first page may still land first; wait for the one of the
// section on screen (spine step 2n for "section n").
let saved = null;
deadline = Date.now() + 20000;
while (Date.now() < deadline) {
  const config = await window.__MIREL_IPC__.invoke('library.getConfig', { hash }).catch(() => null);
  saved = config && typeof config.location === 'string' ? config.location : null;
  const spine = saved && /^epubcfi\(\/6\/(\d+)/.exec(saved);
  if (spine && Number(spine[1]) === 2 * after.section) break;
  await sleep(200);
}
return JSON.stringify({ after, saved });
)JS";

// What the probe exports; smoke_test.sh expects exactly this text in the saved file.
constexpr const char* kDownloadText =
    "{\"smoke\":\"export\",\"words\":[\"Grüße\",\"日本語\"],\"count\":2}\n";

// Waits until the page has seen `count` forwarded-link events.
constexpr const char* kForwardProbe = R"JS(
const events = window.__MIREL_SMOKE_EVENTS__ || [];
const deadline = Date.now() + 10000;
while (events.length < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
const current = await window.__MIREL_IPC__.invoke('plugin:deep-link|get_current', {});
return JSON.stringify({ events: events.map((e) => e.payload), current });
)JS";

// A blank or failed rendering has one or two colours; real text or images
// bring anti-aliasing and many more.
constexpr std::size_t kNonBlankColours = 8;

// Counts distinct 32-bit pixel values and stops once more than 64 have been seen, so the result is
// at most 65. The caller only compares it with kNonBlankColours, so counts above that need not be
// exact. For example, a plain white page gives 1 and a page of anti-aliased text quickly reaches
// 65.
std::size_t distinctColours(cairo_surface_t* surface) {
  cairo_surface_t* image = surface;
  // Pixels can only be read from an image surface, so any other surface kind is first painted into
  // a new ARGB32 image of its visible size.
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    double x1, y1, x2, y2;
    // A fresh context's clip extents give the area the surface covers; extents of 0,0 to 800,600
    // make an 800x600 image, with fractions truncated by the int casts.
    cairo_t* probe = cairo_create(surface);
    cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
    cairo_destroy(probe);
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(x2 - x1),
                                       static_cast<int>(y2 - y1));
    cairo_t* cr = cairo_create(image);
    // The source is offset by (-x1, -y1) so the clip's top-left corner lands at 0,0 of the copy.
    cairo_set_source_surface(cr, surface, -x1, -y1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Flushing makes any pending drawing reach the pixel memory before it is read directly below.
  cairo_surface_flush(image);
  std::set<std::uint32_t> colours;
  const int w = cairo_image_surface_get_width(image);
  const int h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  // A null data pointer, which cairo returns for a surface in an error state, skips the scan and
  // yields 0. The size check in both loops ends the scan early once 65 colours are known.
  for (int y = 0; data && y < h && colours.size() <= 64; ++y) {
    // Rows are `stride` bytes apart, which can be more than w*4, so each row start is computed
    // from the stride. Each ARGB32 pixel is read as one uint32, so alpha and colour together form
    // the key.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w && colours.size() <= 64; ++x) colours.insert(row[x]);
  }
  // Only the copy made above is destroyed here; the caller owns `surface` and destroys it itself.
  if (image != surface) cairo_surface_destroy(image);
  return colours.size();
}

// Copies a JS string result into a std::string and frees the GLib copy. A null or non-string value
// gives "", which the callers' JSON parse turns into a non-object and so into a "no report" error.
std::string takeJsString(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return {};
  char* s = jsc_value_to_string(value);
  std::string out = s;
  g_free(s);
  return out;
}

// The probe's JSON answer, or {error} naming the `step` when there is none.
nlohmann::json finishReaderCall(GObject* view, GAsyncResult* result, const char* step) {
  // Shared by both reader steps. Every failure produces an object with "opened": false plus the
  // step name, so onReaderOpened stops at its opened check.
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    nlohmann::json out = {
        {"opened", false}, {"step", step}, {"error", error ? error->message : "no result"}};
    if (error) g_error_free(error);
    return out;
  }
  // Parsing without exceptions turns malformed text into a discarded value, which fails the
  // is_object test below instead of throwing.
  nlohmann::json out = nlohmann::json::parse(takeJsString(value), nullptr, false);
  g_object_unref(value);
  if (!out.is_object()) return {{"opened", false}, {"step", step}, {"error", "no report"}};
  return out;
}

}  // namespace

// The hook exists only when MIREL_SMOKE_REPORT names a non-empty path; otherwise this returns null
// and the window runs with no test hook. A missing MIREL_SMOKE_BOOK becomes an empty path, which
// makes onSnapshotDone skip the reader check.
std::unique_ptr<WindowTestHook> makeWindowTestHook(WebKitWebView* view) {
  const char* path = std::getenv("MIREL_SMOKE_REPORT");
  if (!path || !*path) return nullptr;
  const char* book = std::getenv("MIREL_SMOKE_BOOK");
  return std::make_unique<SmokeHook>(view, path, book ? book : "");
}

// A save folder is chosen only in smoke mode: both variables must be set and non-empty, otherwise
// the result is nullopt.
std::optional<std::filesystem::path> testDownloadFolder() {
  const char* report = std::getenv("MIREL_SMOKE_REPORT");
  const char* saveDir = std::getenv("MIREL_SMOKE_SAVE_DIR");
  if (report && *report && saveDir && *saveDir) return std::filesystem::path(saveDir);
  return std::nullopt;
}

// Holds its own reference on the view, so view_ stays valid for the hook's whole life; the
// destructor releases it. The load signal carries `this` as user data.
SmokeHook::SmokeHook(WebKitWebView* view, std::filesystem::path report, std::filesystem::path book)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      report_(std::move(report)),
      book_(std::move(book)) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
}

// Disconnecting by data removes every handler registered with this hook as user data, so
// load-changed cannot reach a destroyed hook. The unref then balances the reference taken in the
// constructor.
SmokeHook::~SmokeHook() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

// Only WEBKIT_LOAD_FINISHED starts the probe. probing_ stops a second start while one is running,
// and probed_ stops it after a success. A failed probe clears probing_ without setting probed_, so
// the next finished load tries again.
void SmokeHook::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* hook = static_cast<SmokeHook*>(self);
  if (event == WEBKIT_LOAD_FINISHED && !hook->probed_ && !hook->probing_) hook->runProbe();
}

// Set before the asynchronous call, so a load finishing while the script runs does not start a
// second probe.
void SmokeHook::runProbe() {
  probing_ = true;
  // Async callbacks may outlive a closed window; the hook itself lives until
  // main() returns, after the event loop has stopped.
  GVariantDict args;
  // kProbe is a function body, and the dictionary's keys become its named parameters; this is
  // where the script's downloadText comes from. A length of -1 marks the body as nul-terminated.
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "downloadText", "s", kDownloadText);
  webkit_web_view_call_async_javascript_function(view_, kProbe, -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, onProbeDone, this);
}

// Completes the main probe. Any failure is recorded through fail and ends the chain there, with no
// snapshot, reader check or forward probe.
void SmokeHook::onProbeDone(GObject* view, GAsyncResult* result, gpointer self) {
  auto* hook = static_cast<SmokeHook*>(self);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Cleared before any early return, so a failed probe does not block the retry that onLoadChanged
  // allows.
  hook->probing_ = false;
  if (!value) {
    hook->fail(std::string("probe failed: ") + (error ? error->message : "no result"));
    if (error) g_error_free(error);
    return;
  }
  nlohmann::json probe = nlohmann::json::parse(takeJsString(value), nullptr, false);
  g_object_unref(value);
  if (!probe.is_object()) {
    hook->fail("probe returned no report");
    return;
  }
  // The probe report becomes the whole state, replacing anything earlier such as an error left by
  // a failed attempt.
  hook->state_ = std::move(probe);
  // Set before the snapshot is requested, so a link forwarded while the snapshot is pending starts
  // its own probe through noteForwarded.
  hook->probed_ = true;
  webkit_web_view_get_snapshot(hook->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onSnapshotDone, hook);
}

// Stores the snapshot as a PNG beside the report, at the report path with ".png" appended, so
// report.json gives report.json.png.
void SmokeHook::onSnapshotDone(GObject* view, GAsyncResult* result, gpointer self) {
  auto* hook = static_cast<SmokeHook*>(self);
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (surface) {
    std::string png = hook->report_.string() + ".png";
    cairo_surface_write_to_png(surface, png.c_str());
    hook->state_["colours"] = distinctColours(surface);
    // Counts above 8 mark the page as non-blank; a blank page with 1 or 2 colours gives false.
    hook->state_["nonBlank"] = hook->state_["colours"].get<std::size_t>() > kNonBlankColours;
    cairo_surface_destroy(surface);
  } else {
    // When no snapshot is produced, the page counts as blank and the GError text, or "no
    // snapshot", explains why.
    hook->state_["nonBlank"] = false;
    hook->state_["snapshotError"] = error ? error->message : "no snapshot";
    if (error) g_error_free(error);
  }
  // The report is written before the follow-up checks start, so it already holds the probe and
  // snapshot results if a later step hangs.
  hook->write();
  // Links that arrived before the probe finished were only queued by noteForwarded, and they are
  // checked from here.
  if (!hook->forwarded_.empty()) hook->runForwardProbe();
  // The reader check runs at most once, and only when a book path was given.
  if (!hook->book_.empty() && !hook->readerStarted_) hook->runReaderOpen();
}

void SmokeHook::runReaderOpen() {
  // Set first, so a later snapshot completion cannot start the check a second time.
  readerStarted_ = true;
  std::ifstream in(book_, std::ios::binary);
  std::string bytes;
  // Reads the whole file as bytes. A missing, unreadable or empty file all end up at the empty
  // check below and are reported at step "read book".
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    state_["reader"] = {
        {"opened", false}, {"step", "read book"}, {"error", "cannot read " + book_.string()}};
    write();
    return;
  }
  // The arguments are passed as strings ("s"), so the book travels as base64, and the page's atob
  // turns it back into bytes before import.importFile.
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "book", "s", encoded);
  g_variant_dict_insert(&args, "fileName", "s", book_.filename().c_str());
  // Freeing here is fine because the "s" insert has already made its own copy of the string.
  g_free(encoded);
  // kReaderWhere is prepended so that where() and sleep are defined inside the same function body
  // as the open script.
  const std::string script = std::string(kReaderWhere) + kReaderOpen;
  webkit_web_view_call_async_javascript_function(view_, script.c_str(), -1,
                                                 g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, onReaderOpened, this);
}

// The open report replaces state_["reader"] and is written at once, so it stays in the file even
// if the page turn never finishes.
void SmokeHook::onReaderOpened(GObject* view, GAsyncResult* result, gpointer self) {
  auto* hook = static_cast<SmokeHook*>(self);
  nlohmann::json opened = finishReaderCall(view, result, "open");
  hook->state_["reader"] = opened;
  hook->write();
  // A page is turned only after a successful open, and "before" and "hash" are only read from an
  // open report.
  if (!opened.value("opened", false)) return;
  // The key is pressed before the turn script starts. The script then polls for up to 20 s, so it
  // still sees a page turn that happens before it begins.
  hook->pressKey(GDK_KEY_Right);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  // `before` is passed as its JSON text, which the script parses back into the position to compare
  // against; `hash` selects the book whose stored location library.getConfig returns.
  g_variant_dict_insert(&args, "before", "s", opened["before"].dump().c_str());
  g_variant_dict_insert(&args, "hash", "s", opened.value("hash", "").c_str());
  const std::string script = std::string(kReaderWhere) + kReaderTurn;
  webkit_web_view_call_async_javascript_function(hook->view_, script.c_str(), -1,
                                                 g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, onReaderTurned, hook);
}

// Merges the turn result into the open report instead of replacing it, so hash, before, styled and
// text stay in place.
void SmokeHook::onReaderTurned(GObject* view, GAsyncResult* result, gpointer self) {
  auto* hook = static_cast<SmokeHook*>(self);
  nlohmann::json turned = finishReaderCall(view, result, "page turn");
  nlohmann::json& reader = hook->state_["reader"];
  if (turned.contains("error")) {
    // On an error, "opened" is set back to true because the book did open and only the turn
    // failed; the step and message come from the turn.
    reader["opened"] = true;
    reader["step"] = turned["step"];
    reader["error"] = turned["error"];
  }
  // after and saved are copied whenever they are present. When the wait for a matching save runs
  // out, the script still returns the last location it read, and that value is recorded as it is.
  if (turned.contains("after")) reader["after"] = turned["after"];
  if (turned.contains("saved")) reader["saved"] = turned["saved"];
  hook->write();
}

// Goes the way a key typed into the window goes: a GDK key event handed to
// the web view, which the page receives as a trusted keydown.
void SmokeHook::pressKey(guint keyval) {
  GtkWidget* widget = GTK_WIDGET(view_);
  GdkWindow* window = gtk_widget_get_window(widget);
  // A view that is not realized has no GdkWindow to receive events, so no key is sent.
  if (!window) return;
  // Focus goes to the web view first, so the events reach the page rather than another widget.
  gtk_widget_grab_focus(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // The hardware keycode and group come from the first keymap entry for the keyval; with no entry
  // they stay 0.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // Each event holds its own reference to the window, and gdk_event_free releases it.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    // send_event FALSE makes the event look typed rather than sent by a client, so the page gets a
    // trusted keydown.
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
    if (keyboard) gdk_event_set_device(event, keyboard);
    // A press followed by a release is delivered to the widget, the same pair a real keystroke
    // produces.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// Each forwarded link is queued here. Before the main probe is done, the check waits for
// onSnapshotDone. While a forward probe is running, onForwardProbeDone notices the longer list and
// runs again.
void SmokeHook::noteForwarded(const std::string& url) {
  forwarded_.push_back(url);
  if (probed_ && !forwardProbing_) runForwardProbe();
}

// Passes the total number of links so far. After two forwarded links, count is 2 and the script
// waits up to 10 s for the page to have seen two events.
void SmokeHook::runForwardProbe() {
  forwardProbing_ = true;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "count", "i", static_cast<gint32>(forwarded_.size()));
  webkit_web_view_call_async_javascript_function(view_, kForwardProbe, -1,
                                                 g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, onForwardProbeDone, this);
}

// Records every URL forwarded so far each time it runs. The page's events and current deep links
// replace the earlier values whenever the script returns an object.
void SmokeHook::onForwardProbeDone(GObject* view, GAsyncResult* result, gpointer self) {
  auto* hook = static_cast<SmokeHook*>(self);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  hook->forwardProbing_ = false;
  // The count is taken before the report is written, so links that arrived during this probe are
  // caught by the check at the end.
  const std::size_t seen = hook->forwarded_.size();
  hook->state_["forwarded"] = hook->forwarded_;
  if (value) {
    nlohmann::json r = nlohmann::json::parse(takeJsString(value), nullptr, false);
    g_object_unref(value);
    if (r.is_object()) {
      hook->state_["forwardedEvents"] = r["events"];
      hook->state_["currentAfterForward"] = r["current"];
    }
  } else {
    hook->state_["forwardError"] = error ? error->message : "no result";
    if (error) g_error_free(error);
  }
  hook->write();
  // Another link may have come in while this probe ran.
  if (hook->forwarded_.size() != seen) hook->runForwardProbe();
}

// Keeps the message in the report and writes it out; each caller returns right after, so the later
// stages of the chain do not run.
void SmokeHook::fail(const std::string& message) {
  state_["error"] = message;
  write();
}

// Writes to "<report>.tmp" and then renames it over the report. The old report is replaced only
// after the new text is complete, so a reader never sees a half-written file.
void SmokeHook::write() {
  std::filesystem::path tmp = report_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << state_.dump(2) << "\n";
  }
  // The error_code overload keeps a failed rename from throwing; when it fails, the previous
  // report stays in place.
  std::error_code ec;
  std::filesystem::rename(tmp, report_, ec);
}

}  // namespace mirel::app
