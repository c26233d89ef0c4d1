// The main window's operations on its two cameras: the start-up, the club choices and the
// stop, against the stand-in library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "held_reads.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/manual_clock.h"
#include "platform/timeout.h"
#include "result_recorder.h"
#include "shot_sensing/camera_pair.h"
#include "shot_sensing/shot_road_steps.h"

namespace {

using namespace camera_test;
using fake_camera::Library;

// What the club choice has done when each of its waits begins.
struct Moment {
    std::chrono::milliseconds wait;
    int mainType, sideType, mainNumber, mainDetection, sideDetection, mainBallState;
};

// Runs `action` on a clock whose sleeps return at once, noting with `look` what each wait
// finds as it begins.
template <class Look, class Action>
auto WaitsOf(Look look, Action action) {
    using Seen = decltype(look(std::chrono::milliseconds{}));
    std::mutex mutex;
    std::vector<Seen> seen;
    platform::testing::ManualClock clock{{.pause = platform::testing::ManualClock::Pause::Yield}};
    clock.OnSleep([&](std::chrono::milliseconds wait, std::size_t) {
        std::lock_guard lock(mutex);
        seen.push_back(look(wait));
    });
    {
        platform::clock::ScopedTimeSource time(clock);
        action();
    }
    std::lock_guard lock(mutex);
    return seen;
}

class CameraPairTest : public CameraFixture {
  protected:
    ~CameraPairTest() override { m_pair.Stop(); }

    PairStart Start() {
        return m_pair.Start(WorkDir().c_str(), m_results.Callback("main"),
                            m_results.Callback("side"));
    }
    bool PutterFileThere() const { return std::filesystem::exists(Path("putter.txt")); }
    // A club state that no club choice makes, so that every change shows.
    void Scramble(int mainType, int sideType) {
        m_main.m_clubType = mainType;
        m_side.m_clubType = sideType;
        for (CMainCamera* camera : Both()) {
            camera->m_clubNumber = 99;
            camera->m_clubAreaDetection = 5;
            for (auto& count : camera->m_clubAreaCount) count = 7;
            for (auto& flag : camera->m_clubAreaFlags) flag = 1;
            camera->m_ballState = BALL_READY;
            camera->m_readyCount = 50;
            camera->m_emptyCount = 60;
        }
    }
    Moment Look(std::chrono::milliseconds wait) const {
        return {wait,
                m_main.m_clubType,
                m_side.m_clubType,
                m_main.m_clubNumber,
                m_main.m_clubAreaDetection,
                m_side.m_clubAreaDetection,
                m_main.m_ballState};
    }
    // Runs a club choice on a clock whose sleeps return at once, noting the cameras as they are
    // when each of its waits begins.
    template <class Choice>
    std::vector<Moment> MomentsOf(Choice choice) {
        return WaitsOf([this](std::chrono::milliseconds wait) { return Look(wait); }, choice);
    }
    // The end of every club choice: detection by the main camera's type, counters, flags and
    // tracking from an empty tee, after two waits of 100 ms with the detection between them.
    void ExpectClubChoiceApplied(const std::vector<Moment>& moments, int detection) {
        for (CMainCamera* camera : Both()) {
            SCOPED_TRACE(camera == &m_main ? "main camera" : "side camera");
            EXPECT_EQ(camera->m_clubAreaDetection, detection);
            for (const auto& count : camera->m_clubAreaCount) EXPECT_EQ(count, 0);
            for (const auto& flag : camera->m_clubAreaFlags) EXPECT_EQ(flag, 0);
            EXPECT_EQ(camera->m_ballState, BALL_EMPTY);
            EXPECT_EQ(camera->m_readyCount, 0);
            EXPECT_EQ(camera->m_emptyCount, 0);
        }
        ASSERT_EQ(moments.size(), 2u);
        for (const Moment& moment : moments) {
            SCOPED_TRACE(&moment == &moments.front() ? "first wait" : "second wait");
            EXPECT_EQ(moment.wait, std::chrono::milliseconds(100));
            EXPECT_EQ(moment.mainType, m_main.m_clubType);  // the type was set before the waits
            EXPECT_EQ(moment.sideType, m_side.m_clubType);
            EXPECT_EQ(moment.mainNumber, m_main.m_clubNumber);
            EXPECT_EQ(moment.mainBallState, BALL_READY);  // the tracking restarts last
        }
        EXPECT_EQ(moments[0].mainDetection, 5);
        EXPECT_EQ(moments[1].mainDetection, detection);
        EXPECT_EQ(moments[1].sideDetection, detection);
    }
    std::vector<CMainCamera*> Both() { return {&m_main, &m_side}; }
    // The controls set in the cameras since call `from`, each as its type, value and auto flag.
    static std::vector<std::vector<int>> ControlsSetSince(std::size_t from) {
        std::vector<std::vector<int>> set;
        const std::vector<fake_camera::Call> calls = Library::Get().Calls();
        for (std::size_t k = from; k < calls.size(); ++k)
            if (calls[k].function == "SetControlValue") set.push_back(calls[k].values);
        return set;
    }
    // The same for gains set by hand, one after another.
    static std::vector<std::vector<int>> GainsSet(const std::vector<int>& gains) {
        std::vector<std::vector<int>> set;
        for (const int gain : gains) set.push_back({Duvix_GAIN, gain, Duvix_FALSE});
        return set;
    }

