// Opening, reopening, pausing and stopping a camera object against the stand-in library.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "client/client_transport.h"
#include "fake_camera_library.h"
#include "platform/profile.h"

namespace {

using namespace camera_test;
using namespace std::chrono_literals;
using fake_camera::Call;
using fake_camera::Library;
using fake_camera::MainCamera;
using fake_camera::SideCamera;

class CameraOpen : public CameraFixture {
  protected:
    // Keeps the calls in recorded order and drops property queries, opens and closes, so the
    // configuration sequence can be compared whole whatever the enumeration did before it.
    static std::vector<Call> Setup(int index) {
        std::vector<Call> calls;
        for (const Call& call : Library::Get().Calls())
            if (call.index == index && call.function != "GetCameraProperty" &&
                call.function != "OpenCamera" && call.function != "CloseCamera")
                calls.push_back(call);
        return calls;
    }
};

TEST_F(CameraOpen, TheMainCameraIsFoundByItsModelNameAndStreamsOnItsOwnThread) {
    // The side camera is listed first, so the main camera sits at index 1: its model name picks
    // it, not its position.
    fake_camera::ScopedCameras cameras({SideCamera(), MainCamera()});
    RecordingSteps steps;
    CMainCamera camera;
    camera.m_steps = &steps;
    // The offsets shift the region's start from its default: x 812 + 5 = 817 and y 452 - 3 = 449
    // in the expected SetStartPos call below.
    WriteText("setting_top.ini",
              "[setting]\nexposure=800\ngain=250\ngamma=60\n"
              "[cameraPosition]\nx=5\ny=-3\n");

    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    EXPECT_EQ(camera.m_cameraIndex, 1);
    EXPECT_EQ(camera.m_sensorType, SENSOR_TOP_MAIN);
    EXPECT_TRUE(camera.m_isCapturing);
    EXPECT_TRUE(camera.m_runCapture);
    EXPECT_NE(camera.CaptureThreadId(), 0u);
    EXPECT_STREQ(camera.m_settingFile, "setting_top.ini");
    EXPECT_EQ(std::string(camera.m_workDir), WorkDir());
    // One light-check reset per open, counted through the recording steps object hooked in above.
    EXPECT_EQ(steps.checkLightResets, 1);
    EXPECT_TRUE(m_log.Contains(
        "-> CameraProperty : Grelva Omk136MC-B , cameraIndex : 0, numDevices : 2 <-\n"));
    EXPECT_TRUE(m_log.Contains(
        "-> CameraProperty : Grelva Omk136MC-A , cameraIndex : 1, numDevices : 2 <-\n"));
    // The client shared memory block exists once the open has returned.
    EXPECT_TRUE(HasClientSharedMemory());

    // The order is part of the check: brightness is set twice (10 then 70) and the flip twice, and
    // streaming starts only after every control.
    const std::vector<Call> want = {
        {"SetROIFormat", {320, 320, 1, IMG_Y8}, 1},
        {"SetControlValue", {Duvix_BANDWIDTH, 100, 0}, 1},
        {"SetControlValue", {Duvix_WB_R, 50, 0}, 1},
        {"SetControlValue", {Duvix_WB_B, 50, 0}, 1},
        {"SetControlValue", {Duvix_BRIGHTNESS, 10, 0}, 1},
        {"SetControlValue", {Duvix_HIGHSPEEDMODE, 1, 0}, 1},
        {"SetControlValue", {Duvix_BRIGHTNESS, 70, 0}, 1},
        {"SetStartPos", {812 + 5, 452 - 3}, 1},
        {"SetControlValue", {Duvix_EXPOSURE, 800, 0}, 1},
        {"SetControlValue", {Duvix_GAIN, 250, 0}, 1},
        {"SetControlValue", {Duvix_GAMMA, 60, 0}, 1},
        {"SetControlValue", {Duvix_FLIP, 0, 0}, 1},
        {"SetControlValue", {Duvix_FLIP, 0, 0}, 1},
        {"StartVideoCapture", {}, 1},
    };
    EXPECT_EQ(Setup(1), want);
    // More than five counted steps shows the capture thread is running and reading frames, not
    // just started.
    EXPECT_TRUE(Eventually([&] { return steps.counted > 5; }));
    // The timeout follows the exposure from the setting file: 20 * 800 + 5000 = 21000.
    EXPECT_EQ(camera.GetVideoTimeout(), 20 * 800 + 5000);

    // Stop joins the thread and closes only the camera at index 1, exactly once.
    camera.Stop();
    EXPECT_FALSE(camera.m_isCapturing);
    EXPECT_FALSE(camera.m_captureThread.Joinable());
    EXPECT_FALSE(Library::Get().IsOpen(1));
    EXPECT_EQ(Library::Get().Calls("CloseCamera"), (std::vector<Call>{{"CloseCamera", {}, 1}}));
    // After Stop the gain of 250 read at the open is found in the setting file's [setting]
    // section.
    EXPECT_EQ(platform::profile::ReadInt(Path("setting_top.ini"), "setting", "gain", 0), 250);
}

TEST_F(CameraOpen, TheSideCameraHasItsOwnNameFileAndLogLine) {
    fake_camera::ScopedCameras cameras({SideCamera(), MainCamera()});
    RecordingSteps steps;
    CSideCamera camera;
    camera.m_steps = &steps;
    // The side camera takes index 0 here, where the model named "-B" sits.
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_SIDE));
    EXPECT_EQ(camera.m_cameraIndex, 0);
    EXPECT_STREQ(camera.m_settingFile, "setting_top_side.ini");
    // The side camera's property log line carries no device count, unlike the main camera's.
    EXPECT_TRUE(m_log.Contains("-> CameraProperty : Grelva Omk136MC-B , cameraIndex : 0 <-\n"));
    EXPECT_FALSE(m_log.Contains("numDevices"));
    camera.Stop();
    // The side camera writes only its own setting file; the main camera's file is never created.
    EXPECT_TRUE(std::filesystem::exists(Path("setting_top_side.ini")));
    EXPECT_FALSE(std::filesystem::exists(Path("setting_top.ini")));
}

