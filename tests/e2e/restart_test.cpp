// The restart after a camera fault: a sensor whose camera stops sending frames writes the
// fault line, starts the relauncher and ends; the relauncher waits and starts the sensor
// program again. The three programs are copies in one directory, which is also the working
// directory, as in an installation; the camera is the golf rig's simulated main camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CMutexT.h"
#include "platform/fs.h"
#include "platform/shared_memory.h"
#include "platform/testing/child_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"
#include "program_names.h"
#include "sorvane/client_link.h"

namespace pt = platform::testing;
using platform::testing::Eventually;
using platform::testing::ReadFile;
using platform::testing::ScopedEnv;
using platform::testing::ScopedWorkingDirectory;
using platform::testing::TempDir;
using platform::testing::WriteFile;

namespace {

constexpr char kHost[] = "camera_fault_host";

// `log` is one line: `head`, the local time as six numbers joined by '-', then ") <-".
bool IsFaultLine(const std::string& log, const std::string& head) {
    const std::string tail = ") <-\n";
    if (log.size() <= head.size() + tail.size() || !log.starts_with(head) || !log.ends_with(tail))
        return false;
    const std::string time = log.substr(head.size(), log.size() - head.size() - tail.size());
    int numbers = 0;
    for (std::size_t at = 0; at <= time.size(); ++at) {
        const std::size_t end = std::min(time.find('-', at), time.size());
        if (end == at || time.find_first_not_of("0123456789", at) < end) return false;
        ++numbers;
        at = end;
    }
    return numbers == 6;
}

class RestartTest : public testing::Test {
  protected:
    void SetUp() override {
        std::error_code error;
        for (auto [from, to] : {std::pair{KESTRUP_PROGRAM, program_names::kRelauncherProgram},
                                std::pair{SORVANE3_STANDIN, program_names::kSensorProgram},
                                std::pair{CAMERA_FAULT_HOST, kHost}})
            ASSERT_TRUE(platform::fs::CopyFile(from, m_dir / to, false, error))
                << to << ": " << error.message();
        WriteFile(m_dir / "tee.json", R"({"events": [{"place": "driver"}, {"wait": 60}]})");
        // A short exposure keeps the wait that fails short: 20 x the exposure + 5000 ms.
        WriteFile(m_dir / "setting_top.ini", "[setting]\nexposure=100\n");
    }

    void TearDown() override {
        // The sensor ends without removing its client shared memory, as it does at a fault.
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }

    int RunFaultingSensor(std::vector<std::string> arguments = {}) const {
        return pt::Run((m_dir / kHost).string(), std::move(arguments));
    }

    // The record of the restarted sensor program once it has ended; empty when it has not.
    std::string RestartedSensorRecord() const {
        std::string record;
        Eventually(
            [&] {
                record = ReadFile(m_dir / "sorvane3_standin.txt");
                return record.find("end\n") != std::string::npos;
            },
            std::chrono::seconds(60));
        return record;
    }

    TempDir m_dir{"restart-e2e"};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
    ScopedEnv m_registry{"OCELLAN_REGISTRY_DIR", m_dir.Path().c_str()};
    ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()};
    ScopedEnv m_shm{"SORVANE_SHM_SUFFIX", pt::UniqueShmSuffix().c_str()};
    ScopedEnv m_realtime{"SORVANE_NO_REALTIME", "1"};
    ScopedEnv m_screen{"QT_QPA_PLATFORM", "offscreen"};
    ScopedEnv m_rig{"OCELLAN_SIM_RIG", (m_dir / "tee.json").c_str()};
    ScopedEnv m_truth{"OCELLAN_SIM_RIG_TRUTH", (m_dir / "truth.jsonl").c_str()};
    ScopedWorkingDirectory m_cwd{m_dir.Path()};
};

}  // namespace

TEST_F(RestartTest, TheFaultingSensorEndsAndTheRelauncherStartsItAgain) {
    EXPECT_EQ(RunFaultingSensor(), 0);
    // One fault: the main camera (sensor type 0) at index 0 failed a frame read.
    const std::string log = ReadFile(m_dir / "camera.txt");
    EXPECT_TRUE(
        IsFaultLine(log, "-> SensorType (0) : (m_cameraIndex-0) (CMainCamera::CameraError-"))
        << log;

    const std::string record = RestartedSensorRecord();
    EXPECT_NE(record.find("exe=" + (m_dir / program_names::kSensorProgram).string() + "\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("cwd=" + m_dir.Path().string() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("dialog\n"), std::string::npos) << record;
}

TEST_F(RestartTest, AnUnpluggedCameraIsAFaultAtOnceNotAtTheReadsLimit) {
    // The read's limit is 25 s here; the host allows the fault path 10 s from the unplug.
    WriteFile(m_dir / "setting_top.ini", "[setting]\nexposure=1000\n");
    EXPECT_EQ(RunFaultingSensor({"unplug"}), 0);
    const std::string log = ReadFile(m_dir / "camera.txt");
    EXPECT_TRUE(
        IsFaultLine(log, "-> SensorType (0) : (m_cameraIndex-0) (CMainCamera::CameraError-"))
        << log;
    const std::string record = RestartedSensorRecord();
    EXPECT_NE(record.find("dialog\n"), std::string::npos) << record;
}

TEST_F(RestartTest, ASensorSlowToEndIsWaitedFor) {
    // The sensor's mutex held two seconds past the relauncher's wait: a sensor started at the
    // end of the wait would find it taken and end at once, leaving none running.
    auto stillEnding = std::make_unique<CMutexT>();
    ASSERT_TRUE(stillEnding->Create(program_names::kSensorMutex));
    EXPECT_EQ(RunFaultingSensor(), 0);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    stillEnding.reset();
    const std::string record = RestartedSensorRecord();
    EXPECT_NE(record.find("dialog\n"), std::string::npos) << record;
}
