// The restart after a camera fault, as far as it runs without the camera object: the
// faulting sensor starts the relauncher and ends, the relauncher waits and starts the
// sensor program again. All three programs are copies in one directory, which is also the
// working directory, as in an installation.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/fs.h"
#include "platform/testing/child_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"

namespace stdfs = std::filesystem;

namespace pt = platform::testing;
using platform::testing::Eventually;
using platform::testing::ReadFile;
using platform::testing::ScopedEnv;
using platform::testing::ScopedWorkingDirectory;
using platform::testing::TempDir;

namespace {

class RestartTest : public testing::Test {
  protected:
    void SetUp() override {
        std::error_code error;
        for (auto [from, to] :
             {std::pair{KESTRUP_PROGRAM, "Kestrup"}, std::pair{SORVANE3_STANDIN, "Sorvane3"},
              std::pair{CAMERA_FAULT_STANDIN, "camera_fault_standin"}})
            ASSERT_TRUE(platform::fs::CopyFile(from, m_dir / to, false, error))
                << to << ": " << error.message();
    }

    // True once the restarted sensor program has run its dialog, that is, has taken the
    // single-instance mutex.
    bool RestartedSensorRan() const {
        return Eventually(
            [&] {
                return ReadFile(m_dir / "sorvane3_standin.txt").find("dialog\n") !=
                       std::string::npos;
            },
            std::chrono::seconds(45));
    }

    TempDir m_dir;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
    ScopedWorkingDirectory m_cwd{m_dir.Path()};
};

}  // namespace

TEST_F(RestartTest, TheFaultingSensorEndsAndTheRelauncherStartsItAgain) {
    EXPECT_EQ(pt::Run((m_dir / "camera_fault_standin").string(), {}), 0);
    ASSERT_TRUE(RestartedSensorRan()) << ReadFile(m_dir / "sorvane3_standin.txt");
    std::string record = ReadFile(m_dir / "sorvane3_standin.txt");
    EXPECT_NE(record.find("exe=" + (m_dir / "Sorvane3").string() + "\n"), std::string::npos)
        << record;
    EXPECT_NE(record.find("cwd=" + m_dir.Path().string() + "\n"), std::string::npos) << record;
}

TEST_F(RestartTest, ASensorSlowToEndIsWaitedFor) {
    // Still holding its mutex two seconds past the relauncher's wait: a sensor started at
    // the end of the wait would find the mutex taken and end at once, leaving none running.
    EXPECT_EQ(pt::Run((m_dir / "camera_fault_standin").string(), {"5000"}), 0);
    EXPECT_TRUE(RestartedSensorRan()) << ReadFile(m_dir / "sorvane3_standin.txt");
}
