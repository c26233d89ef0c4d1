// The golf-rig program: checks a script, writes the sensor's settings, says what went wrong.
#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"
#include "rig_test_support.h"
#include "simulator/rig/settings_writer.h"

namespace rig_test {
namespace {

using platform::testing::TempDir;

// Runs the golf-rig program built for the tests with args and returns its exit status.
int Tool(const std::vector<std::string>& args) {
    return platform::testing::Run(GOLF_RIG_PROGRAM, args);
}

TEST(GolfRigTool, WritesTheSettingsForASoundScript) {
    TempDir dir("golf-rig-tool");
    auto script = (ScriptsDir() / "session.json").string();
    // With --write-settings the program writes the main, side and vAngle-speed settings files into
    // the given directory; given a script alone, it only checks it.
    EXPECT_EQ(Tool({"--write-settings", (dir / "work").string(), script}), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "work" / kMainSettingsFile));
    EXPECT_TRUE(std::filesystem::exists(dir / "work" / kSideSettingsFile));
    EXPECT_TRUE(std::filesystem::exists(dir / "work" / kVAngleSpeedFile));
    EXPECT_EQ(Tool({script}), 0);
}

TEST(GolfRigTool, RefusesABadScriptAndABadCommandLine) {
    TempDir dir("golf-rig-tool");
    // A hit with no ball placed before it.
    platform::testing::WriteFile(dir / "bad.json", R"({"events": [{"hit": {"speed": 40}}]})");
    EXPECT_EQ(Tool({"--write-settings", (dir / "work").string(), (dir / "bad.json").string()}), 1);
    // A refused script leaves no work directory behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "work"));
    EXPECT_EQ(Tool({(dir / "missing.json").string()}), 1);
    // Exit status 1 stands for a bad or unreadable script, 2 for a missing or unknown argument.
    EXPECT_EQ(Tool({}), 2);
    EXPECT_EQ(Tool({"--frobnicate", (dir / "bad.json").string()}), 2);
}

}  // namespace
}  // namespace rig_test
