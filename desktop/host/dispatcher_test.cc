/*
 * Exercises the host dispatcher through its public calls, against a core registry seeded with
 * three test commands and host options whose opener, revealer and chosen-files callback record
 * into fixture fields instead of reaching the system. Each test gets a fresh fixture: a data
 * directory named for the process and test is wiped, the dispatcher is built over the registry and
 * wired to a recording event transport, and most calls go through dispatchSync so results can be
 * checked on the test thread. The cases cover grant refusals and unknown names, audience routing,
 * argument checks, deep links, event subscriptions, the key-value store, URL opening, window and
 * app queries, asynchronous dispatch and the open-files dialog.
 */
#include "desktop/host/dispatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "core/app_identity.h"
#include "core/error.h"

namespace mirel::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Keeps every delivered record with its window label, in delivery order; the mutex is there
// because delivery may happen on host worker threads.
struct RecordingTransport : EventTransport {
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> delivered;
  void deliver(const std::string& windowLabel, const json& record) override {
    std::lock_guard lock(mutex);
    delivered.emplace_back(windowLabel, record);
  }
};

// Lets a core command reach both the main window (through kInterface) and the command-line caller,
// so the fixture's test commands run from either.
constexpr Audiences kEverywhere = Audience::kInterface | Audience::kCommandLine;

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // The process id and the test's name keep concurrent test processes and successive tests from
    // sharing store files.
    dir_ = fs::temp_directory_path() /
           ("mirel-dispatch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run, so store tests start with no files in the directory.
    fs::remove_all(dir_);
    // Returns its arguments unchanged, which lets tests check that args arrive intact and that a
    // non-object argument is refused before the handler runs.
    core_.add("test.echo", kEverywhere, "echoes its arguments",
              [](const CommandInput& in) { return CommandOutput::of(in.args); });
    // Reversing makes the output distinguishable from the input: bytes {1, 2, 3} come back as {3,
    // 2, 1}.
    core_.add("test.bytes", kEverywhere, "returns its bytes reversed", [](const CommandInput& in) {
      return CommandOutput::raw(Bytes(in.bytes.rbegin(), in.bytes.rend()));
    });
    // Throws instead of returning, to check that the dispatcher turns a thrown Error into a
    // failure carrying the same code and message.
    core_.add("test.fail", kEverywhere, "fails", [](const CommandInput&) -> CommandOutput {
      throw Error("book_missing", "no such book");
    });
    HostOptions options;
    // The URLs are parsed and compared by the scope checks, so they must be absolute URLs even
    // though no test here sends a request.
    options.apiBase = "https://api.mirel.app";
    options.storageDomain = "objects.mirel.app";
    options.pageOrigin = "mirel-app://localhost";
    options.dataDir = dir_;
    // Opener and revealer only record, so tests can assert what would have been opened or shown
    // without launching anything.
    options.opener = [this](const std::string& url) { opened_.push_back(url); };
    options.revealer = [this](const std::vector<std::string>& paths) { revealed_ = paths; };
    // Each dialog answer passed to this callback becomes one entry of chosen_, so its size counts
    // how often the callback ran.
    options.onFilesChosen = [this](const std::vector<std::string>& paths) {
      chosen_.push_back(paths);
    };
    // Tests that add commands to core_ after this point still call them through this dispatcher.
    dispatcher_ = std::make_unique<Dispatcher>(std::move(options), core_);
    // Events raised by any test land in transport_, where their window label and record can be
    // inspected.
    dispatcher_->setEventTransport(&transport_);
  }
  ~DispatcherTest() override {
    // The dispatcher is destroyed before the directory is removed, so no worker still uses store
    // files or fixture fields once they go away.
    dispatcher_.reset();
    fs::remove_all(dir_);
  }

  // Builds a Call for one window label, "main" by default, and runs it on the test thread.
  CallResult call(std::string command, json args = json::object(), std::string window = "main") {
    Call c;
    c.command = std::move(command);
    c.args = std::move(args);
    c.windowLabel = std::move(window);
    return dispatcher_->dispatchSync(c);
  }

  // Fails the test with the command, code and message when the call does not succeed, then returns
  // its value, which is null after a failure.
  json value(std::string command, json args = json::object()) {
    CallResult r = call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.errorCode << ": " << r.errorMessage;
    return r.value;
  }

  // Folds a whole outcome into one comparable string, "ok" or "code: message".
  static std::string failure(const CallResult& r) {
    return r.ok ? std::string("ok") : r.errorCode + ": " + r.errorMessage;
  }

  fs::path dir_;
  CommandRegistry core_;
  RecordingTransport transport_;
  std::vector<std::string> opened_;
  std::vector<std::string> revealed_;
  std::vector<std::vector<std::string>> chosen_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Host commands left out of the main-window list are refused even for "main", and every command is