    fake_camera::ScopedCameras m_cameras{{fake_camera::MainCamera(), fake_camera::SideCamera()}};
    ScopedRelauncherProgram m_relauncher{Path("no-relauncher-here")};
    ResultRecorder m_results;  // outlives the cameras that call it
    CMainCamera m_main;
    CSideCamera m_side;
    CameraPair m_pair{m_main, m_side};
};

TEST_F(CameraPairTest, StartOpensBothPairsThemAndGivesTheSideTheMainCamerasChoices) {
    WriteText("setting_top.ini",
              "[SensorSetting]\nisRightHand=0\nautoGain=1\ndriverReady=1\n"
              "[SideSpinAdj]\nsecondImgIndexForSideSpin=5\n");
    WriteText("setting_top_side.ini",
              "[SensorSetting]\nisRightHand=1\nautoGain=0\ndriverReady=0\n"
              "[SideSpinAdj]\nsecondImgIndexForSideSpin=2\n");

    const PairStart started = Start();
    EXPECT_TRUE(started.mainOpened);
    EXPECT_TRUE(started.sideOpened);
    EXPECT_FALSE(started.putterRestored);
    EXPECT_EQ(m_main.m_partnerCamera, &m_side);
    EXPECT_EQ(m_side.m_partnerCamera, &m_main);
    EXPECT_EQ(m_main.m_steps, &ShotRoadSteps());
    EXPECT_EQ(m_side.m_steps, &ShotRoadSteps());
    EXPECT_EQ(m_side.m_isRightHand, 0);
    EXPECT_EQ(m_side.m_autoGain, 1);
    EXPECT_EQ(m_side.m_driverReady, 1);
    EXPECT_EQ(m_side.m_secondImgIndexForSideSpin, 5);
    // Saved, so that the side camera's own file carries them.
    const auto side = platform::profile::Snapshot::Load(Path("setting_top_side.ini"));
    EXPECT_EQ(side.ReadInt("SensorSetting", "isRightHand", -9), 0);
    EXPECT_EQ(side.ReadInt("SensorSetting", "autoGain", -9), 1);
    EXPECT_EQ(side.ReadInt("SensorSetting", "driverReady", -9), 1);
    EXPECT_EQ(side.ReadInt("SideSpinAdj", "secondImgIndexForSideSpin", -9), 5);

    // The main camera's first slot and the side camera's second, nothing else.
    SensorShotRecord record{};
    EXPECT_TRUE(m_main.m_resultCallback.Call(record));
    EXPECT_FALSE(m_main.m_resultCallback2.Call(record));
    EXPECT_FALSE(m_side.m_resultCallback.Call(record));
    EXPECT_TRUE(m_side.m_resultCallback2.Call(record));
    const auto results = m_results.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].slot, "main");
    EXPECT_EQ(results[1].slot, "side");
}

