/*
 * Tests the relauncher's dialog and app with its KestrupActions faked: sensorRunning reports the
 * sensor present for the first m_sensorPolls checks, startSensor only counts, and copying uses the
 * real CopyReplacing. Each test runs in a fresh temporary folder that serves as both working
 * directory and XDG_RUNTIME_DIR, under a manual clock, with exits recorded by a hook and the debug
 * log captured. Reset mode waits 3 s, polls every 100 ms for up to 30 s, then starts the sensor.
 * Update mode copies a plainly inside folder and starts it at once; no mode does neither; a second
 * relauncher ends at once.
 */
#include "kestrup_app.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/process.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"
#include "program_names.h"

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using platform::clock::ScopedTimeSource;
using platform::testing::ManualClock;
using platform::testing::ScopedEnv;
using platform::testing::ScopedWorkingDirectory;
using platform::testing::TempDir;

namespace {

using Sleeps = std::vector<std::chrono::milliseconds>;

class KestrupTest : public testing::Test {
  protected:
    // The relauncher's actions, recorded; the sensor program holds its mutex for the first
    // `m_sensorPolls` checks.
    KestrupActions Actions() {
        KestrupActions actions;
        // Every check is counted; with m_sensorPolls at 5, checks 1 to 5 answer true and the sixth
        // answers false.
        actions.sensorRunning = [this] {
            ++m_checks;
            return m_checks <= m_sensorPolls;
        };
        actions.startSensor = [this] {
            ++m_starts;
            return true;
        };
        actions.copy = CopyReplacing;
        return actions;
    }

    // Only OnInitDialog is run, since the whole job happens there; its end shows up in m_exits,
    // not as a process exit.
    void RunDialog(const std::string& commandLine) {
        CKestrupDlg dialog(commandLine, Actions());
        dialog.OnInitDialog();
    }

    TempDir m_dir;
    // Named mutexes made by the code and by the tests then live under this test's folder.
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
    ScopedWorkingDirectory m_cwd{m_dir.Path()};
    ManualClock m_clock;
    ScopedTimeSource m_time{m_clock};
    std::vector<int> m_exits;
    // Records each exit code instead of ending the test process.
    platform::process::ScopedExitHook m_hook{[this](int code) { m_exits.push_back(code); }};
    platform::debug_log::Capture m_log;
    int m_sensorPolls = 0;
    int m_checks = 0;
    int m_starts = 0;
};

const std::string kReset = "/opt/sorvane/Kestrup |APP_RESET_FOR_CAMERA_ERROR";

}  // namespace

TEST_F(KestrupTest, ResetModeWaitsThreeSecondsThenStartsTheSensorAndEnds) {
    RunDialog(kReset);
    // There is one 3000 ms wait; the first check already finds no sensor, so no 100 ms polls
    // follow.
    EXPECT_EQ(m_clock.Sleeps(), Sleeps{3000ms});
    EXPECT_EQ(m_starts, 1);
    EXPECT_EQ(m_exits, std::vector<int>{0});
    EXPECT_TRUE(m_log.Contains(kReset));
}

TEST_F(KestrupTest, ASensorStillEndingIsWaitedForBeforeTheStart) {
    m_sensorPolls = 5;
    RunDialog(kReset);
    Sleeps expected{3000ms};
    // Five checks answer true, each followed by a 100 ms wait, and the sixth ends the wait: 6
    // checks and 5 polls.
    expected.insert(expected.end(), 5, 100ms);
    EXPECT_EQ(m_clock.Sleeps(), expected);
    EXPECT_EQ(m_checks, 6);
    EXPECT_EQ(m_starts, 1);
    EXPECT_EQ(m_exits, std::vector<int>{0});
}

TEST_F(KestrupTest, AfterThirtySecondsTheSensorIsStartedAnyway) {
    // The sensor never ends in practice: 300 polls of 100 ms reach the 30000 ms limit, after which
    // the start happens regardless and is logged.
    m_sensorPolls = 1 << 30;
    RunDialog(kReset);
    Sleeps expected{3000ms};
    expected.insert(expected.end(), 300, 100ms);
    EXPECT_EQ(m_clock.Sleeps(), expected);
    EXPECT_EQ(m_starts, 1);
    EXPECT_TRUE(m_log.Contains("still runs after 30000 ms"));
}

TEST_F(KestrupTest, TheRealCheckSeesTheSensorMutex) {
    KestrupActions actions = SystemActions();
    // The real check sees the named mutex only while some CMutexT holds it.
    EXPECT_FALSE(actions.sensorRunning());
    {
        CMutexT sensor;
        ASSERT_TRUE(sensor.Create(program_names::kSensorMutex));
        EXPECT_TRUE(actions.sensorRunning());
        EXPECT_TRUE(actions.sensorRunning());  // checking does not take it away
    }
    EXPECT_FALSE(actions.sensorRunning());
    CMutexT sensor;  // nor keep it
    EXPECT_TRUE(sensor.Create(program_names::kSensorMutex));
}

