/*
 * Answers window-state queries as JSON and reads GTK only on the thread that owns the default main
 * context. query() calls queryOnMainThread directly when the caller already owns that context.
 * Otherwise it posts the work to that context and blocks on a shared Pending record until the
 * answer arrives or kMainThreadWait passes. queryOnMainThread strips the "plugin:window|" prefix
 * and picks an answer by the remaining name, multiplying GTK's logical sizes and positions by the
 * integer scale factor. reset() clears both widget pointers so later queries return nullopt.
 */
#include "desktop/app/gtk_window_queries.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/app/system_theme.h"

namespace mirel::app {
namespace {

using nlohmann::json;

// A worker waits at most this long for the main thread, which is only busy
// for long when the window is going away.
constexpr std::chrono::seconds kMainThreadWait{5};

// Converts logical GTK units to physical pixels, e.g. a 640x400 allocation at scale 2 becomes
// {"width":1280,"height":800}.
json size(int w, int h, int scale) { return {{"width", w * scale}, {"height", h * scale}}; }
json point(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// A null monitor yields JSON null instead of a record. Geometry and work area are scaled by the
// monitor's own factor, not the window's, and a monitor without a model gets a null name.
json monitorRecord(GdkMonitor* m) {
  if (!m) return nullptr;
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geo{}, work{};
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", size(geo.width, geo.height, scale)},
          {"position", point(geo.x, geo.y, scale)},
          {"scaleFactor", static_cast<double>(scale)},
          {"workArea",
           {{"position", point(work.x, work.y, scale)},
            {"size", size(work.width, work.height, scale)}}}};
}

// The waiting worker and the main-thread callback share this through shared_ptr, so it outlives
// whichever side finishes last, including a worker that stopped waiting after the timeout. `done`
// and `answer` are read and written under `mutex`.
struct Pending {
  GtkWindowQueries* self;
  std::string command;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::optional<json> answer;
};

}  // namespace

GtkWindowQueries::GtkWindowQueries(GtkWindow* window, GtkWidget* content)
    : window_(window), content_(content) {}

GtkWindowQueries::~GtkWindowQueries() = default;

void GtkWindowQueries::reset() {
  window_ = nullptr;
  content_ = nullptr;
}

std::optional<json> GtkWindowQueries::query(const std::string& command) {
  GMainContext* main = g_main_context_default();
  // When the caller already owns the default context, posting and waiting would block that same
  // loop forever, so the query is answered inline.
  if (g_main_context_is_owner(main)) return queryOnMainThread(command);

  auto pending = std::make_shared<Pending>();
  pending->self = this;
  pending->command = command;
  // The callback gets a heap copy of the shared_ptr, and the destroy notify deletes it once the
  // source is finished, releasing the main thread's reference.
  g_main_context_invoke_full(
      main, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& p = *static_cast<std::shared_ptr<Pending>*>(data);
        std::optional<json> answer = p->self->queryOnMainThread(p->command);
        // The GTK work runs before the lock is taken, so only the handover is locked; notify_all
        // wakes the worker blocked in wait_for.
        std::lock_guard<std::mutex> lock(p->mutex);
        p->answer = std::move(answer);
        p->done = true;
        p->cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Pending>(pending),
      [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
  std::unique_lock<std::mutex> lock(pending->mutex);
  // On timeout the worker returns nullopt. An answer that arrives later is still stored in the
  // record and discarded with the last reference.
  if (!pending->cv.wait_for(lock, kMainThreadWait, [&] { return pending->done; })) {
    return std::nullopt;
  }
  return pending->answer;
}

std::optional<json> GtkWindowQueries::queryOnMainThread(const std::string& command) {
  if (!window_) return std::nullopt;
  constexpr std::string_view kPrefix = "plugin:window|";
  // rfind at position 0 matches only a leading prefix, so "x plugin:window|title" is rejected.
  if (command.rfind(kPrefix, 0) != 0) return std::nullopt;
  const std::string q = command.substr(kPrefix.size());

  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  // Without a realized GdkWindow the state is empty, so is_fullscreen and is_minimized answer
  // false.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  GdkDisplay* display = gtk_widget_get_display(widget);

  if (q == "title") {
    const char* t = gtk_window_get_title(window_);
    return json(t ? t : "");
  }
  if (q == "inner_size") {
    // Without a separate content widget, inner_size falls back to the whole window's allocation.
    GtkWidget* inner = content_ ? content_ : widget;
    return size(gtk_widget_get_allocated_width(inner), gtk_widget_get_allocated_height(inner),
                scale);
  }
  if (q == "outer_size") {
    // The frame extents include the decorations. An unrealized window falls back to
    // gtk_window_get_size.
    if (gdk) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      return size(frame.width, frame.height, scale);
    }
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    return size(w, h, scale);
  }
  if (q == "inner_position") {
    int x = 0, y = 0;
    // Without a GdkWindow the position stays at (0, 0).
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return point(x, y, scale);
  }
  if (q == "outer_position") {
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return point(frame.x, frame.y, scale);
  }
  if (q == "scale_factor") return json(static_cast<double>(scale));
  if (q == "is_fullscreen") return json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (q == "is_maximized") return json(gtk_window_is_maximized(window_) != FALSE);
  if (q == "is_minimized") return json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (q == "is_focused") return json(gtk_window_is_active(window_) != FALSE);
  if (q == "is_decorated") return json(gtk_window_get_decorated(window_) != FALSE);
  if (q == "is_resizable") return json(gtk_window_get_resizable(window_) != FALSE);
  if (q == "is_visible") return json(gtk_widget_get_visible(widget) != FALSE);
  if (q == "is_closable") return json(gtk_window_get_deletable(window_) != FALSE);
  // GTK 3 has no per-window switch for these; the window table says yes.
  if (q == "is_maximizable" || q == "is_minimizable") return json(true);
  if (q == "theme") return json(std::string(currentSystemTheme()));
  if (q == "current_monitor") {
    return monitorRecord(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
  }
  if (q == "primary_monitor") return monitorRecord(gdk_display_get_primary_monitor(display));
  if (q == "available_monitors") {
    json all = json::array();
    // The monitor count is read once, before the loop starts.
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      all.push_back(monitorRecord(gdk_display_get_monitor(display, i)));
    }
    return all;
  }
  // Unknown query names return nullopt, the same result as a missing window.
  return std::nullopt;
}

}  // namespace mirel::app