TEST_F(CameraOpen, SelectionLooksAtIndicesZeroAndOneOnly) {
    // The failing camera has the main camera's name yet is passed over, so the main camera at
    // index 1 is chosen in its case below.
    const fake_camera::Camera failing{"Grelva Omk136MC-A", true};
    // The lower-case name is not taken for the main camera: the name match is case-sensitive.
    const fake_camera::Camera lowerCase{"grelva omk136mc-a"};
    const fake_camera::Camera other{"Grelva Omk224MC"};
    struct Case {
        std::vector<fake_camera::Camera> cameras;
        int wantMain, wantSide;
    };
    // Three cameras of another model ahead of the main camera leave both unfound, since only
    // indices 0 and 1 are examined; two main cameras give the main object index 0 and the side
    // none.
    const Case cases[] = {
        {{MainCamera(), SideCamera()}, 0, 1},
        {{SideCamera(), MainCamera()}, 1, 0},
        {{MainCamera()}, 0, -1},
        {{SideCamera()}, -1, 0},
        {{other, other, MainCamera()}, -1, -1},
        {{failing, MainCamera()}, 1, -1},
        {{lowerCase, SideCamera()}, -1, 1},
        {{MainCamera(), MainCamera()}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.cameras.size() << " cameras, want " << c.wantMain << " / " << c.wantSide);
        // Each case gets a fresh set of cameras and a fresh call record, so the GetCameraProperty
        // count below covers only this case's two opens.
        fake_camera::ScopedCameras cameras(c.cameras);
        CMainCamera main;
        CSideCamera side;
        EXPECT_EQ(main.Open(WorkDir().c_str(), SENSOR_TOP_MAIN), c.wantMain >= 0);
        EXPECT_EQ(main.m_cameraIndex, c.wantMain);
        EXPECT_EQ(side.Open(WorkDir().c_str(), SENSOR_TOP_SIDE), c.wantSide >= 0);
        EXPECT_EQ(side.m_cameraIndex, c.wantSide);
        // Both indices are asked about, whatever the count.
        EXPECT_EQ(Library::Get().Calls("GetCameraProperty"),
                  (std::vector<Call>{{"GetCameraProperty", {}, 0},
                                     {"GetCameraProperty", {}, 1},
                                     {"GetCameraProperty", {}, 0},
                                     {"GetCameraProperty", {}, 1}}));
        // Stopped before the next case replaces the cameras; a camera object that was never opened
        // stops too.
        main.Stop();
        side.Stop();
    }
}