TEST_F(KestrupTest, UpdateModeCopiesTheFolderInThenStartsTheSensor) {
    stdfs::create_directories("update/sub");
    std::ofstream("update/setting_top.ini") << "new";
    std::ofstream("update/sub/skipped.txt") << "x";
    RunDialog("/opt/sorvane/Kestrup |update");
    EXPECT_TRUE(stdfs::exists("setting_top.ini"));
    EXPECT_FALSE(stdfs::exists("skipped.txt"));
    EXPECT_EQ(m_starts, 1);
    // Update mode neither checks for the sensor nor waits.
    EXPECT_EQ(m_checks, 0);
    EXPECT_TRUE(m_clock.Sleeps().empty());
    EXPECT_EQ(m_exits, std::vector<int>{0});

    // A folder that is not there copies nothing, and the sensor is started all the same.
    RunDialog("/opt/sorvane/Kestrup |missing");
    EXPECT_EQ(m_starts, 2);
}

TEST_F(KestrupTest, AnUpdateFolderThatIsNotPlainlyInsideTheWorkingFolderCopiesNothing) {
    TempDir outside;  // beside the working folder
    std::ofstream(outside / "secret.txt") << "outside";
    const std::string up = "../" + outside.Path().filename().string();
    stdfs::create_directories("a/b");
    std::ofstream("a/b/inside.txt") << "inside";
    stdfs::create_directory_symlink(outside.Path(), "link");
    stdfs::create_directory_symlink(outside.Path(), "a/inner");
    stdfs::create_directory_symlink(m_dir / "a", "alias");  // a link, even to a folder inside
    int starts = 0;
    // The refused forms are: a ".." part in any position, even when the path stays inside; an
    // absolute path; a link as the first part, a later part or an aliased part; and a link
    // followed by a trailing slash.
    for (const std::string& folder : std::vector<std::string>{
             up, "a/" + up, "a/../../" + outside.Path().filename().string(), "a/b/..",
             outside.Path().string(), "link", "./link", "a/inner", "alias/b", "link/"}) {
        SCOPED_TRACE(folder);
        // Cleared each round, so each run is checked for its own single exit.
        m_exits.clear();
        RunDialog("/opt/sorvane/Kestrup |" + folder);
        EXPECT_FALSE(stdfs::exists("secret.txt"));
        EXPECT_FALSE(stdfs::exists("inside.txt"));
        EXPECT_EQ(m_starts, ++starts) << "the sensor is started as after a failed copy";
        EXPECT_EQ(m_exits, std::vector<int>{0});
    }
    // A folder below the working folder, named plainly, still comes in.
    RunDialog("/opt/sorvane/Kestrup |./a/b/");
    EXPECT_EQ(platform::testing::ReadFile("inside.txt"), "inside");
}

TEST_F(KestrupTest, WithoutAFolderNothingIsCopiedOrStarted) {
    for (const char* line : {"/opt/sorvane/Kestrup", "/opt/sorvane/Kestrup |", ""}) {
        SCOPED_TRACE(line);
        m_exits.clear();
        RunDialog(line);
        EXPECT_EQ(m_starts, 0);
        EXPECT_EQ(m_exits, std::vector<int>{0});
    }
    EXPECT_TRUE(m_clock.Sleeps().empty());
}

TEST_F(KestrupTest, ASecondRelauncherEndsAtOnce) {
    {
        CMutexT running;
        ASSERT_TRUE(running.Create(program_names::kRelauncherMutex));
        CKestrupApp second;
        // With the relauncher mutex held, InitInstance returns false and exits 0 without starting
        // or waiting.
        EXPECT_FALSE(second.InitInstance(kReset, Actions()));
        EXPECT_EQ(m_exits, std::vector<int>{0});
        EXPECT_EQ(m_starts, 0);
        EXPECT_TRUE(m_clock.Sleeps().empty());
    }
    // The sensor's mutex is another name: a running sensor does not stop the relauncher.
    CMutexT sensor;
    ASSERT_TRUE(sensor.Create(program_names::kSensorMutex));
    m_exits.clear();
    CKestrupApp first;
    // The fake sensorRunning ignores the held sensor mutex, so this only shows that the sensor's
    // name is not the relauncher's lock; InitInstance returns false here too, after doing its
    // work.
    EXPECT_FALSE(first.InitInstance(kReset, Actions()));
    EXPECT_EQ(m_starts, 1);
    EXPECT_EQ(m_exits, std::vector<int>{0});
}
