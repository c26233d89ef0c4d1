// The camera pair's loan of one camera to the check view, without the window, against the
// stand-in library: the take-over, every way of handing back, the check points' way into the
// view and out of it, and the gain that comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "check_point_layout.h"
#include "fake_camera_library.h"
#include "platform/profile.h"
#include "shot_sensing/camera_pair.h"

namespace {

using namespace camera_test;
using fake_camera::Library;
using fake_camera::OpensAndClosesSince;

class CheckViewLoanTest : public CameraFixture {
  protected:
    CheckViewLoanTest() {
        // The view's open reads the gain from the file the panel camera's open read it from.
        WriteText("setting_top.ini", "[setting]\ngain=140\n");
        WriteText("setting_top_side.ini", "[setting]\ngain=150\n");
        const PairStart started = m_pair.Start(WorkDir().c_str(), {}, {});
        EXPECT_TRUE(started.mainOpened && started.sideOpened);
    }
    ~CheckViewLoanTest() override {
        ReleaseReads();
        m_pair.Stop();
    }

    CMainCamera& Lent(PairCamera which) { return m_pair.Camera(which); }
    CMainCamera& View(PairCamera which) {
        return which == PairCamera::Main ? m_mainView : static_cast<CMainCamera&>(m_sideView);
    }
    CheckViewLoan Lend(PairCamera which) {
        return which == PairCamera::Main
                   ? m_pair.LendMainToCheckView(m_mainView, WorkDir().c_str())
                   : m_pair.LendSideToCheckView(m_sideView, WorkDir().c_str());
    }
    static const char* SettingsFile(PairCamera which) {
        return which == PairCamera::Main ? "setting_top.ini" : "setting_top_side.ini";
    }
    bool ReadsAgain(int index) {
        const int reads = Library::Get().Reads(index);
        return Eventually([&] { return Library::Get().Reads(index) > reads + 3; });
    }

    // From here every frame read of the camera stays in the library until ReleaseReads.
    void HoldReads(int held) {
        Library::Get().SetReadHandler(
            [this, held](int index, unsigned char* buffer, std::int32_t size, int) {
                if (index == held) {
                    std::unique_lock lock(m_holdMutex);
                    m_readHeld = true;
                    m_holdChanged.notify_all();
                    m_holdChanged.wait(lock, [&] { return m_readsReleased; });
                }
                return Library::Get().DefaultRead(index, buffer, size);
            });
    }
    bool ReadHeld() {
        std::unique_lock lock(m_holdMutex);
        return m_holdChanged.wait_for(lock, std::chrono::seconds(10), [&] { return m_readHeld; });
    }
    void ReleaseReads() {
        std::lock_guard lock(m_holdMutex);
        m_readsReleased = true;
        m_holdChanged.notify_all();
    }