// With one camera, the side camera's query at index 0 finds the main camera's name and the query
// at index 1 fails.
TEST_F(CameraOpen, AFailedPropertyQueryLogsAnEmptyRecord) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    CSideCamera camera;
    EXPECT_FALSE(camera.Open(WorkDir().c_str(), SENSOR_TOP_SIDE));
    EXPECT_TRUE(m_log.Contains("-> CameraProperty : Grelva Omk136MC-A , cameraIndex : 0 <-\n"));
    // The failed query still writes its line, with an empty name, hence the two spaces after the
    // colon.
    EXPECT_TRUE(m_log.Contains("-> CameraProperty :  , cameraIndex : 0 <-\n"));
}

TEST_F(CameraOpen, AFailedOpenLeavesNoLoopClearsTheRunFlagAndSavesTheSettings) {
    struct Case {
        const char* what;
        std::vector<fake_camera::Camera> cameras;
        int wantIndex;
    };
    // In the last case the camera is found by name, so its index 0 is kept even though the open
    // then fails.
    const Case cases[] = {
        {"no camera", {}, -1},
        {"no camera of the model", {SideCamera()}, -1},
        {"the open fails", {{"Grelva Omk136MC-A", false, Duvix_ERR_OPEN_FAILED}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first so that its existence afterwards proves the failed open saved the
        // settings.
        std::filesystem::remove(Path("setting_top.ini"));
        fake_camera::ScopedCameras cameras(c.cameras);
        RecordingSteps steps;
        CMainCamera camera;
        camera.m_steps = &steps;
        EXPECT_FALSE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
        EXPECT_FALSE(camera.m_runCapture);
        EXPECT_FALSE(camera.m_isCapturing);
        EXPECT_FALSE(camera.m_captureThread.Joinable());
        EXPECT_EQ(camera.m_cameraIndex, c.wantIndex);
        EXPECT_TRUE(std::filesystem::exists(Path("setting_top.ini")));
        EXPECT_TRUE(camera.m_frame);  // the buffers stay for the next try
        // The light-check reset happens once even when no camera opens, so it comes before the
        // search.
        EXPECT_EQ(steps.checkLightResets, 1);
        EXPECT_TRUE(HasClientSharedMemory());  // made before any camera was looked for
        // No region was set: configuration never began on any failing path.
        EXPECT_TRUE(Library::Get().Calls("SetROIFormat").empty());
        camera.Stop();  // returns at once: nothing to wait for
    }
}

// The -1 expected in the no-camera case above is thus the fresh object's value; a failed
// enumeration leaves a previously set index untouched.
TEST_F(CameraOpen, AFailedEnumerationKeepsTheEarlierIndex) {
    fake_camera::ScopedCameras cameras({});
    CMainCamera camera;
    camera.m_cameraIndex = 1;
    EXPECT_FALSE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    EXPECT_EQ(camera.m_cameraIndex, 1);
}

TEST_F(CameraOpen, ALaterOpenReusesTheBuffersAndRefusesAnotherRegionSize) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    CMainCamera camera;
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    // The current frame and the history trade buffers with each other and with the
    // published snapshot as frames come in; none is made anew.
    auto frameBuffers = [&] {
        // The current frame and every history frame are collected as one set, since their roles
        // rotate.
        std::set<const unsigned char*> buffers{camera.m_frame.get()};
        for (const auto& buffer : camera.m_prevFrames) buffers.insert(buffer.get());
        return buffers;
    };
    const unsigned char* burst = camera.m_burstFrames.get();
    // Stop before reading the pointers, as the loop swaps them while it runs.
    camera.Stop();  // the loop's buffers are its own while it runs
    std::set<const unsigned char*> before = frameBuffers();
    // The snapshot's own buffers join the set, because a frame may have passed into the snapshot
    // in exchange.
    for (const unsigned char* own : camera.m_frameSnapshot.OwnBuffers()) before.insert(own);
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    camera.Stop();
    // Every buffer after the second open was already among those before: nothing was reallocated.
    for (const unsigned char* buffer : frameBuffers()) EXPECT_TRUE(before.count(buffer));
    EXPECT_EQ(camera.m_burstFrames.get(), burst);

    // A check view needs 480 x 480: the 320 x 320 buffers cannot take it.
    EXPECT_FALSE(camera.Open(WorkDir().c_str(), SENSOR_CHECK_VIEW));
    // The refused open changes neither the region width nor the sensor type.
    EXPECT_EQ(camera.m_whiteNum.m_roiWidth, 320);
    EXPECT_EQ(camera.m_sensorType, SENSOR_TOP_MAIN);
    EXPECT_TRUE(m_log.Contains("does not fit the buffers"));
    camera.Stop();
}

TEST_F(CameraOpen, ASecondOpenEndsTheLoopOfTheFirst) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    CMainCamera camera;
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    // The second open stops the first loop, which closes the camera once; the new loop then
    // streams on index 0.
    EXPECT_EQ(Library::Get().Calls("CloseCamera").size(), 1u);  // by the first loop
    EXPECT_TRUE(Library::Get().IsStreaming(0));
    camera.Stop();
}