// refused for "popup"; names that exist nowhere report not_found for any window, so existence is
// decided before the grant.
TEST_F(DispatcherTest, RefusesWhatTheGrantLeavesOutAndNamesWhatDoesNotExist) {
  struct Case {
    const char* command;
    const char* window;
    const char* expected;
  };
  const Case cases[] = {
      {"plugin:opener|open_path", "main",
       "acl_denied: Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:deep-link|register", "main",
       "acl_denied: Command plugin:deep-link|register not allowed by ACL"},
      {"plugin:window|set_title", "main",
       "acl_denied: Command plugin:window|set_title not allowed by ACL"},
      {"plugin:webview|set_webview_zoom", "main",
       "acl_denied: Command plugin:webview|set_webview_zoom not allowed by ACL"},
      {"plugin:app|version", "popup", "acl_denied: Command plugin:app|version not allowed by ACL"},
      {"test.echo", "popup", "acl_denied: Command test.echo not allowed by ACL"},
      {"plugin:shell|execute", "main", "not_found: Command plugin:shell|execute not found"},
      {"plugin:shell|execute", "popup", "not_found: Command plugin:shell|execute not found"},
      {"test.nothing", "main", "not_found: Command test.nothing not found"},
      {"", "main", "not_found: Command  not found"},
  };
  // The empty command leaves two spaces in its expected message because the name between them is
  // empty.
  for (const Case& c : cases) {
    EXPECT_EQ(failure(call(c.command, json::object(), c.window)), c.expected) << c.command;
  }
}

// The page gets the interface commands, mirel-cli the command-line ones, the
// test commands reach the page only under the test switch, and internal
// commands reach no caller.
TEST_F(DispatcherTest, CoreCommandsGoToTheCallersOfTheirAudience) {
  // One handler serves every audience, so only the grant decides whether "ran" comes back.
  auto h = [](const CommandInput&) { return CommandOutput::of("ran"); };
  core_.add("test.page", Audience::kInterface, "", h);
  core_.add("test.shell", Audience::kCommandLine, "", h);
  core_.add("test.e2e", Audience::kCommandLine | Audience::kTest, "", h);
  core_.add("test.inside", Audience::kInternal, "", h);
  // A second dispatcher over the same registry with the test switch on; it has no event transport,
  // which these calls do not need.
  HostOptions switched;
  switched.dataDir = dir_;
  switched.testCommands = true;
  Dispatcher underTest(std::move(switched), core_);

  struct Case {
    const char* command;
    const char* caller;
    bool testSwitch;
    bool granted;
  };
  // Tracing isGranted: test.e2e from "main" needs the switch because only its kTest bit can admit
  // it, test.shell stays refused under the switch because it lacks kTest, kInternal matches no
  // caller, and "popup" matches none of the branches.
  const Case cases[] = {
      {"test.page", "main", false, true},       {"test.page", "mirel-cli", false, false},
      {"test.shell", "main", false, false},     {"test.shell", "main", true, false},
      {"test.shell", "mirel-cli", false, true}, {"test.e2e", "main", false, false},
      {"test.e2e", "main", true, true},         {"test.e2e", "mirel-cli", false, true},
      {"test.inside", "main", true, false},     {"test.inside", "mirel-cli", false, false},
      {"test.shell", "popup", false, false},
  };
  for (const Case& c : cases) {
    Call call;
    call.command = c.command;
    call.windowLabel = c.caller;
    // Cases marked with the test switch go to the switched dispatcher, all others to the
    // fixture's.
    const CallResult r = (c.testSwitch ? underTest : *dispatcher_).dispatchSync(call);
    const std::string expected =
        c.granted ? std::string("ok")
                  : std::string("acl_denied: Command ") + c.command + " not allowed by ACL";
    EXPECT_EQ(r.ok ? std::string("ok") : failure(r), expected)
        << c.command << " from " << c.caller << (c.testSwitch ? " under the test switch" : "");
  }
}

