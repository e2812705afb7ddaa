// The open-files dialog over the main window: GtkFileChooserNative, which is
// the desktop portal's dialog where a portal runs and GTK's own elsewhere.
// Modal to the window; one filter of the requested extensions, matched in
// any case; answers with absolute local paths (files without one, such as
// remote locations, are left out).
//
// Requests arrive on dispatcher workers. The dialog lives on the main thread
// and the asking worker waits for the user, however long that takes; close()
// (the window is going away) answers every open and later request with
// "cancelled", so no worker is left waiting.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/host/dispatcher.h"

namespace mirel::app {

class GtkFileDialogs : public host::FileDialogs {
 public:
  explicit GtkFileDialogs(GtkWindow* parent);
  ~GtkFileDialogs() override;
  GtkFileDialogs(const GtkFileDialogs&) = delete;
  GtkFileDialogs& operator=(const GtkFileDialogs&) = delete;

  std::optional<std::vector<std::string>> openFiles(const host::OpenFilesRequest& request) override;

  // Main thread only: cancels open dialogs and refuses later requests.
  void close();

  // TEST HOOK: called on the main thread with each dialog right after it is
  // shown, so a test can choose files and answer it through the
  // GtkFileChooser interface.
  void setShownHook(std::function<void(GtkFileChooserNative*)> hook);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The glob that matches `extension` in any case: ".epub" → "*.[eE][pP][uU][bB]".
std::string caseInsensitivePattern(std::string_view extension);

}  // namespace mirel::app
