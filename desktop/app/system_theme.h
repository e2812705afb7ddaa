// The desktop's light or dark preference, as GTK knows it, and its changes.
//
// Dark when the settings ask applications for their dark variant
// ("gtk-application-prefer-dark-theme") or when the desktop's theme is itself
// a dark one (a "gtk-theme-name" such as "Adwaita-dark" or "Yaru:dark").
// Desktops that only publish the freedesktop portal's colour scheme reach GTK
// through the settings daemon, which sets these two.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

namespace mirel::app {

// The host event that carries a change, with "dark" or "light" as its payload.
inline constexpr const char* kSystemThemeEvent = "mirel:system-theme";

// "dark" or "light" from the two settings.
std::string_view systemThemeFrom(bool preferDark, std::string_view themeName);

// The preference now. Main thread.
std::string_view currentSystemTheme();

// Calls `onChange` with "dark" or "light" whenever the preference changes
// while the watcher lives. Main thread; the callback runs on it too.
class SystemThemeWatcher {
 public:
  explicit SystemThemeWatcher(std::function<void(std::string_view)> onChange);
  ~SystemThemeWatcher();
  SystemThemeWatcher(const SystemThemeWatcher&) = delete;
  SystemThemeWatcher& operator=(const SystemThemeWatcher&) = delete;

 private:
  static void onNotify(GObject* settings, GParamSpec* property, gpointer self);

  std::function<void(std::string_view)> onChange_;
  GtkSettings* settings_ = nullptr;  // strong reference while set
  std::string last_;
};

}  // namespace mirel::app