// The larger region keeps the same centre: 812 - 80 = 732 and 452 - 80 = 372, the 80 being half of
// 480 - 320.
TEST_F(CameraOpen, ACheckViewReadsAFourHundredEightyRegion) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    CMainCamera camera;
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_CHECK_VIEW));
    EXPECT_EQ(Library::Get().Calls("SetROIFormat"),
              (std::vector<Call>{{"SetROIFormat", {480, 480, 1, IMG_Y8}, 0}}));
    EXPECT_EQ(Library::Get().Calls("SetStartPos"),
              (std::vector<Call>{{"SetStartPos", {732, 372}, 0}}));
    camera.Stop();
}

// With automatic gain the limit of 480 is set before the gain of 300, both carrying the automatic
// flag 1, and GetGain reports 300.
TEST_F(CameraOpen, AutoGainSetsTheLimitAndTheGainWithTheAutomaticFlag) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    CMainCamera camera;
    WriteText("setting_top.ini", "[SensorSetting]\nautoGain=1\n");
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    std::vector<Call> gainCalls;
    for (const Call& call : Library::Get().Calls("SetControlValue"))
        if (call.values[0] == Duvix_GAIN || call.values[0] == Duvix_AUTOEXPMAXGAIN)
            gainCalls.push_back(call);
    EXPECT_EQ(gainCalls, (std::vector<Call>{{"SetControlValue", {Duvix_AUTOEXPMAXGAIN, 480, 1}, 0},
                                            {"SetControlValue", {Duvix_GAIN, 300, 1}, 0}}));
    EXPECT_EQ(camera.GetGain(), 300);
    camera.Stop();
}

TEST_F(CameraOpen, FlipsCombineIntoOneControlValue) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    CMainCamera camera;
    camera.m_cameraIndex = 0;
    struct Case {
        int vflip, hflip, want;
    };
    // The control is 2 for a vertical flip plus 1 for a horizontal one; any nonzero value counts
    // as on, so 5 and -1 give 3.
    for (const Case c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 0, 2}, Case{5, -1, 3}}) {
        SCOPED_TRACE(testing::Message() << "vflip " << c.vflip << ", hflip " << c.hflip);
        camera.SetVFlip(c.vflip);
        camera.SetHFlip(c.hflip);
        EXPECT_EQ(Library::Get().Control(0, Duvix_FLIP), c.want);
    }
}

// Only reopens passed true are counted; the sixth counted one is refused without touching the
// camera.
TEST_F(CameraOpen, ReopenCountsFiveRetriesButNeverAnUncountedOne) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    CMainCamera camera;
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    for (int retry = 1; retry <= 5; ++retry) {
        SCOPED_TRACE(retry);
        EXPECT_TRUE(camera.Reopen(true));
        EXPECT_EQ(camera.m_reopenCount, retry);
    }
    const std::size_t opens = Library::Get().Calls("OpenCamera").size();
    EXPECT_FALSE(camera.Reopen(true));
    EXPECT_EQ(Library::Get().Calls("OpenCamera").size(), opens);  // the camera is left alone
    EXPECT_EQ(camera.m_reopenCount, 5);
    // An uncounted reopen still runs after the limit and leaves the count at 5.
    EXPECT_TRUE(camera.Reopen(false));
    EXPECT_EQ(camera.m_reopenCount, 5);
    camera.Stop();
}

// A block owned by another user cannot be planted without root, so the test is skipped there.
TEST_F(CameraOpen, AGolfClientBlockRefusedAtTheOpenIsTriedAgainAtEachReopen) {
    if (!ScopedClientMemory::PlantForeignBlock())
        GTEST_SKIP() << "no block of another user can be planted here (not run as root)";
    fake_camera::ScopedCameras cameras({MainCamera()});
    CMainCamera camera;
    // The open still succeeds while the client block is taken, recording the reason as a problem
    // text.
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    EXPECT_FALSE(HasClientSharedMemory());
    EXPECT_NE(ClientSharedMemoryProblem(), "");
    EXPECT_TRUE(camera.Reopen(false));
    EXPECT_FALSE(HasClientSharedMemory());  // still taken
    std::error_code error;
    ASSERT_TRUE(platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error));
    // Once the foreign block is removed, the next reopen creates the client block and clears the
    // problem text.
    EXPECT_TRUE(camera.Reopen(false));
    EXPECT_TRUE(HasClientSharedMemory());
    EXPECT_EQ(ClientSharedMemoryProblem(), "");
    camera.Stop();
}

