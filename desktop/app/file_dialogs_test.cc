#include "desktop/app/file_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirel::app {
namespace {

namespace fs = std::filesystem;
using Answer = std::optional<std::vector<std::string>>;

TEST(FileDialogs, PatternsMatchAnyCase) {
  EXPECT_EQ(caseInsensitivePattern(".epub"), "*.[eE][pP][uU][bB]");
  EXPECT_EQ(caseInsensitivePattern(".fb2.zip"), "*.[fF][bB]2.[zZ][iI][pP]");
  EXPECT_EQ(caseInsensitivePattern(".c++"), "*.[cC]++");
}

// The real dialog under Xvfb (GTK's own: no portal runs there). The test
// answers it through the GtkFileChooser interface, as a user would by
// choosing files and pressing Open, while a worker waits as the
// dispatcher's would.
class FileDialogsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    dir_ = fs::temp_directory_path() / ("mirel-dialogs-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"a.epub", "B.EPUB", "notes.txt", "with space.epub"}) {
      std::ofstream(dir_ / name) << "x";
    }
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window_);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs openFiles on a worker and turns the main loop until it answers.
  Answer ask(GtkFileDialogs& dialogs, const host::OpenFilesRequest& request) {
    Answer answer;
    bool done = false;
    std::thread worker([&] {
      answer = dialogs.openFiles(request);
      g_main_context_invoke(
          nullptr,
          [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &done);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    worker.join();
    return answer;
  }

  // The fallback dialog GtkFileChooserNative shows without a portal.
  static GtkDialog* shownDialog() {
    GtkDialog* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
        found = GTK_DIALOG(it->data);
      }
    }
    g_list_free(all);
    return found;
  }

  // Opens the test folder in the dialog and selects every file its filter
  // shows, once the folder has loaded (a few main-loop turns later).
  void chooseAll(GtkFileChooserNative* native, std::size_t expected) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_current_folder(chooser, dir_.c_str());
    // Only a guard against waiting forever when the files never show up.
    bool gaveUp = false;
    guint guard = g_timeout_add_seconds(
        60,
        +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &gaveUp);
    while (selectedCount(chooser) < expected && !gaveUp) {
      // GTK warns while the file list has no model yet; that passes once
      // the folder starts loading.
      gtk_file_chooser_select_all(chooser);
      g_main_context_iteration(nullptr, TRUE);
    }
    if (!gaveUp) g_source_remove(guard);
    EXPECT_FALSE(gaveUp) << "the dialog never showed " << expected << " files to select";
  }

  static std::size_t selectedCount(GtkFileChooser* chooser) {
    GSList* chosen = gtk_file_chooser_get_filenames(chooser);
    const std::size_t n = g_slist_length(chosen);
    g_slist_free_full(chosen, g_free);
    return n;
  }

  fs::path dir_;
  GtkWidget* window_ = nullptr;
};

TEST_F(FileDialogsOnScreen, AnswersWithTheChosenPaths) {
  GtkFileDialogs dialogs(GTK_WINDOW(window_));
  std::vector<std::string> filterNames;
  bool multiple = false;
  bool modal = false;
  std::string title;
  dialogs.setShownHook([&](GtkFileChooserNative* native) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* it = filters; it; it = it->next) {
      filterNames.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(it->data)));
    }
    g_slist_free(filters);
    multiple = gtk_file_chooser_get_select_multiple(chooser);
    modal = gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(native));
    const char* t = gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(native));
    title = t ? t : "";
    chooseAll(native, 3);
    GtkDialog* shown = shownDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)), GTK_WINDOW(window_));
    gtk_dialog_response(shown, GTK_RESPONSE_ACCEPT);
  });
  Answer answer = ask(dialogs, {{".epub", ".fb2"}, true, "Open books"});
  ASSERT_TRUE(answer.has_value());
  std::vector<std::string> paths = *answer;
  std::sort(paths.begin(), paths.end());
  // The filter offers B.EPUB too, and never notes.txt.
  EXPECT_EQ(paths, (std::vector<std::string>{(dir_ / "B.EPUB").string(), (dir_ / "a.epub").string(),
                                             (dir_ / "with space.epub").string()}));
  EXPECT_EQ(filterNames, (std::vector<std::string>{"*.epub, *.fb2"}));
  EXPECT_TRUE(multiple);
  EXPECT_TRUE(modal);
  EXPECT_EQ(title, "Open books");
}

TEST_F(FileDialogsOnScreen, CancelAnswersNothing) {
  GtkFileDialogs dialogs(GTK_WINDOW(window_));
  std::size_t filters = 99;
  bool multiple = true;
  dialogs.setShownHook([&](GtkFileChooserNative* native) {
    GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(native));
    filters = g_slist_length(list);
    g_slist_free(list);
    multiple = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(native));
    GtkDialog* shown = shownDialog();
    ASSERT_NE(shown, nullptr);
    gtk_dialog_response(shown, GTK_RESPONSE_CANCEL);
  });
  EXPECT_EQ(ask(dialogs, {{}, false, ""}), std::nullopt);
  EXPECT_EQ(filters, 0u);  // no extensions: every file is offered
  EXPECT_FALSE(multiple);
}

TEST_F(FileDialogsOnScreen, ClosingAnswersTheOpenDialogAndLaterRequests) {
  GtkFileDialogs dialogs(GTK_WINDOW(window_));
  bool shown = false;
  dialogs.setShownHook([&](GtkFileChooserNative*) {
    shown = true;
    // The window goes away while the user still looks at the dialog.
    dialogs.close();
  });
  EXPECT_EQ(ask(dialogs, {{".epub"}, false, ""}), std::nullopt);
  EXPECT_TRUE(shown);
  EXPECT_EQ(shownDialog(), nullptr);
  shown = false;
  EXPECT_EQ(ask(dialogs, {{".epub"}, false, ""}), std::nullopt);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace mirel::app