TEST_F(CameraPairTest, WithoutCamerasBothOpensFailAndThePairIsMadeAllTheSame) {
    Library::Get().Reset({});
    const PairStart started = Start();
    EXPECT_FALSE(started.mainOpened);
    EXPECT_FALSE(started.sideOpened);
    EXPECT_EQ(m_main.m_partnerCamera, &m_side);
    EXPECT_EQ(m_side.m_partnerCamera, &m_main);
    EXPECT_NE(m_main.m_resultCallback.Get().onResult, nullptr);
    EXPECT_NE(m_side.m_resultCallback2.Get().onResult, nullptr);
    EXPECT_TRUE(std::filesystem::exists(Path("setting_top_side.ini")));
}

TEST_F(CameraPairTest, AKeptPutterChoicePutsBothCamerasBackOnThePutter) {
    Library::Get().Reset({});  // no capture loop changes the counters meanwhile
    WriteText("putter.txt", "");
    Scramble(CLUB_IRON, CLUB_IRON);
    const PairStart started = Start();
    EXPECT_TRUE(started.putterRestored);
    for (CMainCamera* camera : Both()) {
        SCOPED_TRACE(camera == &m_main ? "main camera" : "side camera");
        EXPECT_EQ(camera->m_clubType, CLUB_PUTTER);
        EXPECT_EQ(camera->m_clubAreaDetection, 0);
        for (const auto& count : camera->m_clubAreaCount) EXPECT_EQ(count, 0);
        for (const auto& flag : camera->m_clubAreaFlags) EXPECT_EQ(flag, 0);
        EXPECT_EQ(camera->m_clubNumber, 99);  // the club number stays
    }
}

TEST_F(CameraPairTest, TheClientsClubNumberChoosesTheClubTypeOfBothCameras) {
    Library::Get().Reset({});
    Start();
    struct Case {
        std::int64_t number;
        std::optional<int> type;  // none: the types stay
        int wantNumber;
        int mainBefore = CLUB_ROUGH;
        int sideBefore = CLUB_ROUGH;
    };
    const Case cases[] = {
        {0, CLUB_DRIVER, 0},
        {1, CLUB_IRON, 1},
        {7, CLUB_IRON, 7},
        {11, CLUB_IRON, 11},
        {12, CLUB_PUTTER, 12},
        {13, std::nullopt, 13},
        {-1, std::nullopt, -1},
        // Taken as unsigned: beyond the club numbers, though its low 32 bits are 0.
        {std::int64_t{1} << 32, std::nullopt, 0},
        // The detection follows the main camera's type.
        {13, std::nullopt, 13, CLUB_PUTTER, CLUB_IRON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " on " << c.mainBefore);
        WriteText("putter.txt", "");
        Scramble(c.mainBefore, c.sideBefore);
        const std::vector<Moment> moments = MomentsOf([&] { m_pair.SelectClub(c.number); });
        EXPECT_EQ(m_main.m_clubType, c.type.value_or(c.mainBefore));
        EXPECT_EQ(m_side.m_clubType, c.type.value_or(c.sideBefore));
        for (CMainCamera* camera : Both()) EXPECT_EQ(camera->m_clubNumber, c.wantNumber);
        EXPECT_EQ(PutterFileThere(), c.type == CLUB_PUTTER);
        ExpectClubChoiceApplied(moments, m_main.m_clubType == CLUB_PUTTER ? 0 : 1);
    }
}

