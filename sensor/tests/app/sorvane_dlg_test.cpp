// The main window on the fake toolkit over the stand-in camera library: its start-up with and
// without cameras, the golf client's requests, the light check on hand-fired timers, the
// capture threads' callbacks and every way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/sorvane_dlg.h"
#include "app/sorvane_dlg_texts.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "golf_client_peer.h"
#include "held_reads.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "platform/testing/manual_clock.h"
#include "platform/ui/fake_toolkit.h"
#include "quiet_host.h"

namespace {

using namespace camera_test;
using namespace dlg102;
using namespace std::chrono_literals;
using fake_camera::Library;
namespace ui = platform::ui;

class SorvaneDlgTest : public CameraFixture {
  protected:
    // Shows the window modeless, as its modal run would, with `cameras` on the bus.
    ui::FakeWindow& Open(std::vector<fake_camera::Camera> cameras) {
        Library::Get().Reset(std::move(cameras));
        EXPECT_TRUE(m_dialog.Create());
        ui::FakeWindow* window = m_toolkit.Find(m_dialog);
        EXPECT_NE(window, nullptr);
        return *window;
    }
    ui::FakeWindow& OpenWithBothCameras() {
        return Open({fake_camera::MainCamera(), fake_camera::SideCamera()});
    }
    void ClientMessage(ui::FakeWindow& window, SensorClientCode code, std::int64_t lParam) {
        ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_CLIENT_MESSAGE, code, lParam));
        window.RunPosted();
    }
    bool SettingsWritten() const {
        return std::filesystem::exists(Path("setting_top.ini")) &&
               std::filesystem::exists(Path("setting_top_side.ini"));
    }

    // A camera fault must not start anything real.
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    QuietHost m_host;
    ui::FakeToolkit m_toolkit;
    CSorvaneDlg m_dialog{m_toolkit, m_host};
};

TEST_F(SorvaneDlgTest, AStartWithoutCamerasShowsBothMissingAndRetriesUntilClosed) {
    ui::FakeWindow& window = Open({});
    EXPECT_EQ(window.Caption(), "Sorvane");
    EXPECT_EQ(window.Text(kVersion), "2.0.0.70");
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "Check camera(1) line/usb(-1)");
    EXPECT_EQ(window.Text(kPanel2.sensorInfo), "Check camera(2) line/usb(-1)");
    EXPECT_EQ(window.TimerPeriod(SENSOR_CAMERA_REOPEN_TIMER), 3000);
    EXPECT_EQ(window.TimerPeriod(SENSOR_REFRESH_TIMER), 250);
    EXPECT_TRUE(window.Minimised());
    EXPECT_EQ(window.Selection(kClub), CLUB_DRIVER);
    EXPECT_TRUE(window.Checked(kPanel1.gameMode));
    EXPECT_TRUE(window.Checked(kPanel2.gameMode));
    EXPECT_FALSE(window.Visible(kPanel1.simulate));
    EXPECT_FALSE(window.Visible(kPanel2.simulateValue));
    // Game mode shows none of a panel's set-up buttons.
    for (const int id : {kPanel1.left, kPanel1.reset, kPanel1.lightCheck, kPanel2.apply})
        EXPECT_FALSE(window.Visible(id)) << id;
    EXPECT_EQ(window.Text(kHAngleAdjForPlus), "0.0");

    // Still fewer than two cameras: the retry leaves everything as it is.
    EXPECT_TRUE(window.FireTimer(SENSOR_CAMERA_REOPEN_TIMER));
    EXPECT_TRUE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));

    EXPECT_TRUE(window.ClickCloseBox());
    EXPECT_TRUE(m_dialog.Ended());
    EXPECT_FALSE(window.Open());
    EXPECT_TRUE(SettingsWritten());
}

TEST_F(SorvaneDlgTest, TheRetryOpensBothOnceTheyAreThereAndStops) {
    ui::FakeWindow& window = Open({});
    Library::Get().Reset({fake_camera::MainCamera(), fake_camera::SideCamera()});
    EXPECT_TRUE(window.FireTimer(SENSOR_CAMERA_REOPEN_TIMER));
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "");
    EXPECT_EQ(window.Text(kPanel2.sensorInfo), "");
    EXPECT_FALSE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));
    EXPECT_TRUE(m_dialog.m_sideCamera.m_isCapturing);
    EXPECT_TRUE(window.ClickCloseBox());
    EXPECT_FALSE(m_dialog.m_mainCamera.m_isCapturing);
    EXPECT_FALSE(m_dialog.m_sideCamera.m_isCapturing);
}

