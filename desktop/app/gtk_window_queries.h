// Read-only facts about the main window for the "plugin:window|…" queries.
//
// Answers, in physical pixels like the interface expects:
//   title → text; inner_size, outer_size → {width, height};
//   inner_position, outer_position → {x, y}; scale_factor → number;
//   is_fullscreen, is_maximized, is_minimized, is_focused, is_decorated,
//   is_resizable, is_visible, is_maximizable, is_minimizable, is_closable → bool;
//   theme → "light" | "dark";
//   current_monitor, primary_monitor → monitor or null; available_monitors → [monitor]
//   where monitor = {name, size, position, scaleFactor, workArea: {position, size}}.
// Anything else is left to the dispatcher's defaults.
//
// Queries arrive on dispatcher workers; GTK is touched only on the main
// thread, which the asking worker waits for.
#pragma once

#include <gtk/gtk.h>

#include "desktop/host/dispatcher.h"

namespace mirel::app {

class GtkWindowQueries : public host::WindowQueries {
 public:
  // `window` and `content` (the widget whose size is the inner size) must
  // stay alive while queries may come, or be cleared with reset().
  GtkWindowQueries(GtkWindow* window, GtkWidget* content);
  ~GtkWindowQueries() override;
  GtkWindowQueries(const GtkWindowQueries&) = delete;
  GtkWindowQueries& operator=(const GtkWindowQueries&) = delete;

  std::optional<nlohmann::json> query(const std::string& command) override;

  // Answers on the calling thread, which must be the main thread.
  std::optional<nlohmann::json> queryOnMainThread(const std::string& command);

  // Forget the window (it is being destroyed); later queries get nullopt.
  void reset();

 private:
  GtkWindow* window_;
  GtkWidget* content_;
};

}  // namespace mirel::app
