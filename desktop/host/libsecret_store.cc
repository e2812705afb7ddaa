/*
 * Keeps secrets in the desktop keyring through libsecret, and decides at start-up whether that
 * keyring can be used. LibsecretStore builds one schema whose single string attribute, "key",
 * identifies items; get, set and remove each address items by it under mutex_, and keyring
 * failures become Error with kSecretStoreError. secretServiceAvailable probes the Secret Service
 * over a private session-bus connection, and openSecretStore uses its answer to choose between
 * LibsecretStore and MemorySecretStore.
 */
#include "desktop/host/libsecret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include "core/app_identity.h"
#include "core/error.h"

namespace mirel::host {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kKeyAttribute = "key";

// Error texts come from the keyring and never contain the value.
[[noreturn]] void failWith(GError* error, const std::string& what) {
  // Takes ownership of error and frees it; a null error still throws, with only the what text.
  std::string message = what;
  if (error) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  throw Error(kSecretStoreError, message);
}

// GIO would start a bus of its own (X11 autolaunch) when none is configured;
// a probe must not.
bool sessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // Falls back to the standard socket $XDG_RUNTIME_DIR/bus; passing ec makes a file-system error
  // count as no bus instead of throwing.
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

struct LibsecretStore::Schema {
  SecretSchema* schema;
};

LibsecretStore::LibsecretStore()
    : schema_(std::make_unique<Schema>(
          Schema{secret_schema_new(appIdentifier(), SECRET_SCHEMA_NONE, kKeyAttribute,
                                   SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)})) {}

LibsecretStore::~LibsecretStore() { secret_schema_unref(schema_->schema); }

std::optional<std::string> LibsecretStore::get(std::string_view key) {
  const std::string k(key);
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema_->schema, nullptr, &error, kKeyAttribute,
                                             k.c_str(), nullptr);
  if (error) failWith(error, "The system keyring could not be read");
  // No matching item gives null without an error, reported as nullopt.
  if (!value) return std::nullopt;
  std::string out(value);
  secret_password_free(value);  // wipes the copy
  return out;
}

void LibsecretStore::set(std::string_view key, std::string_view value) {
  const std::string k(key);
  const std::string v(value);
  // The label is what keyring tools show; key "session" is labelled with the product name, ": "
  // and "session".
  const std::string label = std::string(kProductName) + ": " + k;
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  if (!secret_password_store_sync(schema_->schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  v.c_str(), nullptr, &error, kKeyAttribute, k.c_str(), nullptr)) {
    failWith(error, "The system keyring did not keep the secret");
  }
}

void LibsecretStore::remove(std::string_view key) {
  const std::string k(key);
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  // The boolean result is ignored: only a GError fails, so removing a key that has no item
  // succeeds.
  secret_password_clear_sync(schema_->schema, nullptr, &error, kKeyAttribute, k.c_str(), nullptr);
  if (error) failWith(error, "The system keyring could not forget the secret");
}

bool secretServiceAvailable(std::chrono::milliseconds timeout) {
  if (!sessionBusConfigured()) return false;
  // The same time-out applies to each of the two calls below.
  const int ms = static_cast<int>(timeout.count());
  GError* error = nullptr;
  // A private connection: the probe follows the environment of this moment
  // and leaves the shared one alone.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // Every failure in the probe returns false instead of throwing, so the caller falls back to the
  // memory store.
  if (!address) {
    g_clear_error(&error);
    return false;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Answers within the time-out, starting an activatable service.
  GVariant* pong = g_dbus_connection_call_sync(
      bus, kSecretsName, "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, ms, nullptr, &error);
  bool available = pong != nullptr;
  if (pong) g_variant_unref(pong);
  g_clear_error(&error);
  if (available) {
    // Items go to the default collection; without one, every store would fail.
    GVariant* alias = g_dbus_connection_call_sync(
        bus, kSecretsName, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        ms, nullptr, &error);
    // ReadAlias answers "/" when no collection has the alias "default"; that counts as
    // unavailable.
    available = false;
    if (alias) {
      const gchar* path = nullptr;
      g_variant_get(alias, "(&o)", &path);
      available = path && g_strcmp0(path, "/") != 0;
      g_variant_unref(alias);
    }
    g_clear_error(&error);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return available;
}

std::shared_ptr<SecretStore> openSecretStore(std::chrono::milliseconds timeout) {
  // Without a usable keyring, secrets are kept by MemorySecretStore instead.
  if (secretServiceAvailable(timeout)) return std::make_shared<LibsecretStore>();
  return std::make_shared<MemorySecretStore>();
}

}  // namespace mirel::host