TEST_F(SorvaneDlgTest, AGolfClientBlockThatCannotBeMadeIsShownUntilARetryMakesIt) {
    if (!ScopedClientMemory::PlantForeignBlock())
        GTEST_SKIP() << "no block of another user can be planted here (not run as root)";
    const std::string shown =
        "no golf-client block " + ClientSharedMemoryPath().string() + ": Permission denied";
    ui::FakeWindow& window = OpenWithBothCameras();
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), shown);
    std::error_code error;
    ASSERT_TRUE(platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error));
    // The main camera's check after a fault reopens it, and the block with it.
    m_dialog.SetTimer(kPanel1.cameraCheckTimer, 100);
    EXPECT_TRUE(window.FireTimer(kPanel1.cameraCheckTimer));
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "");
    EXPECT_TRUE(HasClientSharedMemory());
    EXPECT_TRUE(window.ClickCloseBox());
}

TEST_F(SorvaneDlgTest, TheClubRequestSetsTypeNumberAndThePutterChoice) {
    ui::FakeWindow& window = Open({});
    struct Case {
        std::int64_t number;
        int clubType;  // both cameras' and the list's
        bool putterFile;
    };
    // 13 and -1 name no club: the type stays the one before, the Iron that "check light"
    // chose for both cameras.
    const Case cases[] = {{0, CLUB_DRIVER, false}, {5, CLUB_IRON, false},  {11, CLUB_IRON, false},
                          {12, CLUB_PUTTER, true}, {13, CLUB_IRON, false}, {-1, CLUB_IRON, false}};
    // Unlocked as after the password and restored: a minimised window takes no clicks.
    m_dialog.m_lockHandled = true;
    ASSERT_TRUE(window.UserRestore());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // The request puts both panels back in game mode.
        ASSERT_TRUE(window.Click(kPanel1.checkLightMode));
        ASSERT_TRUE(window.Checked(kPanel1.checkLightMode));
        ASSERT_EQ(m_dialog.m_mainCamera.m_checkLightMode, 1);
        ClientMessage(window, SENSOR_SET_CLUB, c.number);
        EXPECT_EQ(m_dialog.m_mainCamera.m_clubType, c.clubType);
        EXPECT_EQ(m_dialog.m_sideCamera.m_clubType, c.clubType);
        EXPECT_EQ(window.Selection(kClub), c.clubType);
        EXPECT_EQ(std::filesystem::exists(Path("putter.txt")), c.putterFile);
        EXPECT_EQ(m_dialog.m_mainCamera.m_clubNumber, c.number);
        EXPECT_EQ(m_dialog.m_sideCamera.m_clubNumber, c.number);
        EXPECT_TRUE(window.Checked(kPanel1.gameMode));
        EXPECT_FALSE(window.Checked(kPanel1.checkLightMode));
        EXPECT_EQ(m_dialog.m_mainCamera.m_checkLightMode, 0);
    }
    ClientMessage(window, SENSOR_SET_CLUB, 12);
    ASSERT_TRUE(std::filesystem::exists(Path("putter.txt")));
    EXPECT_TRUE(window.ClickCloseBox());
    EXPECT_FALSE(std::filesystem::exists(Path("putter.txt")));
    EXPECT_TRUE(SettingsWritten());
}