TEST_F(DispatcherTest, RunsCoreCommandsWithTheirResultsAndErrors) {
  EXPECT_EQ(value("test.echo", {{"a", 1}}), json({{"a", 1}}));
  Call c;
  c.command = "test.bytes";
  c.bytes = {1, 2, 3};
  CallResult r = dispatcher_->dispatchSync(c);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, (Bytes{3, 2, 1}));
  // The thrown Error's code and message reach the caller unchanged.
  EXPECT_EQ(failure(call("test.fail")), "book_missing: no such book");
  // Only the code prefix is compared, because an array where an object is expected is refused with
  // invalid_argument before test.echo runs.
  EXPECT_EQ(failure(call("test.echo", json::array())).substr(0, 17), "invalid_argument:");
}

// Comparing addresses shows the handler is given references to the Call's own args and bytes, with
// no copy in between.
TEST_F(DispatcherTest, CoreCommandsSeeTheCallersArgumentsAndBytesNotCopies) {
  const json* seenArgs = nullptr;
  const Bytes* seenBytes = nullptr;
  core_.add("test.where", kEverywhere, "records where its input lives",
            [&](const CommandInput& in) {
              seenArgs = &in.args;
              seenBytes = &in.bytes;
              return CommandOutput::of(nullptr);
            });
  Call c;
  c.command = "test.where";
  c.args = {{"a", {{"b", 1}}}};
  c.bytes = {1, 2, 3};
  ASSERT_TRUE(dispatcher_->dispatchSync(c).ok);
  EXPECT_EQ(seenArgs, &c.args);
  EXPECT_EQ(seenBytes, &c.bytes);
}

TEST_F(DispatcherTest, MalformedArgumentsFailWithoutHarm) {
  // Each case has a missing argument, a wrong type or an out-of-range value, such as a string,
  // negative or fractional rid, a missing key or handler, a numeric target, or arguments that are
  // not an object; every one must fail as invalid_argument rather than crash or throw.
  const std::pair<const char*, json> cases[] = {
      {"plugin:http|fetch", json::object()},
      {"plugin:http|fetch", {{"clientConfig", 5}}},
      {"plugin:http|fetch", {{"clientConfig", {{"url", 5}}}}},
      {"plugin:http|fetch_send", {{"rid", "one"}}},
      {"plugin:http|fetch_send", {{"rid", -1}}},
      {"plugin:http|fetch_read_body", {{"rid", 1.5}}},
      {"plugin:store|get", {{"rid", 1}}},
      {"plugin:store|load", {{"path", 7}}},
      {"plugin:store|load", {{"path", "a.json"}, {"options", "x"}}},
      {"plugin:event|listen", {{"event", "e"}}},
      {"plugin:event|listen", {{"event", "e"}, {"handler", 1}, {"target", 3}}},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", {{"kind", 1}}}}},
      {"plugin:opener|open_url", {{"url", json::array()}}},
      {"plugin:opener|reveal_item_in_dir", {{"paths", "x"}}},
      {"plugin:path|resolve_directory", {{"directory", "x"}}},
      {"plugin:app|version", json::array()},
      {"plugin:app|version", "text"},
  };
  for (const auto& [command, args] : cases) {
    CallResult r = call(command, args);
    EXPECT_FALSE(r.ok) << command << " " << args.dump();
    EXPECT_EQ(r.errorCode, "invalid_argument")
        << command << " " << args.dump() << " " << r.errorMessage;
  }
  // Huge ids are just unknown ids.
  EXPECT_EQ(call("plugin:http|fetch_send", {{"rid", 18446744073709551615ull}}).errorCode,
            "unknown_id");
  // Unlike the largest 64-bit integer above, 1e300 is a floating-point number beyond any id, so it
  // is refused as invalid_argument instead of being looked up.
  EXPECT_EQ(call("plugin:store|get", {{"rid", 1e300}, {"key", "k"}}).errorCode, "invalid_argument");
}

