/*
 * Checks the settings-to-theme rule over a table of cases. It then drives the real GTK settings to
 * confirm that a watcher reports each theme change once and nothing after it is destroyed.
 */
#include "desktop/app/system_theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::app {
namespace {

TEST(SystemTheme, FromSettings) {
  struct Case {
    bool preferDark;
    const char* themeName;
    const char* expected;
  };
  // Covers case-insensitive suffixes ("Yaru-Dark"), the ":dark" variant form, and names that
  // contain "dark" without a separator, which stay light.
  const Case cases[] = {
      {false, "Adwaita", "light"},     {true, "Adwaita", "dark"},
      {false, "Adwaita-dark", "dark"}, {false, "Yaru-Dark", "dark"},
      {false, "Adwaita:dark", "dark"}, {false, "", "light"},
      {false, "Darkly", "light"},      {false, "-dark", "dark"},
      {false, "dark", "light"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(systemThemeFrom(c.preferDark, c.themeName), c.expected) << c.themeName;
  }
}

// Needs a display (the desktop smoke run has Xvfb); skipped without one.
TEST(SystemTheme, WatcherReportsEachChangeOnce) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkSettings* settings = gtk_settings_get_default();
  ASSERT_NE(settings, nullptr);
  // Starts from a known light state so the watcher's seeded last theme is "light".
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita",
               nullptr);
  std::vector<std::string> seen;
  {
    SystemThemeWatcher watcher([&seen](std::string_view theme) { seen.emplace_back(theme); });
    EXPECT_EQ(currentSystemTheme(), "light");
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // Still dark: no second report.
    g_object_set(settings, "gtk-theme-name", "Adwaita-dark", nullptr);
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
    EXPECT_EQ(currentSystemTheme(), "light");
  }
  // Gone watchers hear nothing.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // Four property changes give two reports: dark at the first and light at the last. The change
  // made after the block reaches no callback.
  EXPECT_EQ(seen, (std::vector<std::string>{"dark", "light"}));
}

}  // namespace
}  // namespace mirel::app
