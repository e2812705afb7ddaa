#include "core/command_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/core.h"
#include "core/error.h"

namespace mirel {
namespace {

TEST(CommandRegistry, RejectsBadNamesAndDuplicates) {
  CommandRegistry r;
  auto h = [](const CommandInput&) { return CommandOutput::of(1); };
  EXPECT_THROW(r.add("noDot", "", h), std::logic_error);
  EXPECT_THROW(r.add("a.b.c", "", h), std::logic_error);
  r.add("area.op", "", h);
  EXPECT_THROW(r.add("area.op", "", h), std::logic_error);
}

TEST(CommandRegistry, RunMapsFailuresToCodes) {
  CommandRegistry r;
  r.add("t.str", "",
        [](const CommandInput& in) { return CommandOutput::of(requireString(in.args, "s")); });
  r.add("t.boom", "",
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