TEST_F(DispatcherTest, DeepLinkFollowsStartupAndForwardedArguments) {
  // With no link the answer is null; a startup argument that is not a deep link leaves it so.
  EXPECT_EQ(value("plugin:deep-link|get_current"), nullptr);
  dispatcher_->setStartupArguments({"/usr/bin/mirel", "https://example.org/"});
  EXPECT_EQ(value("plugin:deep-link|get_current"), nullptr);

  // The returned subscription id is what the delivered record carries as "id", next to the handler
  // 42 given here.
  json listen =
      value("plugin:event|listen",
            {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}, {"handler", 42}});
  // A forwarded link replaces the current one and raises one event; get_current answers with a
  // one-element array.
  dispatcher_->forwardArguments({"/usr/bin/mirel", "mirel://auth-callback?code=abc"});
  json expected = json::array({"mirel://auth-callback?code=abc"});
  EXPECT_EQ(value("plugin:deep-link|get_current"), expected);
  EXPECT_EQ(value("plugin:deep-link|get_current"), expected);  // reading does not clear
  // Only one subscription exists, so exactly one record is delivered, to the window that
  // subscribed.
  ASSERT_EQ(transport_.delivered.size(), 1u);
  EXPECT_EQ(transport_.delivered[0].first, "main");
  EXPECT_EQ(transport_.delivered[0].second, json({{"event", "deep-link://new-url"},
                                                  {"id", listen},
                                                  {"payload", expected},
                                                  {"handler", 42}}));

  // Ignored silently: the current link stays, nothing is raised.
  dispatcher_->forwardArguments({"/usr/bin/mirel", "mirel://a", "mirel://b"});
  // Neither forwarded list satisfies the rule, so the link and the delivery count both stay as
  // they were.
  dispatcher_->forwardArguments({"/usr/bin/mirel", "--help"});
  EXPECT_EQ(value("plugin:deep-link|get_current"), expected);
  EXPECT_EQ(transport_.delivered.size(), 1u);
}

TEST_F(DispatcherTest, StartupDeepLink) {
  // Startup arguments set the current link directly, without any forwarding.
  dispatcher_->setStartupArguments({"/usr/bin/mirel", "mirel://auth-callback?code=xyz"});
  EXPECT_EQ(value("plugin:deep-link|get_current"), json::array({"mirel://auth-callback?code=xyz"}));
}