TEST_F(SorvaneDlgTest, AFloodOfClubRequestsAppliesTheLastAndLeavesTheNextQueryWaitingNoLonger) {
    std::error_code error;
    auto peer = sim::client::GolfClientPeer::Start({}, error);
    ASSERT_TRUE(peer) << error.message();
    ui::FakeWindow& window = Open({});
    platform::testing::ManualClock clock;
    platform::clock::ScopedTimeSource fake(clock);
    // All queued before the window runs any: 99 requests of other clubs, the putter last.
    for (int k = 0; k < 99; ++k)
        ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_CLIENT_MESSAGE, SENSOR_SET_CLUB, k % 12));
    ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_CLIENT_MESSAGE, SENSOR_SET_CLUB, 12));
    ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_CLIENT_MESSAGE, SENSOR_CAMERA_QUERY, 0));
    window.RunPosted();
    // The query waited behind one club choice only: its two waits of 100 ms, not 200 of them.
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::chrono::milliseconds>(2, 100ms)));
    EXPECT_TRUE(peer->WaitForCode(SENSOR_CAMERA1_MISSING, 10s));
    EXPECT_EQ(m_dialog.m_mainCamera.m_clubNumber, 12);
    EXPECT_EQ(m_dialog.m_sideCamera.m_clubType, CLUB_PUTTER);
    EXPECT_EQ(window.Selection(kClub), CLUB_PUTTER);
    EXPECT_TRUE(std::filesystem::exists(Path("putter.txt")));
    // A single request afterwards is applied as before.
    ClientMessage(window, SENSOR_SET_CLUB, 0);
    EXPECT_EQ(m_dialog.m_mainCamera.m_clubType, CLUB_DRIVER);
    EXPECT_EQ(clock.Sleeps().size(), 4u);
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, APutterChoiceLeftFromTheLastRunIsShownAtTheStart) {
    WriteText("putter.txt", "");
    ui::FakeWindow& window = Open({});
    EXPECT_EQ(window.Selection(kClub), CLUB_PUTTER);
    EXPECT_EQ(m_dialog.m_sideCamera.m_clubType, CLUB_PUTTER);
    EXPECT_EQ(m_dialog.m_mainCamera.m_clubAreaDetection, 0);
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, TheCameraQueryAnswersEachCaptureState) {
    std::error_code error;
    auto peer = sim::client::GolfClientPeer::Start({}, error);
    ASSERT_TRUE(peer) << error.message();
    ui::FakeWindow& window = Open({});
    struct Case {
        bool main, side;
        std::vector<std::uint64_t> codes;
    };
    const Case cases[] = {
        {false, false, {SENSOR_CAMERA1_MISSING, SENSOR_CAMERA2_MISSING}},
        {true, false, {SENSOR_CAMERA2_MISSING}},
        {false, true, {SENSOR_CAMERA1_MISSING}},
        {true, true, {SENSOR_CAMERAS_OK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.main << c.side);
        // A camera streams when its loop runs and holds the camera.
        m_dialog.m_mainCamera.m_isCapturing = c.main;
        m_dialog.m_sideCamera.m_isCapturing = c.side;
        m_dialog.m_mainCamera.m_runCapture = c.main;
        m_dialog.m_sideCamera.m_runCapture = c.side;
        const std::size_t before = peer->MessageCount();
        ClientMessage(window, SENSOR_CAMERA_QUERY, 0);
        ASSERT_TRUE(peer->WaitForMessages(before + c.codes.size() - 1, std::chrono::seconds(10)));
        // A marker behind the answers shows that no more of them came.
        ClientMessage(window, static_cast<SensorClientCode>(0), 0);
        std::vector<std::uint64_t> codes;
        const auto messages = peer->Messages();
        for (std::size_t k = before; k < messages.size(); ++k) codes.push_back(messages[k].code);
        EXPECT_EQ(codes, c.codes);
    }
    m_dialog.m_mainCamera.m_isCapturing = false;
    m_dialog.m_sideCamera.m_isCapturing = false;
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, ALoopThatNeverEndsHoldsTheRetryBrieflyOnceAndTheCloseOnlyForItsBound) {
    std::error_code error;
    auto peer = sim::client::GolfClientPeer::Start({}, error);
    ASSERT_TRUE(peer) << error.message();
    // The main camera sends nothing: its loop stays in a read until the test lets it go. The
    // side camera does not open, so that the retry runs.
    fake_camera::Camera side = fake_camera::SideCamera();
    side.openResult = Duvix_ERR_OPEN_FAILED;
    Library::Get().Reset({fake_camera::MainCamera(), side});
    fake_camera::HeldReads reads({0});
    ASSERT_TRUE(m_dialog.Create());
    ui::FakeWindow& window = *m_toolkit.Find(m_dialog);
    CMainCamera& main = m_dialog.m_mainCamera;
    // Short enough for a test, longer than a retry's wait.
    main.m_loopStopBoundMs = 1500;
    ASSERT_TRUE(reads.WaitUntilHeld(1));
    ASSERT_TRUE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));
    m_log.Clear();

    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(testing::Message() << "retry " << tick);
        EXPECT_TRUE(window.FireTimer(SENSOR_CAMERA_REOPEN_TIMER));
        EXPECT_TRUE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));
        // Stopped, and held by its loop: the main camera is missing, and so is the side.
        const std::size_t before = peer->MessageCount();
        ClientMessage(window, SENSOR_CAMERA_QUERY, 0);
        ASSERT_TRUE(peer->WaitForMessages(before + 1, 10s));
        ClientMessage(window, static_cast<SensorClientCode>(0), 0);
        std::vector<std::uint64_t> codes;
        const auto messages = peer->Messages();
        for (std::size_t k = before; k < messages.size(); ++k) codes.push_back(messages[k].code);
        EXPECT_EQ(codes,
                  (std::vector<std::uint64_t>{SENSOR_CAMERA1_MISSING, SENSOR_CAMERA2_MISSING}));
    }
    // Only the first retry waited for the loop, and no longer than the brief bound; each open
    // was refused without a wait.
    EXPECT_EQ(WaitsRunOut(m_log.Text()), std::vector<int>{1000}) << m_log.Text();
    EXPECT_EQ(Occurrences(m_log.Text(), "the capture loop of the last open still runs"), 3u);

    // The close waits what is left of the loop's bound, and goes on without it.
    m_log.Clear();
    EXPECT_TRUE(window.ClickCloseBox());
    EXPECT_TRUE(m_dialog.Ended());
    EXPECT_EQ(WaitsRunOut(m_log.Text()), std::vector<int>{500}) << m_log.Text();
    EXPECT_TRUE(SettingsWritten());
    // Let go, the loop ends before its camera object goes.
    reads.Release();
    EXPECT_TRUE(Eventually([&] { return main.m_captureThread.Ended(); }));
}

