/*
 * Lets worker threads block on a file chooser that only the GTK main thread may create and answer.
 * openFiles registers a Pending in the shared State, queues show on the main context, and waits on
 * the Pending's condition variable, or turns the main loop when it is already on the main thread.
 * The dialog's response or close() hands the answer to finish, which removes the Pending from
 * State and wakes the waiter at most once. State and each Pending are owned through shared_ptr, so
 * queued callbacks and connected handlers keep them alive after the GtkFileDialogs is gone.
 */
#include "desktop/app/file_dialogs.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/base/ascii.h"

namespace mirel::app {

// One request, from the worker that waits to the dialog that answers.
struct Pending {
  host::OpenFilesRequest request;
  std::mutex mutex;
  std::condition_variable cv;
  // Set once under mutex; every later answer for the same request is dropped.
  bool done = false;
  // nullopt means cancelled or closed; filled in before done is set.
  std::optional<std::vector<std::string>> answer;
  GtkFileChooserNative* dialog = nullptr;  // main thread only
};

struct GtkFileDialogs::State {
  GtkWindow* parent = nullptr;                           // main thread only
  std::function<void(GtkFileChooserNative*)> shownHook;  // main thread only
  std::mutex mutex;
  // Never reset once set: every later request is answered with nullopt without queuing anything.
  bool closed = false;
  // Requests registered but not yet answered; close() swaps the list out to answer all of them.
  std::vector<std::shared_ptr<Pending>> pending;
};

namespace {

using State = GtkFileDialogs::State;

// Keeps State and Pending alive for a queued main-loop callback or a connected response handler;
// each holder's destroy notify deletes it.
struct Link {
  std::shared_ptr<State> state;
  std::shared_ptr<Pending> pending;
};

// state.mutex is released before p->mutex is taken, so no path holds both locks; erasing a Pending
// already removed does nothing.
void finish(State& state, const std::shared_ptr<Pending>& p,
            std::optional<std::vector<std::string>> answer) {
  {
    std::lock_guard lock(state.mutex);
    std::erase(state.pending, p);
  }
  std::lock_guard lock(p->mutex);
  if (p->done) return;
  p->done = true;
  p->answer = std::move(answer);
  p->cv.notify_all();
}

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* it = files; it; it = it->next) {
    // Files without a local path come back null and are left out, so an accept can still answer an
    // empty list.
    if (char* path = g_file_get_path(G_FILE(it->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* link = static_cast<Link*>(data);
  // Copied out first because the disconnect below deletes link and with it the handler's
  // references.
  std::shared_ptr<State> state = link->state;
  std::shared_ptr<Pending> p = link->pending;
  std::optional<std::vector<std::string>> answer;
  if (response == GTK_RESPONSE_ACCEPT) answer = chosenPaths(GTK_FILE_CHOOSER(dialog));
  // Cleared so a later close() finds no dialog to destroy for this request.
  p->dialog = nullptr;
  // Frees `link`; the emission holds its own reference to the dialog.
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(onResponse), link);
  // Drops the reference that gtk_file_chooser_native_new gave in show.
  g_object_unref(dialog);
  finish(*state, p, std::move(answer));
}

void show(const std::shared_ptr<State>& state, const std::shared_ptr<Pending>& p) {
  bool closed;
  {
    std::lock_guard lock(state->mutex);
    closed = state->closed;
  }
  // close() has already answered a request queued before it ran, so this finish is dropped and no
  // dialog is made.
  if (closed) {
    finish(*state, p, std::nullopt);
    return;
  }
  const host::OpenFilesRequest& request = p->request;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(),
                                  state->parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  // Local-only keeps the choices to files that chosenPaths can turn into paths.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!request.extensions.empty()) {
    // Named by its patterns, which read the same in every language.
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (const std::string& extension : request.extensions) {
      gtk_file_filter_add_pattern(filter, caseInsensitivePattern(extension).c_str());
      // Builds the filter's name from the extensions: {".epub", ".fb2"} gives "*.epub, *.fb2".
      name += (name.empty() ? "*" : ", *") + extension;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Recorded before the dialog is shown so close() can destroy it while it is open.
  p->dialog = dialog;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(onResponse), new Link{state, p},
      [](gpointer data, GClosure*) { delete static_cast<Link*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  // The hook runs after the dialog is shown and may answer it or call close() before show returns.
  if (state->shownHook) state->shownHook(dialog);
}

}  // namespace

std::string caseInsensitivePattern(std::string_view extension) {
  std::string pattern = "*";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    // isalpha gets an unsigned char value, since a negative char is undefined for it; digits and
    // punctuation are copied as they are, so "2" stays "2".
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += asciiLower(c);
      pattern += asciiUpper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

GtkFileDialogs::GtkFileDialogs(GtkWindow* parent) : state_(std::make_shared<State>()) {
  state_->parent = parent;
}

GtkFileDialogs::~GtkFileDialogs() { close(); }

void GtkFileDialogs::setShownHook(std::function<void(GtkFileChooserNative*)> hook) {
  state_->shownHook = std::move(hook);
}

void GtkFileDialogs::close() {
  std::vector<std::shared_ptr<Pending>> open;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    // Swapped under the lock so the dialogs are destroyed and answered without holding it.
    open.swap(state_->pending);
  }
  for (const std::shared_ptr<Pending>& p : open) {
    if (GtkFileChooserNative* dialog = std::exchange(p->dialog, nullptr)) {
      // Disconnecting first keeps onResponse from running for this dialog after close() answers
      // it, and deletes that handler's Link.
      g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(onResponse), nullptr);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
      g_object_unref(dialog);
    }
    finish(*state_, p, std::nullopt);
  }
  state_->parent = nullptr;
}

std::optional<std::vector<std::string>> GtkFileDialogs::openFiles(
    const host::OpenFilesRequest& request) {
  auto p = std::make_shared<Pending>();
  // The request is copied so show can read it on the main thread.
  p->request = request;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return std::nullopt;
    // Registered before it reaches the main thread, so close() answers it
    // even when the main loop never runs again.
    state_->pending.push_back(p);
  }
  GMainContext* main = g_main_context_default();
  auto* link = new Link{state_, p};
  // The destroy notify deletes link after the callback runs, or if the source is dropped before it
  // can run.
  g_main_context_invoke_full(
      main, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* l = static_cast<Link*>(data);
        show(l->state, l->pending);
        return G_SOURCE_REMOVE;
      },
      link, [](gpointer data) { delete static_cast<Link*>(data); });
  std::unique_lock lock(p->mutex);
  if (g_main_context_is_owner(main)) {
    // Called on the main thread itself: keep the loop turning while waiting.
    while (!p->done) {
      lock.unlock();
      // Blocks for one event at a time with p->mutex released, so show, the dialog and finish can
      // run on this same thread.
      g_main_context_iteration(main, TRUE);
      lock.lock();
    }
  } else {
    // The predicate guards against spurious wakeups; finish sets done under this mutex before
    // notifying.
    p->cv.wait(lock, [&] { return p->done; });
  }
  return p->answer;
}

}  // namespace mirel::app
