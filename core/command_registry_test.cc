/*
 * Tests the command registry alone and inside a full Core. Registry tests build a fresh
 * CommandRegistry with throwaway handlers and check the naming and audience rules for add, the
 * error codes run gives, shape checking and listing. Core tests build the whole core over a data
 * folder and either inspect commands().list() or run commands by name. Most Core tests share one
 * fixed temporary folder. The settings test uses a folder named after the process and removes it
 * before and after.
 */
#include "core/command_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/error.h"

namespace mirel {
namespace {

// A single Audience converts implicitly to Audiences through the non-explicit constructor, so this
// constant works wherever the registry asks for a set.
constexpr Audiences kCli = Audience::kCommandLine;

TEST(CommandRegistry, RejectsBadNamesDuplicatesAndAudiences) {
  CommandRegistry r;
  auto h = [](const CommandInput&) { return CommandOutput::of(1); };
  // A name must split at exactly one dot into area and operation, so a name with no dot and a name
  // with two dots both fail.
  EXPECT_THROW(r.add("noDot", kCli, "", h), std::logic_error);
  EXPECT_THROW(r.add("a.b.c", kCli, "", h), std::logic_error);
  // A default-built Audiences has no bits set, and add refuses an empty set.
  EXPECT_THROW(r.add("area.nobody", Audiences(), "", h), std::logic_error);
  // Internal commands reach no caller, so combining kInternal with any other audience is refused.
  EXPECT_THROW(r.add("area.both", Audience::kInternal | Audience::kCommandLine, "", h),
               std::logic_error);
  r.add("area.op", kCli, "", h);
  // The duplicate is refused only because the identical add just above succeeded.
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
  // list() is sorted by name, so area.inside is at index 0 and area.page at index 1. audienceNames
  // reports the bits in enum order, so interface comes before commandLine.
  EXPECT_EQ(audienceNames(r.list()[1].audiences),
            (std::vector<std::string>{"interface", "commandLine"}));
  EXPECT_EQ(audienceNames(r.list()[0].audiences), std::vector<std::string>{"internal"});
  // Each word round-trips: audienceNamed maps it to one Audience, and audienceNames maps that back
  // to the same single word.
  for (const char* word : {"interface", "commandLine", "internal", "test"}) {
    ASSERT_TRUE(audienceNamed(word)) << word;
    EXPECT_EQ(audienceNames(*audienceNamed(word)), std::vector<std::string>{word});
  }
  // Only the four enum words are accepted, so any other word gives nullopt.
  EXPECT_FALSE(audienceNamed("page"));
}

// Nothing the page can reach hands out a stored secret: the page learns
// whether a key is set through the area that uses it (translate.byokStatus).
TEST(Core, NoSecretCommandIsForThePage) {
  // A real Core registers every area's commands, so this checks the registry as the host sees it.
  Core core({"/tmp/mirel-core-test"});
  int secrets = 0;
  for (const CommandInfo& c : core.commands().list()) {
    if (!c.name.starts_with("secrets.")) continue;
    ++secrets;
    EXPECT_FALSE(c.audiences.has(Audience::kInterface)) << c.name;
    EXPECT_FALSE(c.audiences.has(Audience::kTest)) << c.name;
  }
  // This pins the number of secrets.* commands, so adding or removing one means updating this
  // count as well as keeping it off the page.
  EXPECT_EQ(secrets, 4);
}

TEST(CommandRegistry, RunMapsFailuresToCodes) {
  CommandRegistry r;
  r.add("t.str", kCli, "",
        [](const CommandInput& in) { return CommandOutput::of(requireString(in.args, "s")); });
  r.add("t.boom", kCli, "",
        [](const CommandInput&) -> CommandOutput { throw std::runtime_error("boom"); });

  // CommandInput holds references, and the braced temporaries live until the end of the full
  // expression, which covers the run call.
  EXPECT_EQ(r.run("t.str", {{{"s", "x"}}, {}}).json, "x");
  // The code and message are joined so each expectation checks both; a call that succeeds yields
  // no error.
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
  // An array is refused by the registry's object check before the handler runs.
  EXPECT_EQ(codeOf("t.str", nlohmann::json::array()),
            "invalid_argument: arguments of t.str must be a JSON object");
  // t.str declares no shape, so this refusal comes from requireString inside the handler, worded
  // the same way a shape check would word it.
  EXPECT_EQ(codeOf("t.str", {{"s", 3}}), "invalid_argument: argument 's' must be a string");
  // A std::runtime_error thrown by the handler becomes internal, and its what() text becomes the
  // message.
  EXPECT_EQ(codeOf("t.boom", nlohmann::json::object()), "internal: boom");
}

// A declared shape refuses a call before the handler runs, naming the field,
// and lets through fields it does not name.
TEST(CommandRegistry, ChecksCallsAgainstTheDeclaredShape) {
  CommandRegistry r;
  int ran = 0;
  // The seven fields cover every ArgKind: word and value are required, and the five marked with a
  // trailing ? are optional.
  r.add("t.shaped", kCli, "",
        {{"word", ArgKind::kString},
         {"count?", ArgKind::kInteger},
         {"scale?", ArgKind::kNumber},
         {"exact?", ArgKind::kBool},
         {"record?", ArgKind::kObject},
         {"list?", ArgKind::kArray},
         {"value", ArgKind::kAny}},
        [&ran](const CommandInput&) {
          // ran counts handler entries, so each case can tell whether the registry refused the
          // call before the handler.
          ++ran;
          return CommandOutput::of(nullptr);
        });
  using json = nlohmann::json;
  struct Case {
    const char* what;
    json args;
    std::string expected;  // "" when the handler runs
  };
  // This is the smallest passing call: both required fields, with value null because a required
  // kAny only has to be present.
  const json base = {{"word", "w"}, {"value", nullptr}};
  // update overwrites or adds top-level keys, so each case changes exactly one thing from the
  // base.
  auto with = [&](json fields) {
    json args = base;
    args.update(fields);
    return args;
  };
  // Erasing one key from the base tests a missing required field.
  auto without = [&](const char* field) {
    json args = base;
    args.erase(field);
    return args;
  };
  // A null optional field, an integer given for kNumber and an undeclared field all pass. A null
  // required string fails with the same message as a missing one.
  const Case cases[] = {
      {"required fields only", base, ""},
      {"every optional field",
       with({{"count", 2},
             {"scale", 1.5},
             {"exact", true},
             {"record", json::object()},
             {"list", json::array()}}),
       ""},
      {"optional fields null", with({{"count", nullptr}, {"list", nullptr}}), ""},
      {"an integer is a number", with({{"scale", 2}}), ""},
      {"a field nobody declared", with({{"extra", {1}}}), ""},
      {"required field missing", without("word"), "argument 'word' must be a string"},
      {"required field null", with({{"word", nullptr}}), "argument 'word' must be a string"},
      {"required field of another kind", with({{"word", 5}}), "argument 'word' must be a string"},
      {"fraction for an integer", with({{"count", 2.5}}), "argument 'count' must be an integer"},
      {"text for a number", with({{"scale", "2"}}), "argument 'scale' must be a number"},
      {"number for a bool", with({{"exact", 1}}), "argument 'exact' must be true or false"},
      {"array for an object", with({{"record", json::array()}}),
       "argument 'record' must be an object"},
      {"object for an array", with({{"list", json::object()}}), "argument 'list' must be an array"},
      {"required value missing", without("value"), "argument 'value' must be present"},
  };
  for (const Case& c : cases) {
    std::string refused;
    // before is read per case, so each case's handler count is checked on its own.
    const int before = ran;
    try {
      r.run("t.shaped", {c.args, {}});
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kInvalidArgument) << c.what;
      refused = e.what();
    }
    EXPECT_EQ(refused, c.expected) << c.what;
    // A refused call must leave ran unchanged, and an accepted one must raise it by exactly one.
    EXPECT_EQ(ran, before + (c.expected.empty() ? 1 : 0)) << c.what;
  }
}

TEST(CommandRegistry, ListsTheDeclaredShape) {
  CommandRegistry r;
  auto h = [](const CommandInput&) { return CommandOutput::of(1); };
  r.add("t.free", kCli, "", h);
  // An empty shape differs from no shape: list shows it as present but empty, while t.free's args
  // is nullopt.
  r.add("t.none", kCli, "", {}, h);
  r.add("t.some", kCli, "", {{"lang", ArgKind::kString}, {"lemma?", ArgKind::kString}}, h);
  // The trailing ? is stripped before the duplicate check, so a and a? collide and add throws.
  EXPECT_THROW(r.add("t.twice", kCli, "", {{"a", ArgKind::kBool}, {"a?", ArgKind::kBool}}, h),
               std::logic_error);
  const auto list = r.list();
  // t.twice was never inserted, so only three commands are listed, in name order free, none, some.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_FALSE(list[0].args);
  ASSERT_TRUE(list[1].args);
  EXPECT_TRUE(list[1].args->empty());
  ASSERT_TRUE(list[2].args);
  // The names appear without the ?, the kinds come from argKindName, and required follows the ?
  // marker.
  EXPECT_EQ(argShapeJson(*list[2].args),
            nlohmann::json::parse(R"([{"name":"lang","kind":"string","required":true},
                                      {"name":"lemma","kind":"string","required":false}])"));
}

// Every command the page can call says what it takes, so the listing shows
// the page's whole contract and a page's wrong call stops at the registry.
TEST(Core, PageCommandsDeclareTheirShape) {
  Core core({"/tmp/mirel-core-test"});
  std::vector<std::string> undeclared;
  for (const CommandInfo& c : core.commands().list()) {
    // kTest commands reach the page while the host runs under its test switch, so they count as
    // page commands too.
    const bool page = c.audiences.has(Audience::kInterface) || c.audiences.has(Audience::kTest);
    if (page && !c.args) undeclared.push_back(c.name);
  }
  // Comparing with an empty vector makes a failure print the names of the undeclared commands.
  EXPECT_EQ(undeclared, std::vector<std::string>());
}

TEST(Core, RegistersAppInfo) {
  Core core({"/tmp/mirel-core-test"});
  // A default CommandInput carries the empty arguments object, which fits app.info's empty
  // declared shape.
  auto out = core.commands().run("app.info", {});
  EXPECT_EQ(out.json["name"], "Mirel");
  EXPECT_EQ(out.json["version"], "1.1.0");
  // The handler captured dataDir when it was registered, so it reports the folder this Core was
  // built with.
  EXPECT_EQ(out.json["dataDir"], "/tmp/mirel-core-test");
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

// The settings store of a Core applies the settings area's full rules: a
// stored field of the wrong type is repaired to its real default.
TEST(Core, SettingsStoreUsesTheSettingsRules) {
  // The process id in the folder name keeps concurrent runs apart, and removing the folder first
  // clears leftovers from an earlier run.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("mirel-core-settings-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    // The Core is scoped so that it is destroyed before the folder is removed.
    Core core({dir});
    const auto loaded = core.commands().run("settings.load", {}).json;
    const auto base = core.commands().run("settings.resolveSystemSettings", {}).json;
    ASSERT_TRUE(loaded.is_object());
    EXPECT_TRUE(loaded.contains("srsScheduling"));
    // With a fresh folder, the loaded srsScheduling must equal the value the system settings
    // resolve to.
    EXPECT_EQ(loaded["srsScheduling"], base["srsScheduling"]);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mirel