TEST(DeepLinkRule, AcceptsExactlyOneMirelUrl) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> link;
  };
  // The scheme match ignores case and the link is returned as given; no argument, two arguments,
  // an empty argv, other schemes and a scheme that merely starts with the same letters all yield
  // nothing.
  const Case cases[] = {
      {{"mirel", "mirel://auth-callback?code=abc"}, "mirel://auth-callback?code=abc"},
      {{"mirel", "MIREL://open/book"}, "MIREL://open/book"},
      {{"mirel"}, std::nullopt},
      {{}, std::nullopt},
      {{"mirel", "https://mirel.app/"}, std::nullopt},
      {{"mirel", "mirel://a", "mirel://b"}, std::nullopt},
      {{"mirel", "not a url"}, std::nullopt},
      {{"mirel", "mirelx://a"}, std::nullopt},
      {{"mirel", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Prints the first argument after the program path, or nothing when there is none.
    EXPECT_EQ(deepLinkFromArguments(c.argv), c.link) << (c.argv.size() > 1 ? c.argv[1] : "");
  }
}

// Subscriptions a and b both take "mirel:test", a for any target and b for the label "main"; the
// third takes another event and must never receive these.
TEST_F(DispatcherTest, EventsReachSubscribersUntilTheyUnlisten) {
  json a = value("plugin:event|listen",
                 {{"event", "mirel:test"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  json b = value("plugin:event|listen", {{"event", "mirel:test"},
                                         {"target", {{"kind", "AnyLabel"}, {"label", "main"}}},
                                         {"handler", 2}});
  value("plugin:event|listen",
        {{"event", "mirel:other"}, {"target", {{"kind", "Any"}}}, {"handler", 3}});
  ASSERT_NE(a, b);

  // One emit reaches a and b, in subscription order, and carries the payload unchanged.
  value("plugin:event|emit", {{"event", "mirel:test"}, {"payload", {{"n", 1}}}});
  ASSERT_EQ(transport_.delivered.size(), 2u);
  EXPECT_EQ(transport_.delivered[0].second["handler"], 1);
  EXPECT_EQ(transport_.delivered[1].second["handler"], 2);
  EXPECT_EQ(transport_.delivered[1].second["payload"], json({{"n", 1}}));

  // A target label no subscription asked for reaches nobody, so the count stays at 2.
  value("plugin:event|emit_to", {{"target", {{"kind", "AnyLabel"}, {"label", "elsewhere"}}},
                                 {"event", "mirel:test"},
                                 {"payload", 2}});
  EXPECT_EQ(transport_.delivered.size(), 2u);
  // A plain string target "main" reaches both a and b, which brings the count from 2 to 4.
  value("plugin:event|emit_to", {{"target", "main"}, {"event", "mirel:test"}, {"payload", 3}});
  EXPECT_EQ(transport_.delivered.size(), 4u);

  // After a unlistens, only b receives the next event; the emit here goes through the dispatcher's
  // own emit rather than a command.
  value("plugin:event|unlisten", {{"event", "mirel:test"}, {"eventId", a}});
  dispatcher_->emit("mirel:test", 4);
  ASSERT_EQ(transport_.delivered.size(), 5u);
  EXPECT_EQ(transport_.delivered[4].second,
            json({{"event", "mirel:test"}, {"id", b}, {"payload", 4}, {"handler", 2}}));
  // Unlistening an id that was never issued succeeds and changes nothing.
  value("plugin:event|unlisten", {{"event", "mirel:test"}, {"eventId", 12345}});  // harmless
}

TEST_F(DispatcherTest, StoreCommandsRoundTripThroughTheFile) {
  // Loading the same path twice yields the same id, and get_store finds only stores already
  // loaded.
  json id = value("plugin:store|load", {{"path", "mirel-auth.json"}});
  EXPECT_EQ(value("plugin:store|load", {{"path", "mirel-auth.json"}}), id);
  EXPECT_EQ(value("plugin:store|get_store", {{"path", "mirel-auth.json"}}), id);
  EXPECT_EQ(value("plugin:store|get_store", {{"path", "nothing.json"}}), nullptr);
  // get answers a [value, found] pair, so a stored null is distinguishable from a missing key.
  EXPECT_EQ(value("plugin:store|get", {{"rid", id}, {"key", "session"}}),
            json::array({nullptr, false}));
  value("plugin:store|set", {{"rid", id}, {"key", "session"}, {"value", {{"token", "abc"}}}});
  EXPECT_EQ(value("plugin:store|get", {{"rid", id}, {"key", "session"}}),
            json::parse(R"([{"token": "abc"}, true])"));
  EXPECT_EQ(value("plugin:store|has", {{"rid", id}, {"key", "session"}}), true);
  EXPECT_EQ(value("plugin:store|length", {{"rid", id}}), 1);
  EXPECT_EQ(value("plugin:store|keys", {{"rid", id}}), json::array({"session"}));
  EXPECT_EQ(value("plugin:store|values", {{"rid", id}}), json::parse(R"([{"token": "abc"}])"));
  EXPECT_EQ(value("plugin:store|entries", {{"rid", id}}),
            json::parse(R"([["session", {"token": "abc"}]])"));
  // save writes the file under dataDir; the reload below reads back this saved state.
  value("plugin:store|save", {{"rid", id}});
  EXPECT_TRUE(fs::exists(dir_ / "mirel-auth.json"));
  // delete reports whether a key was removed, so a second delete answers false.
  EXPECT_EQ(value("plugin:store|delete", {{"rid", id}, {"key", "session"}}), true);
  EXPECT_EQ(value("plugin:store|delete", {{"rid", id}, {"key", "session"}}), false);
  // Reloading restores the key deleted after the save, because the file still holds it.
  value("plugin:store|reload", {{"rid", id}});
  EXPECT_EQ(value("plugin:store|has", {{"rid", id}, {"key", "session"}}), true);
  value("plugin:store|clear", {{"rid", id}});
  // After clear and reset the store is empty, so its length is 0.
  value("plugin:store|reset", {{"rid", id}});
  EXPECT_EQ(value("plugin:store|length", {{"rid", id}}), 0);

  // Paths that would leave the data directory, relative or absolute, are refused.
  EXPECT_EQ(call("plugin:store|load", {{"path", "../escape.json"}}).errorCode, "invalid_argument");
  EXPECT_EQ(call("plugin:store|load", {{"path", "/tmp/escape.json"}}).errorCode,
            "invalid_argument");
  // An unknown store id reports not_found, where an unknown fetch id reports unknown_id.
  EXPECT_EQ(call("plugin:store|get", {{"rid", 999}, {"key", "k"}}).errorCode, "not_found");
}

TEST_F(DispatcherTest, OpenerAllowsOnlyWebMailAndPhoneUrls) {
  for (const char* url :
       {"https://mirel.app/help", "http://example.org", "mailto:help@mirel.app", "tel:+123"}) {
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", url}}).ok) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "mirel://x", "smb://h/s", "not a url", ""}) {
    EXPECT_FALSE(call("plugin:opener|open_url", {{"url", url}}).ok) << url;
  }
  // Only the four accepted URLs reached the opener, in call order; refused ones never did.
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://mirel.app/help", "http://example.org",
                                               "mailto:help@mirel.app", "tel:+123"}));
  // The refusal names the scheme it rejected.
  EXPECT_EQ(failure(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}})),
            "unsupported_scheme: scheme file not allowed for opening");

  // The path list reaches the revealer unchanged.
  EXPECT_TRUE(call("plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/a.epub"}}}).ok);
  EXPECT_EQ(revealed_, std::vector<std::string>{"/tmp/a.epub"});
}