TEST_F(SorvaneDlgTest, TheLightCheckStepsTheGainUntilTheLightsAreLitOrTheLimit) {
    ui::FakeWindow& window = OpenWithBothCameras();
    const int sideGain = m_dialog.m_sideCamera.m_gain;
    // Never lit: from 210 in steps of 4, one timer step after another, to the limit.
    m_dialog.StartLightCheck(1);
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "Changing the price of gain");
    EXPECT_EQ(window.TimerPeriod(SENSOR_LIGHT_CHECK1_TIMER), 1200);
    const int armedAtStart = window.TimerArmings(SENSOR_LIGHT_CHECK1_TIMER);
    while (window.FireTimer(SENSOR_LIGHT_CHECK1_TIMER)) {
    }
    EXPECT_EQ(window.TimerArmings(SENSOR_LIGHT_CHECK1_TIMER) - armedAtStart, 37);
    EXPECT_EQ(m_dialog.m_mainCamera.m_gain, 358);
    EXPECT_EQ(window.Text(kPanel1.brightness), "358");
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "Can not change the price of gain");
    EXPECT_EQ(m_dialog.m_sideCamera.m_gain, sideGain) << "the other camera is not touched";

    // Lit at the second step: 214, then 8 more, and saved.
    m_dialog.StartLightCheck(2);
    ASSERT_TRUE(window.FireTimer(SENSOR_LIGHT_CHECK2_TIMER));
    {
        std::lock_guard lock(m_dialog.m_sideCamera.m_areaLock);  // the capture thread's measure
        for (CCheckLight& light : m_dialog.m_sideCamera.m_checkPoints.lowerLights)
            light.m_isLit = 1;
    }
    ASSERT_TRUE(window.FireTimer(SENSOR_LIGHT_CHECK2_TIMER));
    EXPECT_FALSE(window.TimerArmed(SENSOR_LIGHT_CHECK2_TIMER));
    EXPECT_EQ(m_dialog.m_sideCamera.m_gain, 222);
    EXPECT_EQ(window.Text(kPanel2.brightness), "222");
    EXPECT_EQ(window.Text(kPanel2.sensorInfo), "Changed the price of gain");
    EXPECT_NE(ReadText("setting_top_side.ini").find("gain=222"), std::string::npos);
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, CallbacksFromACaptureThreadPostInOrderWithoutWaiting) {
    ui::FakeWindow& window = Open({});
    SensorShotRecord first{};
    first.m_speed = 60.5f;
    first.m_HAngle = 1.25f;
    first.m_VAngle = 12.0f;
    first.m_sideSpin = -300;
    first.m_backSpin = 2500;
    SensorShotRecord second = first;
    second.m_speed = 70.125f;
    second.m_backSpin = 3100;
    SensorShotRecord clubReport{};
    clubReport.m_HAngle = SHOT_NO_VALUE;
    clubReport.m_VAngle = CLUB_BUNKER;
    SensorShotRecord badClub = clubReport;
    badClub.m_VAngle = 7;
    SensorShotRecord fault{};
    fault.m_speed = SHOT_NO_VALUE;

    // The test's thread is the UI thread: it runs nothing while the capture thread calls.
    std::thread capture([&] {
        OnMainCameraResult(&m_dialog, &first);
        OnMainCameraResult(&m_dialog, &clubReport);
        OnMainCameraResult(&m_dialog, &badClub);
        OnMainCameraResult(&m_dialog, &second);
        OnMainCameraResult(&m_dialog, &fault);
        OnSideCameraResult(&m_dialog, &first);
        OnSideCameraResult(&m_dialog, &fault);
    });
    capture.join();
    EXPECT_EQ(window.Text(kSpeed), "");
    window.RunPosted();
    EXPECT_EQ(window.Text(kSpeed), "70.12");
    EXPECT_EQ(window.Text(kHAngle), "1.25");
    EXPECT_EQ(window.Text(kVAngle), "12.00");
    EXPECT_EQ(window.Text(kSideSpin), "-300.00");
    EXPECT_EQ(window.Text(kBackSpin), "3100.00");
    EXPECT_EQ(window.Selection(kClub), CLUB_BUNKER) << "a club outside the list is ignored";
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "Check camera(1) line/usb(-2)");
    EXPECT_EQ(window.Text(kPanel2.sensorInfo), "Check camera(2) line/usb(-2)");
    EXPECT_EQ(window.TimerPeriod(SENSOR_CAMERA1_CHECK_TIMER), 1000);
    EXPECT_EQ(window.TimerPeriod(SENSOR_CAMERA2_CHECK_TIMER), 1000);
    EXPECT_TRUE(m_log.Contains("속도-(사이드 카메라) : 60.500000\n"));

    // The camera check after the fault: no camera to reopen.
    ASSERT_TRUE(window.FireTimer(SENSOR_CAMERA1_CHECK_TIMER));
    EXPECT_FALSE(window.TimerArmed(SENSOR_CAMERA1_CHECK_TIMER));
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "Check camera(1) line/usb(-1)");
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, AutomaticGainShowsBothCamerasGainEveryFiveSeconds) {
    WriteText("setting_top.ini", "[SensorSetting]\nautoGain=1\n");
    ui::FakeWindow& window = OpenWithBothCameras();
    // Both run in automatic gain (the side camera takes the main camera's choice): no light
    // check, the automatic brightness shown.
    EXPECT_EQ(m_dialog.m_sideCamera.m_autoGain, 1);
    EXPECT_EQ(window.TimerPeriod(SENSOR_GAIN_DISPLAY_TIMER), 5000);
    for (const PanelControls* p : {&kPanel1, &kPanel2}) {
        EXPECT_FALSE(window.Enabled(p->lightCheck)) << p->lightCheck;
        EXPECT_TRUE(window.Visible(p->autoBrightnessLabel)) << p->autoBrightnessLabel;
        EXPECT_TRUE(window.Visible(p->autoBrightness)) << p->autoBrightness;
    }
    m_dialog.m_mainCamera.SetGain(123);
    m_dialog.m_sideCamera.SetGain(77);
    ASSERT_TRUE(window.FireTimer(SENSOR_GAIN_DISPLAY_TIMER));
    EXPECT_EQ(window.Text(kPanel1.autoBrightness), "123");
    EXPECT_EQ(window.Text(kPanel2.autoBrightness), "77");
    EXPECT_TRUE(window.TimerArmed(SENSOR_GAIN_DISPLAY_TIMER)) << "it keeps showing it";
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, ManualGainHidesTheAutomaticBrightnessAndRunsNoGainDisplay) {
    ui::FakeWindow& window = OpenWithBothCameras();
    EXPECT_FALSE(window.TimerArmed(SENSOR_GAIN_DISPLAY_TIMER));
    for (const PanelControls* p : {&kPanel1, &kPanel2}) {
        EXPECT_FALSE(window.Visible(p->autoBrightnessLabel)) << p->autoBrightnessLabel;
        EXPECT_FALSE(window.Visible(p->autoBrightness)) << p->autoBrightness;
    }
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, ACameraCheckThatReopensTheCameraClearsItsFault) {
    ui::FakeWindow& window = OpenWithBothCameras();
    SensorShotRecord fault{};
    fault.m_speed = SHOT_NO_VALUE;
    OnMainCameraResult(&m_dialog, &fault);
    window.RunPosted();
    ASSERT_EQ(window.Text(kPanel1.sensorInfo), "Check camera(1) line/usb(-2)");
    const std::size_t opens = Library::Get().Calls("OpenCamera").size();
    ASSERT_TRUE(window.FireTimer(SENSOR_CAMERA1_CHECK_TIMER));
    EXPECT_EQ(Library::Get().Calls("OpenCamera").size(), opens + 1);
    EXPECT_FALSE(window.TimerArmed(SENSOR_CAMERA1_CHECK_TIMER));
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "");
    EXPECT_EQ(m_dialog.m_mainCamera.m_reopenCount, 1) << "a counted retry";
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, TheRefreshShowsEachCamerasValues) {
    ui::FakeWindow& window = Open({});
    m_dialog.m_mainCamera.m_frameRates.framesPerSecond = 300;
    m_dialog.m_mainCamera.m_fpsForFrame2Frame = 299.5f;
    m_dialog.m_mainCamera.m_ballState = BALL_READY;
    m_dialog.m_mainCamera.m_status = 9;
    m_dialog.m_sideCamera.m_ballState = BALL_SWING_NOT_SHOT;
    window.ClearInvalidated();
    ASSERT_TRUE(window.FireTimer(SENSOR_REFRESH_TIMER));
    EXPECT_EQ(window.Text(kPanel1.fps), "300 (299.50)");
    EXPECT_EQ(window.Text(kPanel1.ballStatus), "BALL_READY");
    EXPECT_EQ(window.Text(kPanel1.status), "9");
    EXPECT_EQ(window.Text(kPanel2.ballStatus), "BALL_SWING_NOT_SHOT");
    EXPECT_EQ(window.Text(kPanel2.fps), "0 (0.00)");
    EXPECT_EQ(window.Invalidated().size(), 2u);
    // No club path yet keeps the field as it was; the reported shot's path then shows by name,
    // and a shot without one, or a putt, leaves it.
    EXPECT_EQ(window.Text(kClubPath), "");
    SensorShotRecord slice{};
    slice.m_speed = 50.0f;
    slice.m_HAngle = 1.0f;
    slice.m_clubType = CLUB_IRON;
    slice.m_clubPath = CLUB_PATH_SLICE;
    OnMainCameraResult(&m_dialog, &slice);
    window.RunPosted();
    EXPECT_EQ(window.Text(kClubPath), "Slice");
    for (const auto& [clubType, clubPath] :
         {std::pair{CLUB_IRON, CLUB_PATH_NONE}, std::pair{CLUB_PUTTER, CLUB_PATH_HOOK}}) {
        SCOPED_TRACE(clubType);
        SensorShotRecord other = slice;
        other.m_clubType = clubType;
        other.m_clubPath = clubPath;
        OnMainCameraResult(&m_dialog, &other);
        window.FireTimer(SENSOR_REFRESH_TIMER);
        window.RunPosted();
        EXPECT_EQ(window.Text(kClubPath), "Slice");
    }
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, TheLockMinimisesAndAnActivationStartsIt) {
    ui::FakeWindow& window = Open({});
    EXPECT_FALSE(m_dialog.m_lockHandled);
    // While the prompt asks, the window stays minimised and locked; left without the
    // password, it is ready to lock again at the next restore.
    const auto prompt = [&](ui::FakeWindow& passwordPrompt) {
        EXPECT_TRUE(window.Minimised());
        EXPECT_TRUE(m_dialog.m_lockHandled);
        passwordPrompt.PressEscape();
    };
    // The user restores the window: the activation starts the lock, which minimises it.
    ASSERT_TRUE(window.UserRestore());
    EXPECT_TRUE(m_dialog.m_lockHandled);
    m_toolkit.OnNextModal(prompt);
    window.RunPosted();
    EXPECT_TRUE(window.Minimised());
    EXPECT_FALSE(m_dialog.m_lockHandled);
    // Any sender's lock message does the same.
    ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_LOCK_WINDOW, 0, 0));
    m_toolkit.OnNextModal(prompt);
    window.RunPosted();
    EXPECT_TRUE(window.Minimised());
    EXPECT_EQ(m_toolkit.ScriptsLeft(), 0u);
    EXPECT_EQ(m_toolkit.UnscriptedModals(), 0u);
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, TheWholeWindowStandsAtTheOriginOnceTheWindowManagerHasFramedIt) {
    ui::FakeWindow& window = Open({});
    const int width = m_dialog.ClientRect().width;
    EXPECT_EQ(m_dialog.WindowRect(), (ui::Rect{0, 0, width, kWindowHeight})) << "no frame yet";
    const ui::Point panel2 = m_dialog.m_panel2Origin;
    // A window manager frames the window once it is mapped, where it likes.
    window.SetFrame({.left = 1, .top = 20, .right = 1, .bottom = 1});
    m_dialog.MoveWindow({5, 7});
    m_dialog.m_lockHandled = true;  // unlocked as after the password
    ASSERT_TRUE(window.UserRestore());
    EXPECT_EQ(m_dialog.WindowRect(), (ui::Rect{0, 0, width + 2, kWindowHeight}));
    EXPECT_EQ(m_dialog.ClientRect().height, kWindowHeight - 21);
    EXPECT_EQ(m_dialog.m_panel2Origin, panel2) << "the panels stay where the client area has them";
    window.ClickCloseBox();
}

