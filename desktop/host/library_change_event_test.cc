// A library change made through a core command reaches every page that
// listens for "mirel:library-change", through the dispatcher's events: the
// page listens, mirel-cli makes the changes.
#include <gtest/gtest.h>

#include <mutex>

#include "core/core.h"
#include "core/storage/test_util.h"
#include "desktop/host/dispatcher.h"
#include "desktop/host/grant.h"

namespace mirel::host {
namespace {

using nlohmann::json;

// Records every event record the dispatcher delivers, ignoring the first argument of deliver.
struct RecordingTransport : EventTransport {
  std::mutex mutex;
  std::vector<json> delivered;
  void deliver(const std::string&, const json& record) override {
    std::lock_guard lock(mutex);
    delivered.push_back(record);
  }
};

// Never fires: the integration push is not under test here.
struct IdleTimer : sync::Timer {
  // Time stands still and armed callbacks are dropped, so no timed work runs during the test.
  sync::Millis now() override { return sync::Millis(0); }
  void arm(sync::Millis, std::function<void()>) override {}
  void stop() override {}
};

TEST(LibraryChangeEvent, ReachesListeningPagesAfterEveryLibraryChange) {
  mirel::testing::TempDir dir;
  Core core(CoreOptions{dir.path(), nullptr, std::make_shared<IdleTimer>()});
  HostOptions options;
  options.dataDir = dir.path();
  options.opener = [](const std::string&) {};
  Dispatcher dispatcher(options, core.commands());
  RecordingTransport transport;
  dispatcher.setEventTransport(&transport);
  // Bridges core to dispatcher: each library change reported by core emits the event with a null
  // payload.
  core.addLibraryChangeListener([&] { dispatcher.emit(kLibraryChangeEvent, nullptr); });

  auto call = [&](const std::string& command, json args) {
    Call c;
    c.command = command;
    c.args = std::move(args);
    // Core commands are tagged with the command-line caller, while plugin commands such as listen
    // go with no window label.
    if (!command.starts_with("plugin:")) c.windowLabel = std::string(kCommandLineCaller);
    CallResult r = dispatcher.dispatchSync(c);
    EXPECT_TRUE(r.ok) << command << ": " << r.errorMessage;
    return r.value;
  };
  json id =
      call("plugin:event|listen",
           {{"event", "mirel:library-change"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  // Listing books changes nothing, so no event is delivered.
  call("library.listBooks", json::object());
  EXPECT_TRUE(transport.delivered.empty());

  call("library.putBook", {{"book", {{"hash", "h"}, {"title", "T"}}}});
  ASSERT_EQ(transport.delivered.size(), 1u);
  // The delivered record carries the id returned by listen and the handler 7 given to it.
  EXPECT_EQ(
      transport.delivered[0],
      json({{"event", "mirel:library-change"}, {"id", id}, {"payload", nullptr}, {"handler", 7}}));

  call("library.deleteBook", {{"hash", "h"}});
  call("library.notifyChange", json::object());
  // Deleting a book and notifying a change each deliver one more event: 1 + 2 = 3.
  EXPECT_EQ(transport.delivered.size(), 3u);

  call("plugin:event|unlisten", {{"event", "mirel:library-change"}, {"eventId", id}});
  call("library.putBook", {{"book", {{"hash", "h2"}}}});
  // After unlisten the count stays at 3 although a book was added.
  EXPECT_EQ(transport.delivered.size(), 3u);
}

}  // namespace
}  // namespace mirel::host
