// The check-camera view on the fake toolkit over the stand-in camera library, opened from the
// main window's "view popup" as the operator opens it: the take-over and hand-back order on
// every way of closing, the layout, apply and the spin, the click editing, the side variant,
// and the check points' shift between the panel's region and the view's.
#include "app/check_camera_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "check_point_layout.h"
#include "fake_camera_library.h"
#include "platform/profile.h"
#include "platform/testing/manual_clock.h"
#include "platform/ui/fake_toolkit.h"
#include "quiet_host.h"

namespace {

namespace ui = platform::ui;
using namespace dlg134;
using camera_test::CameraFixture;
using fake_camera::Library;

TEST(CheckPointShift, IntoTheViewAndBackKeepsEveryPointAndAPointOutsideKeepsItsStoredValue) {
    const RegionShift shift{80, 80};
    const RegionSize region{320, 320};
    const CMainCamera::CheckPoints stored = PointsAt(20, 20);
    const CMainCamera::CheckPoints view = ShiftCheckPoints(stored, shift);
    EXPECT_EQ(view.upperRects[0].m_x, 100);
    EXPECT_EQ(view.lowerRects[3].m_y, 280);
    EXPECT_EQ(view.lowerRects[3].m_width, 22);
    EXPECT_EQ(view.lowerRects[3].m_state, 1);
    // Round trip: nothing moves, visit after visit.
    CMainCamera::CheckPoints again = stored;
    for (int visit = 0; visit < 3; ++visit)
        again = UnshiftCheckPoints(ShiftCheckPoints(again, shift), again, shift, region);
    for (int k = 0; k < CMainCamera::kUpperCheckPoints; ++k) {
        EXPECT_EQ(again.upperRects[k].m_x, stored.upperRects[k].m_x) << k;
        EXPECT_EQ(again.upperRects[k].m_y, stored.upperRects[k].m_y) << k;
    }

    // Moved in the view: back by the shift where the whole point lands in the region.
    // Lower point 1 is stored at (60, 200).
    struct Case {
        int viewX, viewY;
        int backX, backY;
    } const cases[] = {
        {100, 100, 20, 20},    // inside
        {80, 80, 0, 0},        // the region's corner
        {378, 378, 298, 298},  // the far corner, the point just fits
        {379, 100, 60, 200},   // one pixel too far right: the stored place
        {100, 79, 60, 200},    // one pixel above: the stored place
        {440, 440, 60, 200},   // only the view has it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewX << "," << c.viewY);
        CMainCamera::CheckPoints moved = view;
        moved.lowerRects[1].m_x = c.viewX;
        moved.lowerRects[1].m_y = c.viewY;
        const CMainCamera::CheckPoints back = UnshiftCheckPoints(moved, stored, shift, region);
        EXPECT_EQ(back.lowerRects[1].m_x, c.backX);
        EXPECT_EQ(back.lowerRects[1].m_y, c.backY);
        EXPECT_EQ(back.lowerRects[0].m_x, 20);
    }
}

class CheckCameraView : public CameraFixture {
  protected:
    CheckCameraView() {
        Library::Get().Reset({fake_camera::MainCamera(), fake_camera::SideCamera()});
        EXPECT_TRUE(m_dialog.Create());
        m_window = m_toolkit.Find(m_dialog);
        m_dialog.m_lockHandled = true;
        EXPECT_TRUE(m_window->UserRestore());
    }
    ~CheckCameraView() override {
        if (m_window && m_window->Open()) m_window->ClickCloseBox();
        Library::Get().Reset({});
    }

