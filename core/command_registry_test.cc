#include "core/command_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/core.h"
#include "core/error.h"

namespace mirel {
namespace {

constexpr Audiences kCli = Audience::kCommandLine;

TEST(CommandRegistry, RejectsBadNamesDuplicatesAndAudiences) {
  CommandRegistry r;
  auto h = [](const CommandInput&) { return CommandOutput::of(1); };
  EXPECT_THROW(r.add("noDot", kCli, "", h), std::logic_error);
  EXPECT_THROW(r.add("a.b.c", kCli, "", h), std::logic_error);
  EXPECT_THROW(r.add("area.nobody", Audiences(), "", h), std::logic_error);
  EXPECT_THROW(r.add("area.both", Audience::kInternal | Audience::kCommandLine, "", h),
               std::logic_error);
  r.add("area.op", kCli, "", h);
  EXPECT_THROW(r.add("area.op", kCli, "", h), std::logic_error);
}

TEST(CommandRegistry, KeepsEachCommandsAudiences) {
  CommandRegistry r;
  auto h = [](const CommandInput&) { return CommandOutput::of(1); };
  r.add("area.page", Audience::kInterface | Audience::kCommandLine, "", h);
  r.add("area.inside", Audience::kInternal, "", h);
  EXPECT_TRUE(r.audiencesOf("area.page").has(Audience::kInterface));
  EXPECT_FALSE(r.audiencesOf("area.page").has(Audience::kTest));
  EXPECT_TRUE(r.audiencesOf("area.missing").empty());
  EXPECT_EQ(audienceNames(r.list()[1].audiences),
            (std::vector<std::string>{"interface", "commandLine"}));
  EXPECT_EQ(audienceNames(r.list()[0].audiences), std::vector<std::string>{"internal"});
  for (const char* word : {"interface", "commandLine", "internal", "test"}) {
    ASSERT_TRUE(audienceNamed(word)) << word;
    EXPECT_EQ(audienceNames(*audienceNamed(word)), std::vector<std::string>{word});
  }
  EXPECT_FALSE(audienceNamed("page"));
}

// Nothing the page can reach hands out a stored secret: the page learns
// whether a key is set through the area that uses it (translate.byokStatus).
TEST(Core, NoSecretCommandIsForThePage) {
  Core core({"/tmp/mirel-core-test"});
  int secrets = 0;
  for (const CommandInfo& c : core.commands().list()) {
    if (!c.name.starts_with("secrets.")) continue;
    ++secrets;
    EXPECT_FALSE(c.audiences.has(Audience::kInterface)) << c.name;
    EXPECT_FALSE(c.audiences.has(Audience::kTest)) << c.name;
  }
  EXPECT_EQ(secrets, 4);
}

TEST(CommandRegistry, RunMapsFailuresToCodes) {
  CommandRegistry r;
  r.add("t.str", kCli, "",
        [](const CommandInput& in) { return CommandOutput::of(requireString(in.args, "s")); });
  r.add("t.boom", kCli, "",
        [](const CommandInput&) -> CommandOutput { throw std::runtime_error("boom"); });

  EXPECT_EQ(r.run("t.str", {{{"s", "x"}}, {}}).json, "x");
  auto codeOf = [&](std::string_view name, nlohmann::json args) {
    try {
      r.run(name, {std::move(args), {}});
    } catch (const Error& e) {
      return e.code() + ": " + e.what();
    }
    return std::string("no error");
  };
  EXPECT_EQ(codeOf("t.missing", nlohmann::json::object()),
            "not_found: Command t.missing not found");
  EXPECT_EQ(codeOf("t.str", nlohmann::json::array()),
            "invalid_argument: arguments of t.str must be a JSON object");
  EXPECT_EQ(codeOf("t.str", {{"s", 3}}), "invalid_argument: argument 's' must be a string");
  EXPECT_EQ(codeOf("t.boom", nlohmann::json::object()), "internal: boom");
}

TEST(Core, RegistersAppInfo) {
  Core core({"/tmp/mirel-core-test"});
  auto out = core.commands().run("app.info", {});
  EXPECT_EQ(out.json["name"], "Mirel");
  EXPECT_EQ(out.json["version"], "1.1.0");
  EXPECT_EQ(out.json["dataDir"], "/tmp/mirel-core-test");
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

// The settings store of a Core applies the settings area's full rules: a
// stored field of the wrong type is repaired to its real default.
TEST(Core, SettingsStoreUsesTheSettingsRules) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("mirel-core-settings-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    Core core({dir});
    const auto loaded = core.commands().run("settings.load", {}).json;
    const auto base = core.commands().run("settings.resolveSystemSettings", {}).json;
    ASSERT_TRUE(loaded.is_object());
    EXPECT_TRUE(loaded.contains("srsScheduling"));
    EXPECT_EQ(loaded["srsScheduling"], base["srsScheduling"]);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mirel