    fake_camera::ScopedCameras m_cameras{{fake_camera::MainCamera(), fake_camera::SideCamera()}};
    ScopedRelauncherProgram m_relauncher{Path("no-relauncher-here")};
    CMainCamera m_main;
    CSideCamera m_side;
    CameraPair m_pair{m_main, m_side};
    // The check view's own camera objects.
    CMainCamera m_mainView;
    CSideCamera m_sideView;

    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_readHeld = false;
    bool m_readsReleased = false;
};

TEST_F(CheckViewLoanTest, EveryWayOfHandingBackGivesTheCameraBackStreamingWithItsPointsAndGain) {
    const struct Way {
        const char* name;
        // Ends the loan; gives what its hand-back gave, when the way shows it.
        std::function<std::optional<int>(std::optional<CheckViewLoan>&)> end;
        bool givesGain;
    } ways[] = {
        {"hand-back", [](std::optional<CheckViewLoan>& loan) { return loan->HandBack(); }, true},
        {"end of the loan",
         [](std::optional<CheckViewLoan>& loan) {
             loan.reset();
             return std::optional<int>();
         },
         false},
        {"end of the loan it moved to",
         [](std::optional<CheckViewLoan>& loan) {
             { CheckViewLoan moved(std::move(*loan)); }
             // The loan it moved from holds nothing any more.
             const std::optional<int> left = loan->HandBack();
             EXPECT_FALSE(left);
             loan.reset();
             return left;
         },
         false},
    };
    for (const PairCamera which : {PairCamera::Main, PairCamera::Side}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(testing::Message()
                         << way.name << (which == PairCamera::Main ? " main" : " side"));
            CMainCamera& lent = Lent(which);
            CMainCamera& view = View(which);
            const CMainCamera::CheckPoints stored = PointsAt(20, 20);
            lent.SetCheckPointRects(stored);
            const int index = lent.m_cameraIndex;
            const std::string i = std::to_string(index);
            const std::size_t from = Library::Get().Calls().size();

            std::optional<CheckViewLoan> loan(Lend(which));
            ASSERT_EQ(loan->Start(), CheckViewStart::ViewOpened);
            // The lent camera idles; its device is the view camera's, at 480 x 480, measuring
            // the lent camera's points, which lie 80 pixels further in.
            EXPECT_EQ(lent.m_isPaused, 1);
            EXPECT_EQ(view.m_cameraIndex, index);
            EXPECT_TRUE(view.m_isCapturing);
            EXPECT_EQ(view.m_whiteNum.m_roiWidth, 480);
            EXPECT_EQ(view.m_checkLightMode, 1);
            EXPECT_EQ(view.m_roiMoved, 1);
            CMainCamera::CheckPoints shown = view.GetCheckPoints();
            EXPECT_EQ(shown.upperRects[0].m_x, 100);
            EXPECT_EQ(shown.lowerRects[3].m_y, 280);
            EXPECT_EQ(shown.lowerRects[3].m_state, 1);
            // The operator moves one point inside the lent camera's region and one beyond it,
            // and sets the gain.
            shown.lowerRects[1].m_x = 250;
            shown.lowerRects[1].m_y = 300;
            shown.upperRects[2].m_x = 440;
            view.SetCheckPointRects(shown);
            view.SetGain(177);

            const std::optional<int> gain = way.end(loan);
            if (way.givesGain) {
                EXPECT_EQ(gain, 177);
            }
            // The lent camera's close, the view's open and its loop's close, the reopen.
            EXPECT_EQ(OpensAndClosesSince(from),
                      (std::vector<std::string>{"CloseCamera" + i, "OpenCamera" + i,
                                                "CloseCamera" + i, "OpenCamera" + i}));
            EXPECT_EQ(lent.m_isPaused, 0);
            EXPECT_TRUE(lent.m_isCapturing);
            EXPECT_TRUE(Library::Get().IsStreaming(index));
            EXPECT_FALSE(view.m_isCapturing);
            EXPECT_TRUE(ReadsAgain(index));
            EXPECT_EQ(lent.m_gain, 177);
            EXPECT_EQ(Library::Get().Control(index, Duvix_GAIN), 177);
            // Back by 80 where the whole point lands in the region; elsewhere the stored place.
            const CMainCamera::CheckPoints back = lent.GetCheckPoints();
            EXPECT_EQ(back.lowerRects[1].m_x, 170);
            EXPECT_EQ(back.lowerRects[1].m_y, 220);
            EXPECT_EQ(back.upperRects[2].m_x, stored.upperRects[2].m_x);
            EXPECT_EQ(back.upperRects[0].m_x, 20);
            // The view's stop has written the same places to the camera's file.
            const auto file = platform::profile::Snapshot::Load(Path(SettingsFile(which)));
            EXPECT_EQ(file.ReadInt("zigArea", "x1", -1), 170);
            EXPECT_EQ(file.ReadInt("zigArea", "y1", -1), 220);
            EXPECT_EQ(file.ReadInt("zigArea", "x02", -1), stored.upperRects[2].m_x);

            // Nothing is left to hand back.
            const std::size_t after = Library::Get().Calls().size();
            if (loan) {
                EXPECT_FALSE(loan->HandBack());
            }
            EXPECT_EQ(Library::Get().Calls().size(), after);
        }
    }
}