// In the 768-pixel window framed by the desktop's window manager every control can be
// clicked whole, and no two controls a panel shows in one mode cover each other.
TEST_F(SorvaneDlgTest, EveryControlStandsInsideTheFramedClientArea) {
    ui::FakeWindow& window = OpenWithBothCameras();
    window.SetFrame({.left = 1, .top = 20, .right = 1, .bottom = 1});
    m_dialog.m_lockHandled = true;  // unlocked as after the password
    ASSERT_TRUE(window.UserRestore());
    const ui::Rect client = m_dialog.ClientRect();
    ASSERT_EQ(client.height, kFramedClientHeight);
    for (const ui::ControlSpec& spec : SorvaneDlgTemplate().controls) {
        if (spec.id == ui::kNoId) continue;
        const ui::Rect r = window.ControlRect(spec.id);
        SCOPED_TRACE(spec.id);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.Right(), client.width);
        EXPECT_LE(r.Bottom(), client.height);
    }
    const auto overlap = [](const ui::Rect& a, const ui::Rect& b) {
        return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
    };
    for (const PanelControls* p : {&kPanel1, &kPanel2}) {
        SCOPED_TRACE(p == &kPanel1 ? "panel 1" : "panel 2");
        for (const int mode : {p->checkLightMode, p->ballDirectionMode, p->clubAreaMode}) {
            ASSERT_TRUE(window.Click(mode));
            std::vector<int> shown;
            for (const ui::ControlSpec& spec : SorvaneDlgTemplate().controls)
                if (spec.id != ui::kNoId && window.Visible(spec.id)) shown.push_back(spec.id);
            for (std::size_t i = 0; i < shown.size(); ++i)
                for (std::size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(
                        overlap(window.ControlRect(shown[i]), window.ControlRect(shown[j])))
                        << "mode " << mode << ": " << shown[i] << " and " << shown[j];
        }
        // Panel 2's light-check group stands in its column, below its sensor info.
        if (p == &kPanel2) {
            ASSERT_TRUE(window.Click(p->checkLightMode));
            EXPECT_GT(window.ControlRect(p->viewPopup).y,
                      window.ControlRect(p->sensorInfo).Bottom());
        }
    }
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, AWindowPlacedInItsFrameStaysWhereTheOperatorDragsIt) {
    ui::FakeWindow& window = Open({});
    const int width = m_dialog.ClientRect().width;
    m_dialog.m_lockHandled = true;  // unlocked as after the password
    ASSERT_TRUE(window.UserRestore());
    // The window manager frames the window only after its first activation: the next
    // activation's report, a deactivation too, places it again with the frame.
    window.SetFrame({.left = 1, .top = 20, .right = 1, .bottom = 1});
    ASSERT_TRUE(window.UserDeactivate());
    ASSERT_EQ(m_dialog.WindowRect(), (ui::Rect{0, 0, width + 2, kWindowHeight}));
    // The operator drags it by its title bar, works in another program and comes back.
    m_dialog.MoveWindow({200, 30});
    ASSERT_TRUE(window.UserActivate());
    ASSERT_TRUE(window.UserDeactivate());
    ASSERT_TRUE(window.UserActivate());
    EXPECT_EQ(m_dialog.WindowRect(), (ui::Rect{200, 30, width + 2, kWindowHeight}));
    EXPECT_EQ(m_dialog.ClientRect().height, kWindowHeight - 21);
    window.ClickCloseBox();
}

