/*
 * Checks that a value set in one process is seen by a new store and by another process, and that
 * the snapshot is a JSON object of texts. The child is forked and leaves with _exit, so no
 * destructors or flushes run. Its exit code 3 means it could not read the parent's value.
 */
#include "core/storage/local_settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;

class LocalSettingsTest : public ::testing::Test {
 protected:
  LocalSettingsTest() : settings(dir.path()) {}

  testing::TempDir dir;
  LocalSettings settings;
};

TEST_F(LocalSettingsTest, ValuesSurviveANewStoreAndAnotherProcess) {
  settings.set("mirel.theme", "\"dark\"");
  // Written by a child that ends without any clean-up, as a killed process would.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LocalSettings other(dir.path());
    other.set("mirel:ai", "{\"provider\":\"x\"}");
    _exit(other.get("mirel.theme") == "\"dark\"" ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  LocalSettings reopened(dir.path());
  EXPECT_EQ(reopened.getAll(),
            (std::map<std::string, std::string>{{"mirel.theme", "\"dark\""},
                                                {"mirel:ai", "{\"provider\":\"x\"}"}}));
  // The older instance, opened before the child wrote, still reads the child's value.
  EXPECT_EQ(settings.get("mirel:ai"), "{\"provider\":\"x\"}");
}

TEST_F(LocalSettingsTest, SnapshotIsAJsonObjectOfTexts) {
  settings.set("a", "1");
  EXPECT_EQ(localSettingsSnapshot(settings), json({{"a", "1"}}));
  // rfind with position 0 returns 0 only when the name starts with "mirel".
  EXPECT_EQ(localSettingsDatabaseSchema().name.rfind("mirel", 0), 0u);
}

}  // namespace
}  // namespace mirel