TEST_F(CameraPairTest, TheClubListChoosesATypeAndLeavesTheClubNumberAndThePutterFile) {
    Library::Get().Reset({});
    Start();
    WriteText("putter.txt", "");
    // CLUB_DRIVER .. CLUB_BUNKER, then no selection and a value beyond the list.
    for (const int type : {0, 1, 2, 3, 4, -1, 5}) {
        SCOPED_TRACE(type);
        Scramble(CLUB_IRON, CLUB_IRON);
        const std::vector<Moment> moments = MomentsOf([&] { m_pair.SelectClubType(type); });
        const int want = type >= CLUB_DRIVER && type <= CLUB_BUNKER ? type : CLUB_IRON;
        EXPECT_EQ(m_main.m_clubType, want);
        EXPECT_EQ(m_side.m_clubType, want);
        EXPECT_EQ(m_main.m_clubNumber, 99);
        EXPECT_TRUE(PutterFileThere());
        ExpectClubChoiceApplied(moments, want == CLUB_PUTTER ? 0 : 1);
    }
}

TEST_F(CameraPairTest, StopEndsTheMainCameraFirstSavesBothAndForgetsThePutterChoice) {
    const PairStart started = Start();
    ASSERT_TRUE(started.mainOpened && started.sideOpened);
    m_pair.SelectClub(12);
    ASSERT_TRUE(PutterFileThere());
    m_main.m_gain = 123;
    m_side.m_gain = 234;

    m_pair.Stop();
    EXPECT_FALSE(m_main.m_isCapturing);
    EXPECT_FALSE(m_side.m_isCapturing);
    std::vector<int> closed;
    for (const auto& call : Library::Get().Calls("CloseCamera")) closed.push_back(call.index);
    EXPECT_EQ(closed, (std::vector<int>{m_main.m_cameraIndex, m_side.m_cameraIndex}));
    EXPECT_EQ(platform::profile::ReadInt(Path("setting_top.ini"), "setting", "gain", 0), 123);
    EXPECT_EQ(platform::profile::ReadInt(Path("setting_top_side.ini"), "setting", "gain", 0), 234);
    EXPECT_FALSE(PutterFileThere());
}

TEST_F(CameraPairTest, TheRetryOfAFailedStartWaitsForTwoCamerasThenOpensBothAgain) {
    // One camera on the bus: the running one is left alone.
    Library::Get().Reset({fake_camera::MainCamera()});
    const PairStart first = Start();
    ASSERT_TRUE(first.mainOpened);
    ASSERT_FALSE(first.sideOpened);
    const auto opensAndCloses = [](std::size_t from) {
        const std::vector<fake_camera::Call> calls = Library::Get().Calls();
        std::vector<std::pair<std::string, int>> order;
        for (std::size_t k = from; k < calls.size(); ++k)
            if (calls[k].function == "OpenCamera" || calls[k].function == "CloseCamera")
                order.emplace_back(calls[k].function, calls[k].index);
        return order;
    };
    std::size_t callsBefore = Library::Get().Calls().size();
    EXPECT_FALSE(m_pair.Reopen(WorkDir().c_str()));
    EXPECT_TRUE(m_main.m_isCapturing);
    EXPECT_TRUE(opensAndCloses(callsBefore).empty());
    m_pair.Stop();

    // Two cameras: both stopped (each saving its settings), then opened, main first. Both
    // loops wind down at once, so either may close its camera first.
    Library::Get().Reset({fake_camera::MainCamera(), fake_camera::SideCamera()});
    ASSERT_TRUE(Start().sideOpened);
    m_main.m_gain = 222;
    callsBefore = Library::Get().Calls().size();
    const std::optional<PairStart> again = m_pair.Reopen(WorkDir().c_str());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->mainOpened);
    EXPECT_TRUE(again->sideOpened);
    EXPECT_FALSE(again->putterRestored);
    EXPECT_TRUE(m_main.m_isCapturing);
    EXPECT_TRUE(m_side.m_isCapturing);
    const int main = m_main.m_cameraIndex, side = m_side.m_cameraIndex;
    std::vector<std::pair<std::string, int>> order = opensAndCloses(callsBefore);
    ASSERT_EQ(order.size(), 4u);
    std::sort(order.begin(), order.begin() + 2);
    EXPECT_EQ(order,
              (std::vector<std::pair<std::string, int>>{{"CloseCamera", std::min(main, side)},
                                                        {"CloseCamera", std::max(main, side)},
                                                        {"OpenCamera", main},
                                                        {"OpenCamera", side}}));
    EXPECT_EQ(m_main.m_gain, 222) << "saved by the stop, read back by the open";
    // The start-up's wiring stays.
    EXPECT_EQ(m_main.m_partnerCamera, &m_side);
    EXPECT_EQ(m_side.m_partnerCamera, &m_main);
    SensorShotRecord record{};
    EXPECT_TRUE(m_main.m_resultCallback.Call(record));
    EXPECT_TRUE(m_side.m_resultCallback2.Call(record));
}