    static const dlg102::PanelControls& Controls(int panel) {
        return panel == 1 ? dlg102::kPanel1 : dlg102::kPanel2;
    }
    CMainCamera& Camera(int panel) {
        return panel == 1 ? static_cast<CMainCamera&>(m_dialog.m_mainCamera)
                          : m_dialog.m_sideCamera;
    }
    // The panel into the check-light mode, which shows its "view popup" (and loads the
    // camera's settings again).
    void EnterCheckLight(int panel) {
        if (m_window->Checked(Controls(panel).checkLightMode)) return;
        ASSERT_TRUE(m_window->Click(Controls(panel).checkLightMode));
    }
    // The panel's "view popup" in the check-light mode, with `script` as the operator of the
    // view; the view dialog is reachable through m_view while the script runs, and only then.
    void RunView(int panel, std::function<void(ui::FakeWindow&)> script) {
        EnterCheckLight(panel);
        m_toolkit.OnNextModal([&, script](ui::FakeWindow& window) {
            m_view = static_cast<CCheckCameraDlg*>(&window.Owner());
            script(window);
        });
        ASSERT_TRUE(m_window->Click(Controls(panel).viewPopup));
        // The view lived in the window's handler: it is gone now.
        m_view = nullptr;
        EXPECT_EQ(m_toolkit.ScriptsLeft(), 0u);
        EXPECT_EQ(m_toolkit.ModalsLeftOpen(), 0u);
    }
    void SetPoints(int panel, const CMainCamera::CheckPoints& points) {
        Camera(panel).SetCheckPointRects(points);
    }

