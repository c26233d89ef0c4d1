// The shot analysis as the capture loop runs it: the burst read through the camera library
// right after the trigger frame, the shot folder on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "platform/profile.h"
#include "synthetic_shot.h"

namespace {

using namespace camera_test;
using namespace synthetic;
namespace fs = std::filesystem;

class AnalysisInTheLoop : public CameraFixture {
  protected:
    AnalysisInTheLoop() : m_relauncher(Path("no-relauncher-here")) { m_camera.m_steps = &m_steps; }
    ~AnalysisInTheLoop() override { m_camera.Stop(); }

    fake_camera::ScopedCameras m_cameras{{fake_camera::MainCamera()}};
    ScopedRelauncherProgram m_relauncher;
    RecordingSteps m_steps;
    CMainCamera m_camera;
};

TEST_F(AnalysisInTheLoop, ATriggeredDriveIsMeasuredIntoItsFolderAndEndsThereWithoutThePartner) {
    constexpr int kTrigger = 10;  // the read that shows the ball leaving
    const Frame rest = Frame().Ball(150, 240);
    std::atomic<int> reads{0};
    fake_camera::Library::Get().SetReadHandler(
        [&](int, unsigned char* buffer, std::int32_t size, int) {
            const int k = ++reads;
            Frame f;
            if (k < kTrigger) {
                f = rest;
            } else if (k < kTrigger + 30) {
                const int i = k - kTrigger;  // burst frame i
                f.Ball(150 + 2 * i, 236 - 16 * i);
            }
            std::memcpy(buffer, f.pixels.data(), static_cast<std::size_t>(size));
            return Duvix_OK;
        });
    std::atomic<int> result{0};
    std::atomic<int> readsAfter{0};
    m_steps.onFrame = [&](CMainCamera& camera) {
        if (reads != kTrigger) return 1;
        camera.SetMeter(42);
        camera.m_trackedAreas.foundBall.Set(150, 240, 20, 20);
        camera.m_trackedAreas.ballCheck.Set(40, 0, 240, 236);
        result = camera.AnalyzeShot();
        readsAfter = reads.load();
        return 1;
    };
    ASSERT_TRUE(m_camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    ASSERT_TRUE(Eventually([&] { return result != 0; }));
    m_camera.Stop();

    // Measured, then the corrections find no side camera's view of the drive: no ball.
    EXPECT_EQ(result, SHOT_NONE);
    EXPECT_EQ(readsAfter, kTrigger + 29);  // 29 frames after the trigger frame, nothing between
    // One folder, its time name marked as a shot that went no further.
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(Path("data")))
        if (entry.path().filename() != "club_path") folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path folder = folders[0];
    const std::string name = folder.filename().string();
    EXPECT_EQ(name.substr(name.size() - 12), "(TopMain)---");
    const std::string log = platform::testing::ReadFile(folder / "log.txt");
    EXPECT_EQ(log.rfind("-> MY_PRODUCT_VERSION : 2.0.0.70 <-\n", 0), 0u);
    const auto found = log.find("-> First Find Ball - captureImageIndex : 1");
    EXPECT_NE(found, std::string::npos);
    EXPECT_NE(log.find("-> No HAngle Cam2 <-", found), std::string::npos);
    EXPECT_EQ(fs::file_size(folder / "image_0.bmp"), 320u * 320u + 120u);
    EXPECT_EQ(fs::file_size(folder / "image_prev_c.bmp"), 320u * 320u + 120u);
    // Written before the search widens the resting ball to 23.
    EXPECT_EQ(platform::profile::ReadInt(folder / "shot.ini", "foundBallArea", "width", 0), 20);
    // The flight was measured: a frame's speed, short of no value.
    float speed = 0;
    const auto measured = log.find("-> captureImageIndex : 2, speed : ");
    ASSERT_NE(measured, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + measured, "-> captureImageIndex : 2, speed : %f", &speed),
              1);
    EXPECT_GT(speed, 0.0f);
    EXPECT_LT(speed, SHOT_NO_VALUE);
}

}  // namespace
