// Both cameras tracking in their own capture loops, on stand-in cameras that render a tee
// scene where each camera's region is, with the golf-client peer; the test's thread plays the
// main window, reading what the capture threads publish while they run.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "client_recorder.h"
#include "fake_camera_library.h"
#include "result_recorder.h"
#include "shot_sensing/shot_road_steps.h"
#include "synthetic_tee.h"

namespace {

using namespace synthetic_tee;
using namespace std::chrono_literals;
using fake_camera::Library;

const CRectT kIronArea(100, 160, 140, 120);

// Where a camera's region is: its last programmed start, else the base start of a 320 x 320
// region.
Point StartOf(int index) {
    Point start{812, 452};
    for (const auto& move : Library::Get().Calls("SetStartPos"))
        if (move.index == index) start = {move.values[0], move.values[1]};
    return start;
}

class TrackingLoop : public camera_test::CameraFixture {
  protected:
    TrackingLoop() {
        Library::Get().SetReadHandler(
            [this](int index, unsigned char* buffer, std::int32_t size, int) {
                std::this_thread::sleep_for(1ms);
                if (size != 320 * 320) return static_cast<int>(Duvix_ERR_BUFFER_SMALL);
                Scene scene;
                if (m_ballOnTee) scene.spots = {Spot{812 + 150, 452 + 200}};
                scene.Render(buffer, 320, 320, StartOf(index));
                return static_cast<int>(Duvix_OK);
            });
    }
    ~TrackingLoop() override {
        m_main.Stop();
        m_side.Stop();
    }

    void Configure(CMainCamera& camera) {
        camera.m_steps = &ShotRoadSteps();
        {
            std::lock_guard lock(camera.m_areaLock);
            kIronArea.CopyTo(camera.m_clubAreas[CLUB_IRON][0]);
            CRectT(20, 20, 80, 60).CopyTo(camera.m_clubAreas[CLUB_DRIVER][0]);
        }
        camera.m_analyzeShotOverride = [this](CMainCamera&) {
            ++m_analyses;
            return SHOT_NONE;
        };
    }

    fake_camera::ScopedCameras m_cameras{{fake_camera::MainCamera(), fake_camera::SideCamera()}};
    ScopedRelauncherProgram m_relauncher{Path("no-relauncher-here")};
    camera_test::ClientRecorder m_client;
    std::atomic<bool> m_ballOnTee{true};
    std::atomic<int> m_analyses{0};
    camera_test::ResultRecorder m_reports;  // outlives the cameras that call it
    CMainCamera m_main;
    CSideCamera m_side;
};

TEST_F(TrackingLoop, ABallInTheIronAreaIsReportedReadyOnceAndASwingEndsIt) {
    Configure(m_main);
    Configure(m_side);
    m_main.m_resultCallback.Set(m_reports.Callback());
    ASSERT_TRUE(m_main.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    ASSERT_TRUE(m_side.Open(WorkDir().c_str(), SENSOR_TOP_SIDE));
    m_main.m_partnerCamera = &m_side;
    m_side.m_partnerCamera = &m_main;
    // The opens loaded the settings: the areas again, then the club selection starts the
    // detection on both cameras, as the main window does.
    Configure(m_main);
    Configure(m_side);
    m_main.SetClubAreaDetection(1);
    m_side.SetClubAreaDetection(1);

    // Meanwhile the main window reads what the capture threads publish.
    std::atomic<bool> stopReading{false};
    std::thread window([&] {
        while (!stopReading) {
            CRectT spot;
            m_main.FindBallRect(CRectT(150, 230, 22, 22), spot);
            m_main.GetTrackedAreas();
            m_side.GetAreaRect(CLUB_CURRENT);
            std::this_thread::sleep_for(5ms);
        }
    });

    const auto ready = m_client.Peer().WaitForCode(SENSOR_READY, 60s);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->lParam, CLUB_IRON);
    EXPECT_EQ(m_main.m_clubType, CLUB_IRON);
    EXPECT_EQ(m_side.m_clubType, CLUB_IRON);
    {
        const auto reports = m_reports.Records();
        ASSERT_EQ(reports.size(), 1u);  // the main camera's club report, before the ready
        EXPECT_EQ(reports[0].m_HAngle, SHOT_NO_VALUE);
        EXPECT_EQ(reports[0].m_VAngle, static_cast<float>(CLUB_IRON));
    }
    m_main.SaveReferenceImage();  // a whole published frame, while the loop reads the next

    m_ballOnTee = false;
    const std::size_t from = m_client.Peer().MessageCount();
    const auto notReady = m_client.Peer().WaitForCode(SENSOR_NOT_READY, 60s, from);
    stopReading = true;
    window.join();
    ASSERT_TRUE(notReady);
    EXPECT_GE(m_analyses, 1);
    EXPECT_EQ(m_client.Received(SENSOR_READY).size(), 1u);
    EXPECT_TRUE(m_client.Received(SENSOR_CLUB_AREAS).empty());
    const std::string reference = ReadText("setting.bmp");
    ASSERT_EQ(reference.size(), 320u * 320u);
    EXPECT_EQ(static_cast<unsigned char>(reference[0]), kMat);
}

}  // namespace