// Answers only inner_size; every other query returns nullopt so the dispatcher falls back to its
// defaults.
struct FixedWindow : WindowQueries {
  std::optional<json> query(const std::string& command) override {
    if (command == "plugin:window|inner_size") return json{{"width", 800}, {"height", 600}};
    return std::nullopt;
  }
};

// Without window queries the defaults answer; with FixedWindow its size wins, and is_visible still
// answers true from the defaults.
TEST_F(DispatcherTest, WindowAndAppQueries) {
  EXPECT_EQ(value("plugin:window|title"), "Mirel");
  EXPECT_EQ(value("plugin:window|inner_size"), json({{"width", 1280}, {"height", 832}}));
  FixedWindow window;
  dispatcher_->setWindowQueries(&window);
  EXPECT_EQ(value("plugin:window|inner_size"), json({{"width", 800}, {"height", 600}}));
  EXPECT_EQ(value("plugin:window|is_visible"), true);
  dispatcher_->setWindowQueries(nullptr);
  EXPECT_EQ(value("plugin:app|version"), "1.1.0");
  EXPECT_EQ(value("plugin:app|name"), "Mirel");
  EXPECT_EQ(value("plugin:app|identifier"), appIdentifier());
  // With directory 14 the given path is joined onto dataDir; an unknown directory number reports
  // not_available.
  EXPECT_EQ(value("plugin:path|resolve_directory", {{"directory", 14}, {"path", "x.json"}}),
            (dir_ / "x.json").string());
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 999}}).errorCode, "not_available");
}

// Posts 50 asynchronous calls, odd indexes to test.echo and even ones to an unknown name, and
// counts how often each callback runs.
TEST_F(DispatcherTest, DispatchAnswersEachCallExactlyOnce) {
  constexpr int kCalls = 50;
  // Counters are atomic because callbacks run on host workers; only the first result per index is
  // kept, so a second call would still show as a count of 2.
  std::vector<std::atomic<int>> answers(kCalls);
  std::vector<CallResult> results(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    Call c;
    c.command = i % 2 ? "test.echo" : "plugin:nothing|x";
    c.args = {{"i", i}};
    dispatcher_->dispatch(std::move(c), [&answers, &results, i](CallResult r) {
      if (answers[i]++ == 0) results[i] = std::move(r);
    });
  }
  // Destroying the dispatcher waits for every posted call, so afterwards each callback must have
  // run exactly once.
  dispatcher_.reset();  // drains every posted call
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(answers[i].load(), 1) << i;
    if (i % 2) {
      EXPECT_EQ(results[i].value, json({{"i", i}}));
    } else {
      EXPECT_EQ(results[i].errorCode, "not_found");
    }
  }
}

// Stands in for the window's dialog: the GTK one is driven in the window's
// own tests; here what matters is what reaches it and what comes back.
struct ScriptedDialogs : FileDialogs {
  // Records each request it is shown and returns whatever answer the test scripted.
  std::vector<OpenFilesRequest> seen;
  std::optional<std::vector<std::string>> answer;
  std::optional<std::vector<std::string>> openFiles(const OpenFilesRequest& request) override {
    seen.push_back(request);
    return answer;
  }
};