    platform::testing::ManualClock m_clock;
    platform::clock::ScopedTimeSource m_time{m_clock};
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    QuietHost m_host;
    ui::FakeToolkit m_toolkit;
    CSorvaneDlg m_dialog{m_toolkit, m_host};
    ui::FakeWindow* m_window = nullptr;
    CCheckCameraDlg* m_view = nullptr;
};

TEST_F(CheckCameraView, EveryWayOfClosingHandsTheCameraBackStreaming) {
    const struct {
        const char* way;
        std::function<bool(ui::FakeWindow&)> close;
    } ways[] = {{"Enter", [](ui::FakeWindow& w) { return w.PressEnter(); }},
                {"Escape", [](ui::FakeWindow& w) { return w.PressEscape(); }},
                {"close box", [](ui::FakeWindow& w) { return w.ClickCloseBox(); }}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        const int index = Camera(1).m_cameraIndex;
        const std::size_t from = Library::Get().Calls().size();
        RunView(1, [&](ui::FakeWindow& view) {
            EXPECT_EQ(view.Caption(), "Check Camera View");
            // The panel camera idles; its device is the view camera's now.
            EXPECT_EQ(Camera(1).m_isPaused, 1);
            EXPECT_EQ(m_view->m_viewCamera.m_cameraIndex, index);
            EXPECT_TRUE(m_view->m_viewCamera.m_isCapturing);
            EXPECT_EQ(m_view->m_viewCamera.m_whiteNum.m_roiWidth, 480);
            EXPECT_EQ(m_view->m_viewCamera.m_checkLightMode, 1);
            EXPECT_EQ(m_view->m_viewCamera.m_roiMoved, 1);
            EXPECT_TRUE(view.TimerArmed(CHECK_VIEW_REFRESH_TIMER));
            EXPECT_EQ(view.TimerPeriod(CHECK_VIEW_REFRESH_TIMER), 250);
            view.ClearInvalidated();
            EXPECT_TRUE(view.FireTimer(CHECK_VIEW_REFRESH_TIMER));
            ASSERT_EQ(view.Invalidated().size(), 1u);
            EXPECT_EQ(view.Invalidated()[0], (ui::Rect{0, 0, 480, 480}));
            EXPECT_TRUE(way.close(view));
        });
        const std::string i = std::to_string(index);
        // The panel's close, the view's open and close (its loop's), the panel's reopen.
        EXPECT_EQ(fake_camera::OpensAndClosesSince(from),
                  (std::vector<std::string>{"CloseCamera" + i, "OpenCamera" + i, "CloseCamera" + i,
                                            "OpenCamera" + i}));
        EXPECT_EQ(Camera(1).m_isPaused, 0);
        EXPECT_TRUE(Library::Get().IsStreaming(index));
        // The panel camera reads frames again.
        const int reads = Library::Get().Reads(index);
        EXPECT_TRUE(
            camera_test::Eventually([&] { return Library::Get().Reads(index) > reads + 3; }));
    }
}

TEST_F(CheckCameraView, TheLayoutTheSpinAndApplyWithAnEmptyEditThatStoresGainZero) {
    RunView(1, [&](ui::FakeWindow& view) {
        EXPECT_EQ(view.Text(kBrightnessLabel), "Brightness :");
        EXPECT_EQ(view.Text(kApply), "apply");
        EXPECT_EQ(view.KindOf(kBrightness), ui::ControlKind::DigitsEdit);
        EXPECT_EQ(view.ClientSize(), (ui::Size{480, 600}));
        const struct {
            int id;
            ui::Point at;
        } places[] = {{kBrightnessLabel, {10, 514}},
                      {kBrightness, {90, 510}},
                      {kBrightnessSpin, {180, 510}},
                      {kApply, {230, 510}}};
        for (const auto& place : places) {
            EXPECT_EQ(view.ControlRect(place.id).x, place.at.x) << place.id;
            EXPECT_EQ(view.ControlRect(place.id).y, place.at.y) << place.id;
        }
        const int gain = m_view->m_viewCamera.m_gain;
        EXPECT_EQ(view.Text(kBrightness), std::to_string(gain));
        EXPECT_EQ(view.Range(kBrightnessSpin), std::make_pair(1, 1000));
        EXPECT_EQ(view.Position(kBrightnessSpin), gain);
        ASSERT_TRUE(view.Spin(kBrightnessSpin, +1));
        EXPECT_EQ(view.Text(kBrightness), std::to_string(gain + 1));
        EXPECT_EQ(view.Position(kBrightnessSpin), gain + 1);

        ASSERT_TRUE(view.Type(kBrightness, ""));
        ASSERT_TRUE(view.Click(kApply));
        EXPECT_EQ(m_view->m_viewCamera.m_gain, 0);
        EXPECT_EQ(platform::profile::ReadInt(Path("setting_top.ini"), "setting", "gain", -1), 0);
        EXPECT_EQ(Library::Get().Control(m_view->m_viewCamera.m_cameraIndex, Duvix_GAIN), 0);
        // Held at the spin's range.
        EXPECT_EQ(view.Position(kBrightnessSpin), 1);
        view.PressEscape();
    });
    // The panel takes the view's gain.
    EXPECT_EQ(Camera(1).m_gain, 0);
    EXPECT_EQ(m_window->Text(dlg102::kPanel1.brightness), "0");
    EXPECT_EQ(Library::Get().Control(Camera(1).m_cameraIndex, Duvix_GAIN), 0);
}

TEST_F(CheckCameraView, TheSideVariantTakesTheSideCameraAndItsSettingsFile) {
    const int mainIndex = Camera(1).m_cameraIndex;
    const int sideIndex = Camera(2).m_cameraIndex;
    RunView(2, [&](ui::FakeWindow& view) {
        EXPECT_EQ(Camera(2).m_isPaused, 1);
        EXPECT_EQ(Camera(1).m_isPaused, 0);
        EXPECT_EQ(m_view->m_viewSideCamera.m_cameraIndex, sideIndex);
        EXPECT_FALSE(m_view->m_viewCamera.m_frameSnapshot.Allocated());
        view.Type(kBrightness, "123");
        view.Click(kApply);
        view.PressEnter();
    });
    EXPECT_EQ(platform::profile::ReadInt(Path("setting_top_side.ini"), "setting", "gain", -1), 123);
    EXPECT_NE(platform::profile::ReadInt(Path("setting_top.ini"), "setting", "gain", -1), 123);
    EXPECT_EQ(Camera(2).m_gain, 123);
    EXPECT_EQ(Camera(1).m_cameraIndex, mainIndex);
    EXPECT_EQ(m_window->Text(dlg102::kPanel2.brightness), "123");
    EXPECT_EQ(m_window->Position(dlg102::kPanel2.brightnessSpin), 123);
    EXPECT_TRUE(Library::Get().IsStreaming(sideIndex));
}

TEST_F(CheckCameraView, ThePointsComeInShiftedGoBackUnshiftedAndAClickMovesThem) {
    EnterCheckLight(1);
    SetPoints(1, PointsAt(20, 20));
    auto stored = [&](const char* key) {
        return platform::profile::ReadInt(Path("setting_top.ini"), "zigArea", key, -1);
    };
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        RunView(1, [&](ui::FakeWindow& view) {
            const CMainCamera::CheckPoints points = m_view->m_viewCamera.GetCheckPoints();
            EXPECT_EQ(points.upperRects[0].m_x, 100);
            EXPECT_EQ(points.upperRects[0].m_y, 100);
            EXPECT_EQ(points.lowerRects[2].m_x, 180);
            EXPECT_EQ(points.lowerRects[2].m_y, 280);
            view.PressEnter();
        });
        EXPECT_EQ(stored("x00"), 20);
        EXPECT_EQ(stored("y00"), 20);
        EXPECT_EQ(stored("x2"), 100);
        EXPECT_EQ(stored("y2"), 200);
        EXPECT_EQ(Camera(1).GetCheckPoints().lowerRects[2].m_x, 100);
    }