TEST_F(CameraOpen, ReopenRestartsTheStreamAndClearsPauseAndStatus) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    RecordingSteps steps;
    CMainCamera camera;
    camera.m_steps = &steps;
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    // Changed after the open so the reopen can be shown to apply the current member and not the
    // file's value.
    camera.m_exposure = 2000;
    camera.m_status = 9;
    ASSERT_TRUE(camera.PauseCapture());
    DuvixCloseCamera(0);                   // as the check-camera view does once the loop idles
    Library::Get().Reset({MainCamera()});  // forget the calls so far
    // The reopen opens the camera once, clears pause and status, and restarts streaming for the
    // loop that already runs.
    EXPECT_TRUE(camera.Reopen(false));
    EXPECT_FALSE(camera.m_isPaused);
    EXPECT_EQ(camera.m_status, 0);
    EXPECT_TRUE(camera.m_runCapture);
    EXPECT_EQ(Library::Get().Calls("OpenCamera"), (std::vector<Call>{{"OpenCamera", {}, 0}}));
    EXPECT_EQ(Library::Get().Control(0, Duvix_EXPOSURE), 2000);  // the current members
    EXPECT_TRUE(Library::Get().IsStreaming(0));
    EXPECT_TRUE(Eventually([] { return Library::Get().Reads(0) > 3; }));  // the same loop reads on
    camera.Stop();
}

TEST_F(CameraOpen, ReopenWithoutACameraOrWithAFailingOpenFails) {
    fake_camera::ScopedCameras cameras({{"Grelva Omk136MC-A", false, Duvix_ERR_OPEN_FAILED}});
    CMainCamera camera;
    // With no index selected yet the reopen fails before any open.
    EXPECT_FALSE(camera.Reopen(false));
    camera.m_cameraIndex = 0;
    EXPECT_FALSE(camera.Reopen(true));
    // A failing open still counts as a retry, and no region is set after it.
    EXPECT_EQ(camera.m_reopenCount, 1);
    EXPECT_TRUE(Library::Get().Calls("SetROIFormat").empty());
}

TEST_F(CameraOpen, APausedCameraReadsNothingAndKeepsItsHistory) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    RecordingSteps steps;
    CMainCamera camera;
    camera.m_steps = &steps;
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    // Waiting for some processed frames fills the history before the pause.
    ASSERT_TRUE(Eventually([&] { return steps.processed > 2; }));
    ASSERT_TRUE(camera.PauseCapture());
    const int reads = Library::Get().Reads(0);
    // The memset writes 0x33 over the current frame only; the test then expects the history to
    // keep 0x80, showing no shift ran while paused.
    std::memset(camera.m_frame.get(), 0x33, 320 * 320);  // would reach the history on a shift
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Library::Get().Reads(0), reads);
    EXPECT_EQ(camera.m_prevFrames[3][0], 0x80);
    // Paused is not stopped: the capture flag stays set until Stop.
    EXPECT_TRUE(camera.m_isCapturing);
    camera.Stop();
    EXPECT_FALSE(camera.m_isCapturing);
}

TEST_F(CameraOpen, StopWithoutALoopClosesACameraThatAReopenLeftStreaming) {
    fake_camera::ScopedCameras cameras({MainCamera()});
    CMainCamera camera;
    // Without Open, the defaults, work directory and index are set by hand for the reopen to use.
    camera.m_whiteNum.SetDefaults(SENSOR_TOP_MAIN);
    std::snprintf(camera.m_workDir, sizeof camera.m_workDir, "%s", WorkDir().c_str());
    camera.m_cameraIndex = 0;
    ASSERT_TRUE(camera.Reopen(false));  // no loop was ever started
    EXPECT_TRUE(camera.m_isCapturing);
    // No loop exists to join, yet Stop still clears the flag and closes the camera that the reopen
    // started streaming.
    camera.Stop();
    EXPECT_FALSE(camera.m_isCapturing);
    EXPECT_FALSE(Library::Get().IsOpen(0));
}

}  // namespace
