/*
 * Derives "dark" or "light" from two GTK settings and reports changes. systemThemeFrom is the pure
 * rule, and themeOf reads both properties from a settings object and applies that rule.
 * SystemThemeWatcher holds a reference to the default settings and listens to both properties'
 * notify signals. It calls back only when the derived theme differs from the last one it saw.
 */
#include "desktop/app/system_theme.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/base/ascii.h"

namespace mirel::app {

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// Null settings count as light. The name copy from g_object_get is freed here. The returned view
// outlives that copy because systemThemeFrom returns only string literals.
std::string_view themeOf(GtkSettings* settings) {
  if (settings == nullptr) return "light";
  gboolean preferDark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &name,
               nullptr);
  const std::string_view theme = systemThemeFrom(preferDark != FALSE, name != nullptr ? name : "");
  g_free(name);
  return theme;
}

}  // namespace

// The dark-variant request wins outright. Without it, "Darkly" or a plain "dark" stays light,
// because the suffix must include its separator.
std::string_view systemThemeFrom(bool preferDark, std::string_view themeName) {
  if (preferDark) return "dark";
  // "Adwaita-dark" names a dark theme; "Adwaita:dark" (GTK_THEME) its dark variant.
  if (endsWithIgnoringCase(themeName, "-dark") || endsWithIgnoringCase(themeName, ":dark")) {
    return "dark";
  }
  return "light";
}

std::string_view currentSystemTheme() { return themeOf(gtk_settings_get_default()); }

// Without default settings the watcher stays unconnected and never calls back. last_ is seeded
// before connecting, so the first notification is compared with the starting theme.
SystemThemeWatcher::SystemThemeWatcher(std::function<void(std::string_view)> onChange)
    : onChange_(std::move(onChange)) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  settings_ = GTK_SETTINGS(g_object_ref(settings));
  last_ = std::string(themeOf(settings_));
  g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onNotify),
                   this);
  g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(onNotify), this);
}

SystemThemeWatcher::~SystemThemeWatcher() {
  if (settings_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(settings_, this);
  g_object_unref(settings_);
}

void SystemThemeWatcher::onNotify(GObject*, GParamSpec*, gpointer self) {
  auto* watcher = static_cast<SystemThemeWatcher*>(self);
  const std::string_view now = themeOf(watcher->settings_);
  // A theme swap notifies both settings; the page hears of a change once.
  if (now == watcher->last_) return;
  watcher->last_ = std::string(now);
  if (watcher->onChange_) watcher->onChange_(now);
}

}  // namespace mirel::app