    // Picked, then put down on a dark frame (no bright spot): centred on the click. Lower
    // point 2 spans the view's x 180 .. 202. The stand-in's grey frames lie above the white
    // level everywhere, which would move the point to the last window searched: the view
    // reads black frames, and the click waits for one to be published.
    Library::Get().SetReadHandler([](int index, unsigned char* buffer, std::int32_t size, int) {
        const int result = Library::Get().DefaultRead(index, buffer, size);
        if (result == Duvix_OK) std::memset(buffer, 0, static_cast<std::size_t>(size));
        return result;
    });
    RunView(1, [&](ui::FakeWindow& view) {
        ASSERT_TRUE(camera_test::Eventually(
            [&] { return m_view->m_viewCamera.m_frameSnapshot.PublishedCount() > 0; }));
        ASSERT_TRUE(view.MouseDown({202, 290}));
        view.MouseUp({202, 290});
        EXPECT_EQ(m_view->m_viewCamera.GetCheckPoints().lowerRects[2].m_state, 2);
        ASSERT_TRUE(view.MouseDown({250, 300}));
        view.MouseUp({250, 300});
        const CRectT moved = m_view->m_viewCamera.GetCheckPoints().lowerRects[2];
        EXPECT_EQ(moved.m_x, 239);
        EXPECT_EQ(moved.m_y, 289);
        EXPECT_EQ(moved.m_state, 1);
        // A point moved to where the panel's region does not reach keeps its stored place.
        ASSERT_TRUE(view.MouseDown({110, 110}));
        view.MouseUp({110, 110});
        ASSERT_TRUE(view.MouseDown({460, 460}));
        view.MouseUp({460, 460});
        view.ClickCloseBox();
    });
    EXPECT_EQ(stored("x2"), 159);
    EXPECT_EQ(stored("y2"), 209);
    EXPECT_EQ(stored("x00"), 20);
    const CMainCamera::CheckPoints panel = Camera(1).GetCheckPoints();
    EXPECT_EQ(panel.lowerRects[2].m_x, 159);
    EXPECT_EQ(panel.upperRects[0].m_x, 20);
}

TEST_F(CheckCameraView, TheViewPaintsItsCameraFrameAndTheCheckLightOverlay) {
    RunView(1, [&](ui::FakeWindow& view) {
        // A frame has been published by now.
        ASSERT_TRUE(camera_test::Eventually(
            [&] { return m_view->m_viewCamera.m_frameSnapshot.PublishedCount() > 0; }));
        const std::vector<ui::DrawOp> ops = view.Paint();
        bool image = false, hint = false;
        for (const ui::DrawOp& op : ops) {
            image = image || op.kind == ui::DrawKind::Grey;
            hint = hint || op.text == "Put the ball in a gray cicle";
        }
        EXPECT_TRUE(image);
        EXPECT_TRUE(hint);
        view.PressEscape();
    });
}

TEST_F(CheckCameraView, ClosingTheMainWindowWithTheViewOpenHandsTheCameraBackFirst) {
    const int index = Camera(1).m_cameraIndex;
    RunView(1, [&](ui::FakeWindow&) {
        // The golf client's close arrives while the view runs.
        m_dialog.PostClose();
        m_toolkit.RunPosted();
    });
    EXPECT_TRUE(m_dialog.Ended());
    EXPECT_FALSE(Camera(1).m_isCapturing);
    EXPECT_FALSE(Library::Get().IsOpen(index));
    // No fault line: the panel camera's loop never read from a closed device.
    EXPECT_FALSE(std::filesystem::exists(Path("camera.txt")));
}

}  // namespace
