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
#include "shot_sensing/camera_pair.h"
#include "synthetic_tee.h"

namespace {

using namespace synthetic_tee;
using namespace std::chrono_literals;
using fake_camera::Library;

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
    ~TrackingLoop() override { m_pair.Stop(); }

    // The club areas in both settings files, which the opens load; the analysis counted.
    void Configure() {
        for (const char* file : {"setting_top.ini", "setting_top_side.ini"})
            WriteText(file,
                      "[ironArea]\nx=100\ny=160\nwidth=140\nheight=120\n"
                      "[driverArea]\nx=20\ny=20\nwidth=80\nheight=60\n");
        for (CMainCamera* camera : {&m_main, static_cast<CMainCamera*>(&m_side)}) {
            camera->m_analyzeShotOverride = [this](CMainCamera&) {
                ++m_analyses;
                return SHOT_NONE;
            };
        }
    }

    fake_camera::ScopedCameras m_cameras{{fake_camera::MainCamera(), fake_camera::SideCamera()}};
    ScopedRelauncherProgram m_relauncher{Path("no-relauncher-here")};
    camera_test::ClientRecorder m_client;
    std::atomic<bool> m_ballOnTee{true};
    std::atomic<int> m_analyses{0};
    camera_test::ResultRecorder m_reports;  // outlives the cameras that call it
    CMainCamera m_main;
    CSideCamera m_side;
    CameraPair m_pair{m_main, m_side};
};

TEST_F(TrackingLoop, ABallInTheIronAreaIsReportedReadyOnceAndASwingEndsIt) {
    Configure();
    // The golfer's club request, before the cameras run: the detection starts with the first
    // frame and finds the ball in the iron area.
    m_pair.SelectClub(0);
    const PairStart started = m_pair.Start(WorkDir().c_str(), m_reports.Callback(), {});
    ASSERT_TRUE(started.mainOpened);
    ASSERT_TRUE(started.sideOpened);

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
    // Joined however the test ends, so that a failed assertion reports instead of aborting.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } joiner{stopReading, window};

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