TEST_F(CameraPairTest, AReopenWhoseStopGaveUpOnTheMainLoopLeavesTheMainCameraFailedAtOnce) {
    ASSERT_TRUE(Start().sideOpened);
    const int held = m_main.m_cameraIndex;
    fake_camera::HeldReads reads({held});
    const auto release = [&] { reads.Release(); };
    // The loops read through the held reads until they end: before they go, whatever fails.
    struct EndFirst {
        std::function<void()> end;
        ~EndFirst() { end(); }
    } endFirst{[&] {
        release();
        m_main.m_loopStopBoundMs = CMainCamera::kLoopStopBoundMs;
        m_pair.Stop();
    }};
    ASSERT_TRUE(reads.WaitUntilHeld(1));
    m_main.m_loopStopBoundMs = 0;
    m_log.Clear();

    // The window's reopen timer runs this: an open that waited for the loop would hang it.
    auto reopening =
        std::async(std::launch::async, [&] { return m_pair.Reopen(WorkDir().c_str()); });
    const bool returned = reopening.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the open waits for the loop its stop gave up on";
    if (!returned) release();
    const std::optional<PairStart> started = reopening.get();
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->mainOpened);
    EXPECT_TRUE(started->sideOpened);
    EXPECT_TRUE(m_main.LoopOutlivedStop());
    EXPECT_NE(m_log.Text().find("-> CMainCamera::Open - SensorType (0) : (m_cameraIndex-" +
                                std::to_string(held) +
                                ") - the capture loop of the last open still runs, the camera is "
                                "not opened <-\n"),
              std::string::npos)
        << m_log.Text();

    // Once the loop has ended, the next reopen opens the camera again.
    release();
    m_main.m_loopStopBoundMs = platform::kInfinite;
    m_main.Stop();
    const std::optional<PairStart> again = m_pair.Reopen(WorkDir().c_str());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->mainOpened);
    EXPECT_FALSE(m_main.LoopOutlivedStop());
}

TEST_F(CameraPairTest, AReopenWaitsForBothHeldLoopsTogetherBrieflyAndOnceOnly) {
    ASSERT_TRUE(Start().sideOpened);
    fake_camera::HeldReads reads({m_main.m_cameraIndex, m_side.m_cameraIndex});
    ASSERT_TRUE(reads.WaitUntilHeld(2));
    m_log.Clear();

    // Both loops are held in a read whose limit is 25 s: the two stops together wait at most
    // the brief bound, and neither camera opens under its loop.
    const std::optional<PairStart> first = m_pair.Reopen(WorkDir().c_str());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->mainOpened);
    EXPECT_FALSE(first->sideOpened);
    const std::vector<int> waits = WaitsRunOut(m_log.Text());
    ASSERT_EQ(waits.size(), 2u) << m_log.Text();
    EXPECT_LE(waits[0] + waits[1], static_cast<int>(CMainCamera::kBriefStopBoundMs));

    // The next retries stop neither loop again: they are only looked at.
    m_log.Clear();
    for (int retry = 0; retry < 2; ++retry) {
        const std::optional<PairStart> again = m_pair.Reopen(WorkDir().c_str());
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->mainOpened || again->sideOpened);
    }
    EXPECT_TRUE(WaitsRunOut(m_log.Text()).empty()) << m_log.Text();

    // Let go, both loops end; the next retry opens both cameras.
    reads.Release();
    ASSERT_TRUE(Eventually(
        [&] { return m_main.m_captureThread.Ended() && m_side.m_captureThread.Ended(); }));
    const std::optional<PairStart> back = m_pair.Reopen(WorkDir().c_str());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->mainOpened);
    EXPECT_TRUE(back->sideOpened);
}

