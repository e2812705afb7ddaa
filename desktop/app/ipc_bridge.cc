#include "desktop/app/ipc_bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <utility>

#include "core/error.h"
#include "desktop/app/page_scripts.h"

namespace mirel::app {
namespace {

constexpr const char* kHandlerName = "mirel";

std::string dumpJson(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string stringProperty(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

bool sameToken(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Arguments come as JSON text from our script; a plain object is accepted too.
std::optional<nlohmann::json> argsOf(JSCValue* message) {
  JSCValue* v = jsc_value_object_get_property(message, "args");
  std::optional<nlohmann::json> out;
  if (!v || jsc_value_is_undefined(v) || jsc_value_is_null(v)) {
    out = nlohmann::json::object();
  } else {
    char* text = jsc_value_is_string(v) ? jsc_value_to_string(v) : jsc_value_to_json(v, 0);
    if (text) {
      nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
      if (!j.is_discarded()) out = j.is_null() ? nlohmann::json::object() : std::move(j);
      g_free(text);
    }
  }
  if (v) g_object_unref(v);
  return out;
}

// Raw bytes travel as base64 text: WebKit passes only JSON-like values.
std::optional<Bytes> bytesOf(JSCValue* message) {
  JSCValue* v = jsc_value_object_get_property(message, "bytes64");
  std::optional<Bytes> out = Bytes();
  if (v && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    gsize size = 0;
    guchar* data = g_base64_decode(text, &size);
    if (data) out = Bytes(data, data + size);
    g_free(data);
    g_free(text);
  } else if (v && !jsc_value_is_undefined(v) && !jsc_value_is_null(v)) {
    out = std::nullopt;
  }
  if (v) g_object_unref(v);
  return out;
}

// A pending reply, carried from a dispatcher worker to the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  host::CallResult result;
};

gboolean sendReply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  std::string envelope;
  if (p->result.ok && p->result.bytes) {
    const Bytes& b = *p->result.bytes;
    gchar* text = g_base64_encode(b.data(), b.size());
    envelope = std::string(R"({"ok":true,"bytes64":")") + text + "\"}";
    g_free(text);
  } else {
    envelope = dumpJson(p->result.ok ? nlohmann::json{{"ok", true}, {"value", p->result.value}}
                                     : nlohmann::json{{"ok", false},
                                                      {"code", p->result.errorCode},
                                                      {"message", p->result.errorMessage}});
  }
  JSCValue* value = jsc_value_new_from_json(p->context, envelope.c_str());
  if (value) {
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(p->reply,
                                                     "the host could not encode the result");
  }
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
  return G_SOURCE_REMOVE;
}

void replyLater(WebKitScriptMessageReply* reply, JSCContext* context, host::CallResult result) {
  auto* p = new PendingReply{reply, context, std::move(result)};
  g_main_context_invoke(nullptr, sendReply, p);
}

struct PendingScript {
  IpcBridge* bridge;
  std::string script;
};

}  // namespace

std::string randomToken() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof(raw)) != 1) {
    throw Error(kInternal, "no randomness available for the window token");
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

IpcBridge::IpcBridge(std::string token) : token_(std::move(token)) {}

IpcBridge::~IpcBridge() { setWebView(nullptr); }

void IpcBridge::attach(WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-with-reply-received::mirel", G_CALLBACK(onMessage),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
  // Only our own pages get the token: a top frame navigated elsewhere does not.
  const gchar* const allow[] = {"mirel-app://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(ipcScript(token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void IpcBridge::setWebView(WebKitWebView* view) {
  if (view) g_object_ref(view);
  if (view_) g_object_unref(view_);
  view_ = view;
}

gboolean IpcBridge::onMessage(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<IpcBridge*>(self)->handle(message, reply);
  return TRUE;
}

void IpcBridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);
  if (!jsc_value_is_object(message)) {
    replyLater(reply, context,
               host::CallResult::failure(kInvalidArgument, "a command message must be an object"));
    return;
  }
  host::Call call;
  call.command = stringProperty(message, "command");
  call.windowLabel = "main";
  if (!sameToken(stringProperty(message, "token"), token_)) {
    replyLater(
        reply, context,
        host::CallResult::failure("forbidden", "Command " + call.command + " not allowed by ACL"));
    return;
  }
  std::optional<nlohmann::json> args = argsOf(message);
  if (!args) {
    replyLater(reply, context,
               host::CallResult::failure(kInvalidArgument, "command arguments are not JSON"));
    return;
  }
  std::optional<Bytes> bytes = bytesOf(message);
  if (!bytes) {
    replyLater(reply, context,
               host::CallResult::failure(kInvalidArgument, "command bytes must be base64 text"));
    return;
  }
  call.args = std::move(*args);
  call.bytes = std::move(*bytes);
  if (!dispatcher_) {
    replyLater(reply, context, host::CallResult::failure(kNotAvailable, "the host is not ready"));
    return;
  }
  dispatcher_->dispatch(std::move(call), [reply, context](host::CallResult result) {
    replyLater(reply, context, std::move(result));
  });
}

void IpcBridge::deliver(const std::string& windowLabel, const nlohmann::json& record) {
  if (windowLabel != "main") return;
  auto* p = new PendingScript{
      this, "window.__MIREL_IPC__ && window.__MIREL_IPC__.deliver(" + dumpJson(record) + ");"};
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<PendingScript*>(data);
        s->bridge->deliverOnMainThread(s->script);
        delete s;
        return G_SOURCE_REMOVE;
      },
      p);
}

void IpcBridge::deliverOnMainThread(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace mirel::app