TEST_F(CheckViewLoanTest, AViewThatDoesNotOpenStillGivesTheCameraBackWithTheGainItsFileHolds) {
    for (const PairCamera which : {PairCamera::Main, PairCamera::Side}) {
        SCOPED_TRACE(which == PairCamera::Main ? "main" : "side");
        CMainCamera& lent = Lent(which);
        const CMainCamera::CheckPoints stored = PointsAt(30, 10);
        lent.SetCheckPointRects(stored);
        lent.SetGain(99);  // the view's gain is the file's, not this
        const int index = lent.m_cameraIndex;
        const std::string i = std::to_string(index);
        const std::size_t from = Library::Get().Calls().size();

        Library::Get().SetOpenResult(index, Duvix_ERR_OPEN_FAILED);
        std::optional<CheckViewLoan> loan(Lend(which));
        EXPECT_EQ(loan->Start(), CheckViewStart::ViewNotOpened);
        EXPECT_EQ(lent.m_isPaused, 1);
        EXPECT_FALSE(Library::Get().IsOpen(index));
        EXPECT_FALSE(View(which).m_isCapturing);

        // The device is back by the hand-back.
        Library::Get().SetOpenResult(index, Duvix_OK);
        const std::optional<int> gain = loan->HandBack();
        EXPECT_EQ(gain, which == PairCamera::Main ? 140 : 150);
        EXPECT_EQ(
            OpensAndClosesSince(from),
            (std::vector<std::string>{"CloseCamera" + i, "OpenCamera" + i, "OpenCamera" + i}));
        EXPECT_EQ(lent.m_isPaused, 0);
        EXPECT_TRUE(ReadsAgain(index));
        EXPECT_EQ(lent.m_gain, gain);
        EXPECT_EQ(Library::Get().Control(index, Duvix_GAIN), gain);
        // No view, no point moved.
        const CMainCamera::CheckPoints back = lent.GetCheckPoints();
        for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k) {
            EXPECT_EQ(back.lowerRects[k].m_x, stored.lowerRects[k].m_x) << k;
            EXPECT_EQ(back.lowerRects[k].m_y, stored.lowerRects[k].m_y) << k;
        }
    }
}

TEST_F(CheckViewLoanTest, ACameraThatDoesNotPauseStaysItsOwnAndComesBackWithoutAGain) {
    CMainCamera& lent = Lent(PairCamera::Side);
    const int index = lent.m_cameraIndex;
    const int gain = lent.m_gain;
    // A read that does not end within the read wait, which an exposure of -250 makes 0 ms long.
    Library::Get().SetControl(index, Duvix_EXPOSURE, -250);
    HoldReads(index);
    ASSERT_TRUE(ReadHeld());
    const std::size_t from = Library::Get().Calls().size();

    std::optional<CheckViewLoan> loan(Lend(PairCamera::Side));
    EXPECT_EQ(loan->Start(), CheckViewStart::NotPaused);
    EXPECT_TRUE(Library::Get().IsStreaming(index));
    EXPECT_FALSE(m_sideView.m_isCapturing);
    EXPECT_FALSE(loan->HandBack());
    EXPECT_EQ(lent.m_isPaused, 0);
    EXPECT_TRUE(OpensAndClosesSince(from).empty());
    EXPECT_EQ(lent.m_gain, gain);

    ReleaseReads();
    EXPECT_TRUE(ReadsAgain(index));
    EXPECT_TRUE(lent.m_isCapturing);
}

TEST_F(CheckViewLoanTest, ACameraWhoseReadWaitsPastTheStopsBoundIsNotWaitedForBeyondIt) {
    CMainCamera& lent = Lent(PairCamera::Side);
    const int index = lent.m_cameraIndex;
    // The largest exposure the settings take: a read may wait 20 x 4 s + 5 s, some 22 hours.
    Library::Get().SetControl(index, Duvix_EXPOSURE, 4000000);
    HoldReads(index);
    ASSERT_TRUE(ReadHeld());
    lent.m_loopStopBoundMs = 0;

    // The window's thread asks for the loan: it must not wait for the read.
    auto lending = std::async(std::launch::async, [&] {
        std::optional<CheckViewLoan> loan(Lend(PairCamera::Side));
        return loan->Start();
    });
    const bool returned = lending.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the pause waits out the read";
    if (!returned) ReleaseReads();
    EXPECT_EQ(lending.get(), CheckViewStart::NotPaused);
    EXPECT_EQ(lent.m_isPaused, 0);
    EXPECT_FALSE(m_sideView.m_isCapturing);
    lent.m_loopStopBoundMs = CMainCamera::kLoopStopBoundMs;
}

}  // namespace