TEST_F(CameraPairTest, ASetupModeSetsItsByteReloadsTheSettingsAndLetsEveryPointGo) {
    WriteText("setting_top.ini", "[setting]\ngain=210\n");
    struct Case {
        SetupMode mode;
        int checkLight, clubArea, ballDirection;
        bool laidOut;  // the upper points on their grid rather than where the file puts them
    };
    const Case cases[] = {
        {SetupMode::Game, 0, 0, 0, true},
        {SetupMode::CheckLight, 1, 0, 0, true},
        {SetupMode::ClubArea, 0, 1, 0, true},
        {SetupMode::BallDirection, 0, 0, 1, false},
    };
    for (const bool open : {false, true}) {
        Library::Get().Reset(open
                                 ? std::vector{fake_camera::MainCamera(), fake_camera::SideCamera()}
                                 : std::vector<fake_camera::Camera>{});
        Start();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << (open ? " open" : ""));
            m_main.m_checkLightMode = 1;
            m_main.m_clubAreaEditMode = 1;
            m_main.m_ballDirectionMode = 1;
            m_main.m_gain = 999;
            {
                std::lock_guard lock(m_main.m_areaLock);  // the capture thread measures them
                for (int k = 0; k < CMainCamera::kUpperCheckPoints; ++k) {
                    m_main.m_checkPoints.upperRects[k].Set(1, 1, 1, 1);
                    m_main.m_checkPoints.upperRects[k].m_state = k % 3;  // 0, 1, 2, ...
                }
                for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k)
                    m_main.m_checkPoints.lowerRects[k].m_state = k % 3;
            }
            const std::size_t gainsBefore = Library::Get().Calls("SetControlValue").size();

            m_pair.EnterSetupMode(PairCamera::Main, c.mode);
            EXPECT_EQ(m_main.m_checkLightMode, c.checkLight);
            EXPECT_EQ(m_main.m_clubAreaEditMode, c.clubArea);
            EXPECT_EQ(m_main.m_ballDirectionMode, c.ballDirection);
            EXPECT_EQ(m_main.m_gain, 210);  // read again from the file
            std::lock_guard lock(m_main.m_areaLock);
            for (const CRectT& point : m_main.m_checkPoints.upperRects) EXPECT_EQ(point.m_state, 1);
            // A lower point that takes no part stays out.
            for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k)
                EXPECT_EQ(m_main.m_checkPoints.lowerRects[k].m_state, k % 3 == 0 ? 0 : 1) << k;
            CMainCamera grid;
            grid.m_whiteNum = m_main.m_whiteNum;
            grid.LayoutCheckLights();
            EXPECT_EQ(
                m_main.m_checkPoints.upperRects[4].m_x == grid.m_checkPoints.upperRects[4].m_x &&
                    m_main.m_checkPoints.upperRects[4].m_y == grid.m_checkPoints.upperRects[4].m_y,
                c.laidOut);
            // The gain goes to the camera again only when it is open.
            const auto gains = Library::Get().Calls("SetControlValue");
            ASSERT_EQ(gains.size(), gainsBefore + (open ? 1 : 0));
            if (open) {
                EXPECT_EQ(gains.back().index, m_main.m_cameraIndex.load());
                EXPECT_EQ(gains.back().values, (std::vector<int>{Duvix_GAIN, 210, Duvix_FALSE}));
            }
            // The other camera is not touched.
            EXPECT_EQ(m_side.m_checkLightMode, 0);
        }
        m_pair.Stop();
    }
}