TEST_F(SorvaneDlgTest, TheCloseRequestEndsTheGolfClientFileDialogFirst) {
    ui::FakeWindow& window = OpenWithBothCameras();
    m_dialog.m_lockHandled = true;  // unlocked as after the password
    ASSERT_TRUE(window.UserRestore());
    m_toolkit.AnswerNextOpenFile(Path("GolfClient"));  // what the operator would have chosen
    m_toolkit.WhileNextOpenFile([&] {
        EXPECT_NE(m_dialog.OpenChildDialog(ChildDialog::GolfClientFile), nullptr);
        ClientMessage(window, SENSOR_CLOSE, 0);
    });
    ASSERT_TRUE(window.Click(kProcess));
    EXPECT_EQ(m_toolkit.ClosedFileDialogs(), 1u);
    EXPECT_TRUE(m_dialog.Ended());
    EXPECT_TRUE(SettingsWritten());
    EXPECT_FALSE(m_dialog.m_mainCamera.m_isCapturing);
    EXPECT_EQ(m_dialog.OpenChildDialog(ChildDialog::GolfClientFile), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Path("process.txt")))
        << "a file chosen as the window closed is not taken";
}

TEST_F(SorvaneDlgTest, TheCloseRequestEndsThroughTheClosePath) {
    ui::FakeWindow& window = OpenWithBothCameras();
    ClientMessage(window, SENSOR_CLOSE, 0);
    EXPECT_TRUE(m_dialog.Ended());
    EXPECT_FALSE(m_dialog.m_mainCamera.m_isCapturing);
    EXPECT_FALSE(m_dialog.m_sideCamera.m_isCapturing);
    EXPECT_TRUE(SettingsWritten());
}

}  // namespace