TEST_F(DispatcherTest, OpenFilesAsksTheWindowsDialog) {
  const json args = {{"accept", {".epub", ".fb2.zip"}}, {"multiple", true}, {"title", "Open"}};
  // Without dialogs the command fails as not_available.
  EXPECT_EQ(failure(call("plugin:dialog|open_files", args)),
            "not_available: no file dialog without a window");

  ScriptedDialogs dialogs;
  dispatcher_->setFileDialogs(&dialogs);
  dialogs.answer = std::vector<std::string>{"/home/u/a.epub", "/home/u/b c.fb2.zip"};
  EXPECT_EQ(value("plugin:dialog|open_files", args),
            json({{"paths", {"/home/u/a.epub", "/home/u/b c.fb2.zip"}}}));
  // The request is built from the arguments: accept becomes extensions, and multiple and title
  // pass through.
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].extensions, (std::vector<std::string>{".epub", ".fb2.zip"}));
  EXPECT_TRUE(dialogs.seen[0].multiple);
  EXPECT_EQ(dialogs.seen[0].title, "Open");
  // What the user chose is recorded before the page hears of it.
  EXPECT_EQ(chosen_,
            (std::vector<std::vector<std::string>>{{"/home/u/a.epub", "/home/u/b c.fb2.zip"}}));

  // A cancel, and a dialog that closed with nothing chosen, both read as null.
  dialogs.answer.reset();
  // Omitted multiple and title reach the dialog as false and an empty string.
  EXPECT_EQ(value("plugin:dialog|open_files", {{"accept", json::array()}}), json(nullptr));
  EXPECT_FALSE(dialogs.seen.back().multiple);
  EXPECT_EQ(dialogs.seen.back().title, "");
  // An empty choice also reads as null, and onFilesChosen stays at one call because neither cancel
  // nor an empty choice reaches it.
  dialogs.answer = std::vector<std::string>{};
  EXPECT_EQ(value("plugin:dialog|open_files", {{"accept", json::array()}}), json(nullptr));
  EXPECT_EQ(chosen_.size(), 1u);

  // Only the main window may open it, and malformed filters never reach it.
  const std::size_t asked = dialogs.seen.size();
  struct Case {
    json args;
    const char* window;
    const char* expected;
  };
  // A window other than "main" is refused, and accept must be a list of strings each starting with
  // "." followed by more characters; the other cases show which shapes are refused, with the exact
  // message for each.
  const Case cases[] = {
      {args, "book", "acl_denied: Command plugin:dialog|open_files not allowed by ACL"},
      {json::object(), "main", "invalid_argument: argument 'accept' is missing"},
      {{{"accept", ".epub"}}, "main", "invalid_argument: argument 'accept' must be a list"},
      {{{"accept", {"epub"}}},
       "main",
       "invalid_argument: argument 'accept' must hold extensions like \".epub\""},
      {{{"accept", {"*.epub"}}},
       "main",
       "invalid_argument: argument 'accept' must hold extensions like \".epub\""},
      {{{"accept", {".e/../x"}}},
       "main",
       "invalid_argument: argument 'accept' must hold extensions like \".epub\""},
      {{{"accept", {"."}}},
       "main",
       "invalid_argument: argument 'accept' must hold extensions like \".epub\""},
      {{{"accept", {1}}},
       "main",
       "invalid_argument: argument 'accept' must hold extensions like \".epub\""},
      {{{"accept", json::array()}, {"multiple", "yes"}},
       "main",
       "invalid_argument: argument 'multiple' must be a boolean"},
      {{{"accept", json::array()}, {"title", 3}},
       "main",
       "invalid_argument: argument 'title' must be a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(call("plugin:dialog|open_files", c.args, c.window)), c.expected)
        << c.args.dump();
  }
  // None of the refused calls reached the dialog.
  EXPECT_EQ(dialogs.seen.size(), asked);
  // The fixture's dispatcher outlives the local dialogs, so the pointer is cleared before they go
  // out of scope.
  dispatcher_->setFileDialogs(nullptr);
}

// Both a never-granted host command and a core command must appear next to a granted host command.
TEST_F(DispatcherTest, CommandNamesListHostAndCoreCommands) {
  std::vector<std::string> names = dispatcher_->commandNames();
  for (const char* n : {"plugin:http|fetch", "plugin:opener|open_path", "test.echo"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  }
}

}  // namespace
}  // namespace mirel::host