TEST_F(CameraPairTest, ViewFrontAndTheLowerLightsAreTheCamerasOwn) {
    Library::Get().Reset({});
    Start();
    m_pair.SetViewFront(PairCamera::Side, true);
    EXPECT_EQ(m_side.m_viewFront, 1);
    EXPECT_EQ(m_side.m_roiMoved, 1);
    EXPECT_EQ(m_main.m_viewFront, 0);
    EXPECT_EQ(m_main.m_roiMoved, 0);
    m_side.m_roiMoved = 0;
    m_pair.SetViewFront(PairCamera::Side, false);
    EXPECT_EQ(m_side.m_viewFront, 0);
    EXPECT_EQ(m_side.m_roiMoved, 1);

    for (int unlit = -1; unlit < CMainCamera::kLowerCheckPoints; ++unlit) {
        SCOPED_TRACE(unlit);
        for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k)
            m_main.m_checkPoints.lowerLights[k].m_isLit = k == unlit ? 0 : 1;
        EXPECT_EQ(m_pair.LowerCheckLightsLit(PairCamera::Main), unlit < 0);
        EXPECT_FALSE(m_pair.LowerCheckLightsLit(PairCamera::Side));
    }
}

// What a light-check or "view front" wait finds of the camera: nothing changed yet.
struct Seen {
    std::chrono::milliseconds wait;
    int viewFront, gain;
};

