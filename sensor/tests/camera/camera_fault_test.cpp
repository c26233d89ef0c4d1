// The camera fault: its line in "./camera.txt" and the restart through the relauncher.
#include "camera/camera_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "CMutexT.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/testing/manual_clock.h"

namespace {

using namespace camera_test;
namespace clk = platform::clock;

class CameraFault : public CameraFixture {
  protected:
    CameraFault() : m_time(m_clock) {
        m_clock.SetWall(clk::WallTime(std::chrono::seconds(1'772'870'702)));
        m_camera.m_sensorType = SENSOR_TOP_SIDE;
        m_camera.m_cameraIndex = 1;
    }

    // The time text of the fault line, as the sensor writes it.
    static std::string TimeText() {
        const clk::LocalTime t = clk::LocalNow();
        return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
               std::to_string(t.day) + "-" + std::to_string(t.hour) + "-" +
               std::to_string(t.minute) + "-" + std::to_string(t.second);
    }

    platform::testing::ManualClock m_clock;
    clk::ScopedTimeSource m_time;
    fake_camera::ScopedCameras m_cameras{{}};
    CMainCamera m_camera;
};

TEST_F(CameraFault, EachKindHasItsLineAndTheProcessEndsWithCodeZeroAfterItIsWritten) {
    // Any program that starts stands in for the relauncher here; the exit is hooked.
    ScopedRelauncherProgram relauncher("/bin/true");
    std::vector<int> codes;
    std::vector<std::string> logAtExit;
    platform::process::ScopedExitHook hook([&](int code) {
        codes.push_back(code);
        logAtExit.push_back(ReadText("camera.txt"));
    });

    m_camera.CameraError(CAMERA_ERROR_GRAB);
    m_camera.m_sensorType = SENSOR_TOP_MAIN;
    m_camera.m_cameraIndex = 0;
    m_camera.CameraError(CAMERA_ERROR_FPS);

    const std::string grab =
        "-> SensorType (1) : (m_cameraIndex-1) (CMainCamera::CameraError-" + TimeText() + ") <-\n";
    const std::string fps =
        "-> SensorType (0)(fps) : (m_cameraIndex-0) (CMainCamera::CameraError-" + TimeText() +
        ") <-\n";
    EXPECT_EQ(ReadText("camera.txt"), grab + fps);
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    EXPECT_EQ(logAtExit, (std::vector<std::string>{grab, grab + fps}));
    EXPECT_TRUE(m_log.Contains(grab));
    EXPECT_TRUE(m_log.Contains(fps));
}

TEST_F(CameraFault, TheLogStartsAgainOnceItHasGrownBeyondOneMebibyte) {
    ScopedRelauncherProgram relauncher(Path("missing"));
    struct Case {
        std::size_t size;
        bool deleted;
    };
    for (const Case c : {Case{1048577, true}, Case{1048576, false}}) {
        SCOPED_TRACE(c.size);
        WriteText("camera.txt", std::string(c.size, '.'));
        m_camera.CameraError(CAMERA_ERROR_GRAB);
        const std::string log = ReadText("camera.txt");
        EXPECT_EQ(log.size() > c.size, !c.deleted);
        EXPECT_EQ(log.substr(0, 2), c.deleted ? "->" : "..");
    }
}

TEST_F(CameraFault, WithoutTheRelauncherTheFaultReturnsAndTheProcessGoesOn) {
    ScopedRelauncherProgram relauncher(Path("missing"));
    bool exited = false;
    platform::process::ScopedExitHook hook([&](int) { exited = true; });
    EXPECT_FALSE(RelaunchForCameraError());
    m_camera.CameraError(CAMERA_ERROR_GRAB);
    EXPECT_FALSE(exited);
    EXPECT_NE(ReadText("camera.txt").find("(m_cameraIndex-1)"), std::string::npos);
}

// A device that is gone fails every read at once: the main camera's wait for the side
// camera's result reads up to 202 frames a shot, and each must neither write a line nor try
// the relauncher again, nor read again without a pause.
TEST_F(CameraFault, ReadsThatKeepFailingWriteOneLineAndEachBacksOffOnTheClock) {
    ScopedRelauncherProgram relauncher(Path("missing"));
    fake_camera::Library::Get().SetReadHandler(
        [](int, unsigned char*, std::int32_t, int) { return int{Duvix_ERR_FAILED}; });
    std::vector<unsigned char> frame(64);
    m_camera.m_isCapturing = 1;
    auto lines = [&] {
        const std::string log = ReadText("camera.txt");
        return std::count(log.begin(), log.end(), '\n');
    };

    for (int read = 0; read < 50; ++read) ASSERT_FALSE(m_camera.GrabFrame(frame.data()));
    EXPECT_EQ(lines(), 1);
    std::chrono::milliseconds slept{0};
    for (const auto sleep : m_clock.Sleeps()) slept += sleep;
    EXPECT_EQ(slept, std::chrono::milliseconds(50 * 100));

    // A good read ends the fault; the next failure is a fault of its own.
    fake_camera::Library::Get().SetReadHandler(
        [](int, unsigned char*, std::int32_t, int) { return int{Duvix_OK}; });
    EXPECT_TRUE(m_camera.GrabFrame(frame.data()));
    fake_camera::Library::Get().SetReadHandler(
        [](int, unsigned char*, std::int32_t, int) { return int{Duvix_ERR_FAILED}; });
    EXPECT_FALSE(m_camera.GrabFrame(frame.data()));
    EXPECT_EQ(lines(), 2);

    // Once the loop is to end, a failed read returns without its pause.
    const std::size_t sleeps = m_clock.Sleeps().size();
    m_camera.m_runCapture = 0;
    EXPECT_FALSE(m_camera.GrabFrame(frame.data()));
    EXPECT_EQ(m_clock.Sleeps().size(), sleeps);
    m_camera.m_isCapturing = 0;
}

TEST_F(CameraFault, TheRelauncherIsKestrupBesideTheRunningProgram) {
    std::error_code error;
    const auto directory = platform::process::ExecutableDirectory(error);
    ASSERT_TRUE(directory);
    const auto program = RelauncherProgram();
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->is_absolute());
    EXPECT_EQ(*program, *directory / "Kestrup");
    {
        ScopedRelauncherProgram inner("/elsewhere/Kestrup");
        EXPECT_EQ(*RelauncherProgram(), "/elsewhere/Kestrup");
    }
    EXPECT_EQ(*RelauncherProgram(), *directory / "Kestrup");
}

TEST_F(CameraFault, TheStartedRelauncherHoldsNeitherTheSensorsLockNorItsDescriptors) {
    platform::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", WorkDir().c_str());
    platform::testing::ScopedEnv probeDir("SORVANE_PROBE_DIR", WorkDir().c_str());
    std::error_code error;
    const auto directory = platform::process::ExecutableDirectory(error);
    ASSERT_TRUE(directory);
    ScopedRelauncherProgram relauncher(*directory / "camera_fault_probe");
    std::vector<int> codes;
    platform::process::ScopedExitHook hook([&](int code) { codes.push_back(code); });

    auto mutex = std::make_unique<CMutexT>();
    ASSERT_TRUE(mutex->Create("Sorvane"));
    m_camera.CameraError(CAMERA_ERROR_GRAB);
    ASSERT_EQ(codes, (std::vector<int>{0}));
    mutex.reset();  // as the ending sensor lets go
    WriteText("released", "");

    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(Path("probe.txt")); }));
    const std::string report = ReadText("probe.txt");
    EXPECT_NE(report.find("arg |APP_RESET_FOR_CAMERA_ERROR\n"), std::string::npos) << report;
    EXPECT_NE(report.find("lock taken\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Sorvane.lock"), std::string::npos) << report;
    // The standard three and the one the listing itself holds, nothing else.
    std::istringstream lines(report);
    int descriptors = 0;
    for (std::string line; std::getline(lines, line);) descriptors += line.rfind("fd ", 0) == 0;
    EXPECT_LE(descriptors, 4) << report;
}

}  // namespace
