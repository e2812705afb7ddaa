/*
 * Runs commands on a full Core built over a temporary folder with a manual timer. It checks that
 * library changes reach listeners and arm the integration runner, and that preferences and secrets
 * end up where the core keeps them. The timer never fires on its own: a test reads armed for the
 * requested delay and calls pending to run the runner.
 */
#include "core/core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Records what the runner asks for; never fires on its own.
struct ManualTimer : sync::Timer {
  sync::Millis now() override { return sync::Millis(0); }
  void arm(sync::Millis delay, std::function<void()> fire) override {
    armed = delay;
    pending = std::move(fire);
  }
  void stop() override { pending = nullptr; }
  std::optional<sync::Millis> armed;
  std::function<void()> pending;
};

class CoreTest : public ::testing::Test {
 protected:
  // dir and timer are declared before core, so they are initialised first. A null secret store
  // lets withDefaults supply the in-memory one.
  CoreTest() : core(CoreOptions{dir.path(), nullptr, timer}) {}
  json call(const std::string& name, json args = json::object()) {
    return core.commands().run(name, {std::move(args), {}}).json;
  }

  testing::TempDir dir;
  std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
  Core core;
};

TEST_F(CoreTest, LibraryChangesReachListenersAndNudgeTheIntegrationPush) {
  int heard = 0;
  core.addLibraryChangeListener([&] { ++heard; });
  // A throwing listener must neither stop the other listener nor undo the change.
  core.addLibraryChangeListener([] { throw std::runtime_error("a listener fails"); });
  call("library.listBooks");
  call("prefs.set", {{"key", "k"}, {"value", "v"}});
  // Listing books and setting a preference are not library changes, so nothing is heard and no
  // timer is armed.
  EXPECT_EQ(heard, 0);
  EXPECT_FALSE(timer->armed);

  call("library.putBook", {{"book", {{"hash", "h"}, {"title", "T"}}}});
  EXPECT_EQ(heard, 1);
  ASSERT_TRUE(timer->armed);
  // The first change arms the runner with a five-second delay.
  EXPECT_EQ(*timer->armed, 5s);

  call("library.putConfig", {{"config", {{"bookHash", "h"}}}});
  call("library.deleteBook", {{"hash", "h"}});
  call("library.notifyChange");
  // Three more changes, including an explicit notifyChange, bring the count to four.
  EXPECT_EQ(heard, 4);

  int pushed = 0;
  core.integrations().addTask({"count", [&] { ++pushed; }});
  ASSERT_TRUE(timer->pending);
  // Firing the pending timer runs the added task once.
  timer->pending();
  EXPECT_EQ(pushed, 1);
  EXPECT_EQ(core.integrations().runsCompleted(), 1);
}

TEST_F(CoreTest, OwnsTheLocalSettingsAndAMemorySecretStoreByDefault) {
  call("prefs.set", {{"key", "mirel.theme"}, {"value", "\"dark\""}});
  EXPECT_EQ(core.localSettings().get("mirel.theme"), "\"dark\"");
  // The default store lives in memory only, so it reports itself as not persistent.
  EXPECT_EQ(call("secrets.status"), json({{"persistent", false}}));
  call("secrets.set", {{"key", "mirel:ai:byok"}, {"value", "s3cr3t-xyz"}});
  EXPECT_EQ(core.secrets().get("mirel:ai:byok"), "s3cr3t-xyz");
  // A secret never lands in the data folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(testing::readAll(entry.path()).find("s3cr3t-xyz"), std::string::npos)
          << entry.path();
    }
  }
}

}  // namespace
}  // namespace mirel
