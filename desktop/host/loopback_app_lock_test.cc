// The app lock and the secrets over the loopback mode, wired as mirel-cli
// serve --test-commands wires it: the page sets and checks its PIN through
// core commands and never receives the stored record, neither in host.js nor
// through the settings commands; no stored secret reaches the page through
// either transport.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "core/core.h"
#include "core/storage/test_util.h"
#include "desktop/host/dispatcher.h"
#include "desktop/host/grant.h"
#include "desktop/host/ipc_protocol.h"
#include "desktop/host/loopback_server.h"

namespace mirel::host {
namespace {

using nlohmann::json;

// Never fires: the integration push is not under test here.
struct IdleTimer : sync::Timer {
  sync::Millis now() override { return sync::Millis(0); }
  void arm(sync::Millis, std::function<void()>) override {}
  void stop() override {}
};

class LoopbackAppLock : public ::testing::Test {
 protected:
  LoopbackAppLock()
      : core_(CoreOptions{dir_.path(), nullptr, std::make_shared<IdleTimer>()}),
        dispatcher_(hostOptions(), core_.commands()),
        table_(ContentTable::fromImage(image_)) {}

  void SetUp() override {
    LoopbackOptions options;
    options.prefs = [this] { return localSettingsSnapshot(core_.localSettings()); };
    server_ = std::make_unique<LoopbackServer>(
        table_,
        [this](Call call, std::function<void(CallResult)> done) {
          dispatcher_.dispatch(std::move(call), std::move(done));
        },
        loopbackConfig("https://api.example", "objects.example", "1.1.0"), options);
    server_->start(0);
    ASSERT_GT(server_->port(), 0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(std::chrono::seconds(20));
  }

  HostOptions hostOptions() const {
    HostOptions options;
    options.dataDir = dir_.path();
    options.opener = [](const std::string&) {};
    // As the end-to-end tests run it: even the test commands give out no secret.
    options.testCommands = true;
    return options;
  }

  httplib::Headers authed() const {
    return {{"Cookie", "mirel_token=" + server_->token()}, {"Origin", server_->origin()}};
  }

  // The page's call: the value, or the failure's code as {"code": …}.
  json call(const std::string& command, json args) {
    auto res = client_->Post("/__mirel/ipc", authed(),
                             json{{"command", command}, {"args", std::move(args)}}.dump(),
                             "application/json");
    if (!res || res->status != 200) return {{"status", res ? res->status : -1}};
    const json answer = json::parse(res->body);
    return answer["ok"] == true ? answer["value"] : json{{"code", answer["code"]}};
  }

  std::string hostScript() {
    auto res = client_->Get("/__mirel/host.js", authed());
    EXPECT_TRUE(res && res->status == 200);
    return res ? res->body : std::string();
  }

  mirel::testing::TempDir dir_;
  Core core_;
  Dispatcher dispatcher_;
  std::vector<std::uint8_t> image_ =
      buildContentImage({{"/index.html", {'<', 'p', '>', 'x', '<', '/', 'p', '>'}}});
  ContentTable table_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(LoopbackAppLock, ThePageChecksThePinWithoutSeeingTheRecord) {
  ASSERT_EQ(call("prefs.set", {{"key", "mirel.theme"}, {"value", "\"dark\""}}), nullptr);
  EXPECT_EQ(call("applock.isPinSet", json::object()), false);
  ASSERT_EQ(call("applock.setPin", {{"pin", "2580"}}), nullptr);
  EXPECT_EQ(call("applock.isPinSet", json::object()), true);

  const std::string record = core_.localSettings().get("mirel.applock.v1").value();
  const std::string hashHex = json::parse(record)["hashHex"].get<std::string>();
  const std::string saltB64 = json::parse(record)["saltB64"].get<std::string>();

  const std::string script = hostScript();
  EXPECT_NE(script.find("mirel.theme"), std::string::npos);
  for (const std::string& secret : {std::string("mirel.applock.v1"), hashHex, saltB64}) {
    EXPECT_EQ(script.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(call("prefs.getAll", json::object()), json({{"mirel.theme", "\"dark\""}}));
  EXPECT_EQ(call("prefs.remove", {{"key", "mirel.applock.v1"}}),
            json({{"code", "invalid_argument"}}));

  EXPECT_EQ(call("applock.verifyPin", {{"pin", "2580"}}), true);
  EXPECT_EQ(call("applock.verifyPin", {{"pin", "0852"}}), false);
  EXPECT_EQ(call("applock.disablePin", {{"pin", "0852"}}), false);
  EXPECT_EQ(call("applock.disablePin", {{"pin", "2580"}}), true);
  EXPECT_EQ(call("applock.isPinSet", json::object()), false);
}

TEST_F(LoopbackAppLock, NoStoredSecretReachesThePageInEitherTransport) {
  core_.secrets().set("mirel:webdav:cred", "hunter2");
  const json denied = {{"code", "acl_denied"}};
  EXPECT_EQ(call("secrets.get", {{"key", "mirel:webdav:cred"}}), denied);
  EXPECT_EQ(call("secrets.set", {{"key", "k"}, {"value", "v"}}), denied);
  EXPECT_EQ(call("secrets.remove", {{"key", "mirel:webdav:cred"}}), denied);
  EXPECT_EQ(call("secrets.status", json::object()), denied);
  // What the page needs of a secret is whether it is set.
  EXPECT_EQ(call("translate.byokStatus", json::object()), json({{"hasKey", false}}));

  // The desktop window's request form, decoded for window "main".
  const std::string body = R"({"command":"secrets.get","args":{"key":"mirel:webdav:cred"}})";
  const CallResult desktop =
      dispatcher_.dispatchSync(decodeIpcCall({"application/json", "", "", body}));
  EXPECT_FALSE(desktop.ok);
  EXPECT_EQ(desktop.errorCode, "acl_denied");
  EXPECT_EQ(desktop.value, nullptr);

  // mirel-cli is the way to the stored secrets.
  Call cli;
  cli.command = "secrets.get";
  cli.args = {{"key", "mirel:webdav:cred"}};
  cli.windowLabel = std::string(kCommandLineCaller);
  EXPECT_EQ(dispatcher_.dispatchSync(cli).value, "hunter2");
}

}  // namespace
}  // namespace mirel::host