TEST_F(CameraPairTest, TheLightCheckStepsTheGainFrom210By4UntilTheLowerPointsAreLitThenBy8) {
    Library::Get().Reset({});  // no capture loop measures the lights meanwhile
    WriteText("setting_top.ini", "[setting]\ngain=250\n");
    WriteText("setting_top_side.ini", "[setting]\ngain=260\n");
    Start();
    std::vector<int> dark;  // the start's gain, then every step's while nothing is lit
    for (int gain = 210; gain <= 358; gain += 4) dark.push_back(gain);
    auto then = [&](int gain) {
        std::vector<int> gains = dark;
        gains.push_back(gain);
        return gains;
    };
    struct Case {
        PairCamera camera;
        int litAt;  // the step whose measure finds the four lower points lit; 0: none
        std::vector<int> gains;
        LightCheckState last;
        int lightCheckGain;  // where the check ends
    };
    const Case cases[] = {
        // 37 steps up by 4, then the 38th would pass 360: the camera keeps 358.
        {PairCamera::Main, 0, dark, LightCheckState::AtLimit, 362},
        {PairCamera::Side, 1, {210, 218}, LightCheckState::Raised, 218},
        {PairCamera::Main, 3, {210, 214, 218, 226}, LightCheckState::Raised, 226},
        // Lit ends the check by 8 more, past the limit too: the limit is the dark steps'.
        {PairCamera::Side, 38, then(366), LightCheckState::Raised, 366},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.camera == PairCamera::Main ? "main" : "side") << " lit at " << c.litAt);
        CMainCamera& camera = m_pair.Camera(c.camera);
        CMainCamera& other =
            m_pair.Camera(c.camera == PairCamera::Main ? PairCamera::Side : PairCamera::Main);
        const char* file =
            c.camera == PairCamera::Main ? "setting_top.ini" : "setting_top_side.ini";
        auto setLit = [&](int lit) {
            std::lock_guard lock(camera.m_areaLock);  // the capture thread's measure
            for (CCheckLight& light : camera.m_checkPoints.lowerLights) light.m_isLit = lit;
        };
        setLit(0);
        camera.m_viewFront = 1;
        camera.m_roiMoved = 0;
        const int before = camera.m_gain;
        const int otherGain = other.m_gain;
        const int savedGain = platform::profile::ReadInt(Path(file), "setting", "gain", -1);
        const std::size_t from = Library::Get().Calls().size();

        std::vector<LightCheckState> states;
        const std::vector<Seen> waits = WaitsOf(
            [&](std::chrono::milliseconds wait) {
                return Seen{wait, camera.m_viewFront, camera.m_gain};
            },
            [&] {
                EXPECT_EQ(m_pair.StartLightCheck(c.camera), 210);
                EXPECT_EQ(camera.m_viewFront, 0);
                EXPECT_EQ(camera.m_roiMoved, 1);
                LightCheckResult step{LightCheckState::Stepping, 0};
                while (step.state == LightCheckState::Stepping && states.size() < 100) {
                    if (static_cast<int>(states.size()) + 1 == c.litAt) setLit(1);
                    step = m_pair.StepLightCheck(c.camera);
                    states.push_back(step.state);
                    EXPECT_EQ(step.gain, camera.m_gain);
                }
            });

        // Every gain went to the camera as it was set, one a step.
        EXPECT_EQ(ControlsSetSince(from), GainsSet(c.gains));
        const std::size_t steps = c.litAt == 0 ? c.gains.size() : c.gains.size() - 1;
        ASSERT_EQ(states.size(), steps);
        for (std::size_t k = 0; k + 1 < steps; ++k) EXPECT_EQ(states[k], LightCheckState::Stepping);
        EXPECT_EQ(states.back(), c.last);
        EXPECT_EQ(camera.m_gain, c.gains.back());
        EXPECT_EQ(m_pair.LightCheckGain(c.camera), c.lightCheckGain);
        // Saved only when it ends lit.
        EXPECT_EQ(platform::profile::ReadInt(Path(file), "setting", "gain", -1),
                  c.last == LightCheckState::Raised ? c.gains.back() : savedGain);
        EXPECT_EQ(other.m_gain, otherGain);
        // One wait, at the start, before the region and the gain change.
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_EQ(waits[0].wait, std::chrono::milliseconds(100));
        EXPECT_EQ(waits[0].viewFront, 1);
        EXPECT_EQ(waits[0].gain, before);
    }
}

TEST_F(CameraPairTest, ViewFrontWaitsThenMovesTheRegionAndLooksAtTheFrontWithTheCamerasGain) {
    Library::Get().Reset({});
    Start();
    m_side.SetGain(234);
    m_main.SetGain(111);
    for (const bool front : {true, false}) {
        SCOPED_TRACE(front);
        const int viewFrontBefore = m_side.m_viewFront;
        m_side.m_roiMoved = 0;
        const std::size_t from = Library::Get().Calls().size();
        const std::vector<Seen> waits = WaitsOf(
            [&](std::chrono::milliseconds wait) {
                return Seen{wait, m_side.m_viewFront, m_side.m_gain};
            },
            [&] { m_pair.ViewFront(PairCamera::Side, front); });
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_EQ(waits[0].wait, std::chrono::milliseconds(100));
        EXPECT_EQ(waits[0].viewFront, viewFrontBefore);
        EXPECT_EQ(m_side.m_viewFront, front ? 1 : 0);
        EXPECT_EQ(m_side.m_roiMoved, 1);
        // Looking at the front, the camera's gain again, and the light check from it; back at
        // the tee, neither.
        EXPECT_EQ(ControlsSetSince(from), front ? GainsSet({234}) : GainsSet({}));
        EXPECT_EQ(m_pair.LightCheckGain(PairCamera::Side), 234);
        EXPECT_EQ(m_main.m_viewFront, 0);
        EXPECT_EQ(m_pair.LightCheckGain(PairCamera::Main), 0);
    }
}

}  // namespace