namespace {

// A dialog the window runs over itself, which notes what its close found.
class ChildStandIn final : public ui::Dialog {
  public:
    ChildStandIn(ui::Toolkit& toolkit, CSorvaneDlg& parent)
        : Dialog(toolkit, ui::DialogTemplate{.caption = "child", .clientSize = {100, 100}},
                 &parent),
          m_parent(parent) {}
    bool m_closedWhileCamerasRan = false;

  protected:
    void OnCancel() override {
        m_closedWhileCamerasRan = m_parent.m_mainCamera.m_isCapturing != 0;
        EndDialog(ui::kIdCancel);
    }

  private:
    CSorvaneDlg& m_parent;
};

TEST_F(SorvaneDlgTest, EveryCloseEndsAnOpenChildFirstAndTheRetryLeavesTheCheckViewAlone) {
    ui::FakeWindow& window = OpenWithBothCameras();
    m_dialog.SetTimer(SENSOR_CAMERA_REOPEN_TIMER, 3000);  // as after a failed start
    ChildStandIn child(m_toolkit, m_dialog);
    m_toolkit.OnNextModal([&](ui::FakeWindow&) {
        EXPECT_EQ(m_dialog.OpenChildDialog(ChildDialog::CheckCamera), &child);
        // The check view holds one of the cameras: the retry stops none of them.
        const std::size_t closes = Library::Get().Calls("CloseCamera").size();
        EXPECT_TRUE(window.FireTimer(SENSOR_CAMERA_REOPEN_TIMER));
        EXPECT_EQ(Library::Get().Calls("CloseCamera").size(), closes);
        EXPECT_TRUE(m_dialog.m_mainCamera.m_isCapturing);
        EXPECT_TRUE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));
        // The client's close request, while the child is open.
        ASSERT_TRUE(m_dialog.PostAppMessage(SENSOR_CLIENT_MESSAGE, SENSOR_CLOSE, 0));
        window.RunPosted();
    });
    m_dialog.RunChildDialog(ChildDialog::CheckCamera, child);
    EXPECT_TRUE(child.Ended());
    EXPECT_TRUE(child.m_closedWhileCamerasRan) << "the child goes before the cameras stop";
    EXPECT_EQ(m_dialog.OpenChildDialog(ChildDialog::CheckCamera), nullptr);
    EXPECT_TRUE(m_dialog.Ended());
    EXPECT_FALSE(m_dialog.m_mainCamera.m_isCapturing);
    EXPECT_EQ(m_toolkit.UnscriptedModals(), 0u);
}

}  // namespace
