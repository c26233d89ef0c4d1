// The main window's panels as the recording painter sees them: each mode's overlays with their
// colours, pens, geometry and texts, on frames the test publishes as the capture thread does.
// The cameras found no device, so no capture thread runs and the test owns their state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "platform/ui/fake_toolkit.h"
#include "quiet_host.h"

namespace {

using namespace dlg102;
namespace ui = platform::ui;
using ui::DrawOp;

// The overlay colours the recording painter is expected to report, as opaque ARGB values; the
// paint is compared op by op, so a colour off by one bit fails the test.
constexpr ui::Colour kRed{0xFFFF0000};
constexpr ui::Colour kGreen{0xFF00FF00};
constexpr ui::Colour kBlue{0xFF0000FF};
constexpr ui::Colour kWhite{0xFFFFFFFF};
constexpr ui::Colour kYellow{0xFFFFFF00};
constexpr ui::Colour kPaleYellow{0xFFFFFF80};
constexpr ui::Colour kBlack{0xFF000000};
// The font every overlay text is expected to carry, at size 12.
const ui::Font kFont{"굴림체", 12};
// Each published frame is kW by kH bytes, one grey byte per pixel, and Frame() expects a grey op
// of exactly this size at the panel's origin.
constexpr int kW = 320;
constexpr int kH = 320;
// Side of every check point's square, and so of its ellipse; the labels sit 29 pixels below a
// point's top, which is this plus a third of it.
constexpr int kPoint = 22;

// Builds the main window with no camera devices, so no capture thread runs and each test writes
// the cameras' frames, areas and lights itself.
class PanelPaintTest : public camera_test::CameraFixture {
  protected:
    // The library is reset to an empty device list before Create, so the cameras open nothing; the
    // restore makes Paint draw the panels rather than the minimised icon.
    PanelPaintTest() {
        fake_camera::Library::Get().Reset({});
        EXPECT_TRUE(m_dialog.Create());
        m_window = m_toolkit.Find(m_dialog);
        m_window->UserRestore();
        for (CMainCamera* camera :
             {&m_dialog.m_mainCamera, static_cast<CMainCamera*>(&m_dialog.m_sideCamera)}) {
            // The same club area on both cameras, so each panel's club outline lies at its origin
            // plus (30, 200), sized 90 by 60.
            camera->SetClubAreaOrigin(CLUB_CURRENT, 30, 200);
            camera->SetClubAreaSize(CLUB_CURRENT, 90, 60);
        }
        // Seeds 1 and 2 give the two panels different bytes, so a frame drawn in the wrong panel
        // fails the comparison.
        Publish(m_dialog.m_mainCamera, m_frame1, 1);
        Publish(m_dialog.m_sideCamera, m_frame2, 2);
    }
    // Runs before the members are destroyed, so the window is closed while the dialog it belongs
    // to still exists.
    ~PanelPaintTest() override { m_window->ClickCloseBox(); }

    // A frame of its own pattern, published as the capture loop publishes each read.
    static void Publish(CMainCamera& camera, std::vector<std::uint8_t>& kept, int seed) {
        // The kept copy is what Frame() compares against; m_frame must hold at least kW * kH bytes
        // for the copy below.
        kept.resize(kW * kH);
        // i * seed / 7 truncated to a byte, e.g. seed 2 at i = 10 gives 20 / 7 = 2; the value
        // wraps past 255.
        for (std::size_t i = 0; i < kept.size(); ++i)
            kept[i] = static_cast<std::uint8_t>(i * seed / 7);
        std::memcpy(camera.m_frame.get(), kept.data(), kept.size());
        camera.PublishFrame();
    }

    // Only the panel's mode box checked (none: all four clear), as the mode switch leaves them.
    void CheckOnly(int panel, int box) {
        // Passing 0 matches no control id, so all four boxes end up cleared.
        const PanelControls& p = panel == 1 ? kPanel1 : kPanel2;
        for (const int id : {p.gameMode, p.checkLightMode, p.ballDirectionMode, p.clubAreaMode})
            m_dialog.SetCheck(id, id == box);
    }

    // What the paint drew for the panel: from its frame up to the next panel's frame.
    std::vector<DrawOp> PanelOps(int panel) {
        // Each Grey op starts a panel: inside turns on only when that frame's top-left is this
        // panel's origin, so the face fill before it and the other panel's ops after it are left
        // out.
        const std::vector<DrawOp> ops = m_window->Paint();
        const ui::Point origin = panel == 1 ? m_dialog.m_panel1Origin : m_dialog.m_panel2Origin;
        std::vector<DrawOp> out;
        bool inside = false;
        for (const DrawOp& op : ops) {
            if (op.kind == ui::DrawKind::Grey) inside = op.rect.TopLeft() == origin;
            if (inside) out.push_back(op);
        }
        return out;
    }

    DrawOp Frame(int panel) const {
        const ui::Point o = panel == 1 ? m_dialog.m_panel1Origin : m_dialog.m_panel2Origin;
        return DrawOp::Grey({kW, kH, panel == 1 ? m_frame1 : m_frame2}, {o.x, o.y, kW, kH});
    }

    // Declared before m_dialog, as are the host and toolkit it is built from, so all of them exist
    // when the dialog is constructed and outlive it.
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    QuietHost m_host;
    ui::FakeToolkit m_toolkit;
    CSorvaneDlg m_dialog{m_toolkit, m_host};
    ui::FakeWindow* m_window = nullptr;
    std::vector<std::uint8_t> m_frame1;
    std::vector<std::uint8_t> m_frame2;
};

// Writes the three tracked rectangles under the area lock as the capture thread does; an empty
// CRectT stands for nothing found.
void SetTracked(CMainCamera& camera, CRectT ball, CRectT trigger, CRectT ballCheck) {
    std::lock_guard lock(camera.m_areaLock);  // the capture thread's write
    ball.CopyTo(camera.m_trackedAreas.foundBall);
    trigger.CopyTo(camera.m_trackedAreas.trigger);
    ballCheck.CopyTo(camera.m_trackedAreas.ballCheck);
}

// With a client 700 wide the icon's x is (700 - 32 + 1) / 2 = 334; nothing of the panels is drawn.
TEST_F(PanelPaintTest, MinimisedTheWindowDrawsOnlyItsIconCentred) {
    m_window->UserMinimise();
    const ui::Size client = m_window->ClientSize();
    EXPECT_EQ(
        m_window->Paint(),
        (std::vector<DrawOp>{DrawOp::Fill({0, 0, client.width, client.height}, ui::kFakeButtonFace),
                             DrawOp::Icon(m_dialog.m_hIcon, {(client.width - 32 + 1) / 2,
                                                             (client.height - 32 + 1) / 2})}));
    // The drag icon must be the very icon the minimised paint draws, not a copy.
    EXPECT_EQ(&m_dialog.OnQueryDragIcon(), &m_dialog.m_hIcon);
}

TEST_F(PanelPaintTest, TheSimpleModesDrawExactlyTheirOverlays) {
    // Panel 1 at (46, 20); the club area is (30, 200, 90, 60) on both cameras.
    const CRectT ball(100, 150, 22, 22);
    const CRectT trigger(96, 110, 30, 36);
    const CRectT ballCheck(60, 40, 200, 100);
    struct Case {
        const char* name;
        int box;  // the one box checked, or 0
        bool ballFound;
        bool clubAreaEdit;
        std::vector<DrawOp> overlays;  // after the frame
    };
    // With no ball found the empty found-ball rectangle is still outlined, as a zero-sized box at
    // the panel's origin; the game mode draws the ball-check outline and the ball's ellipse in
    // red, the trigger in blue, and the found ball twice in green.
    const Case cases[] = {
        {"no mode, no ball",
         0,
         false,
         false,
         {DrawOp::Outline({46, 20, 0, 0}, {kGreen, 1}),
          DrawOp::Outline({76, 220, 90, 60}, {kGreen, 1})}},
        {"no mode, a ball",
         0,
         true,
         false,
         {DrawOp::Outline({146, 170, 22, 22}, {kGreen, 1}),
          DrawOp::Outline({76, 220, 90, 60}, {kGreen, 1})}},
        {"game mode",
         kPanel1.gameMode,
         true,
         false,
         {DrawOp::Outline({106, 60, 200, 100}, {kRed, 1}),
          DrawOp::Ellipse({146, 170, 22, 22}, {kRed, 1}),
          DrawOp::Outline({146, 170, 22, 22}, {kGreen, 1}),
          DrawOp::Outline({142, 130, 30, 36}, {kBlue, 1}),
          DrawOp::Outline({146, 170, 22, 22}, {kGreen, 1}),
          DrawOp::Outline({76, 220, 90, 60}, {kGreen, 1})}},
        {"club area",
         kPanel1.clubAreaMode,
         false,
         true,
         {DrawOp::Outline({46, 20, 0, 0}, {kGreen, 1}),
          DrawOp::Outline({76, 220, 90, 60}, {kGreen, 1}),
          DrawOp::Text("Put the ball away", {46, 20}, kFont, kWhite)}},
    };
    // Each case sets the checked box, the edit mode and all three tracked areas itself, so nothing
    // carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckOnly(1, c.box);
        CMainCamera& camera = m_dialog.m_mainCamera;
        camera.m_clubAreaEditMode = c.clubAreaEdit ? 1 : 0;
        SetTracked(camera, c.ballFound ? ball : CRectT(), c.ballFound ? trigger : CRectT(),
                   c.ballFound ? ballCheck : CRectT());
        std::vector<DrawOp> want{Frame(1)};
        want.insert(want.end(), c.overlays.begin(), c.overlays.end());
        EXPECT_EQ(PanelOps(1), want);
    }
}

TEST_F(PanelPaintTest, TheWholeWindowIsTheFaceThenPanelOneThenPanelTwo) {
    // No tracked areas were set here, so each panel draws only its frame, the empty found-ball box
    // and the club area.
    CheckOnly(1, 0);
    CheckOnly(2, 0);
    const ui::Size client = m_window->ClientSize();
    const ui::Point p1 = m_dialog.m_panel1Origin;
    const ui::Point p2 = m_dialog.m_panel2Origin;
    EXPECT_EQ(m_window->Paint(),
              (std::vector<DrawOp>{
                  DrawOp::Fill({0, 0, client.width, client.height}, ui::kFakeButtonFace),
                  Frame(1),
                  DrawOp::Outline({p1.x, p1.y, 0, 0}, {kGreen, 1}),
                  DrawOp::Outline({p1.x + 30, p1.y + 200, 90, 60}, {kGreen, 1}),
                  Frame(2),
                  DrawOp::Outline({p2.x, p2.y, 0, 0}, {kGreen, 1}),
                  DrawOp::Outline({p2.x + 30, p2.y + 200, 90, 60}, {kGreen, 1}),
              }));
}

// The history shift and the memset stand for the capture loop's next read before it publishes.
TEST_F(PanelPaintTest, ThePanelShowsThePublishedFrameNotTheOneBeingRead) {
    CMainCamera& camera = m_dialog.m_mainCamera;
    // The capture loop's next read: the history moves on and the read fills the current frame.
    camera.ShiftHistory();
    std::memset(camera.m_frame.get(), 0x11, kW * kH);
    // Until PublishFrame the paint still shows the fixture's published frame, not the 0x11 bytes
    // being read.
    EXPECT_EQ(PanelOps(1).front(), Frame(1));
    camera.PublishFrame();
    const std::vector<std::uint8_t> read(kW * kH, 0x11);
    EXPECT_EQ(PanelOps(1).front(), DrawOp::Grey({kW, kH, read}, {46, 20, kW, kH}));
}

TEST_F(PanelPaintTest, CheckPointsTakeTheColourOfTheirLightAndPick) {
    struct Point {
        bool lit, enabled, picked;
        ui::Colour colour;
    };
    // Lit wins over a pick; a pick shows in red only where the kind says so.
    const Point upper[6] = {{true, true, false, kGreen}, {true, false, true, kGreen},
                            {false, true, true, kRed},   {false, true, false, kWhite},
                            {false, false, true, kRed},  {false, false, false, kBlue}};
    const Point lower[4] = {{true, true, true, kGreen},
                            {false, true, true, kRed},
                            {false, true, false, kPaleYellow},
                            {false, false, true, kBlack}};
    CMainCamera& camera = m_dialog.m_sideCamera;
    {
        std::lock_guard lock(camera.m_areaLock);
        for (int i = 0; i < 6; ++i) {
            camera.m_checkPoints.upperRects[i].Set(10 + 45 * i, 30 + i, kPoint, kPoint);
            // State 2 marks a picked point and 1 an unpicked one.
            camera.m_checkPoints.upperRects[i].m_state = upper[i].picked ? 2 : 1;
            camera.m_checkPoints.upperLights[i].m_isLit = upper[i].lit;
            camera.m_checkPoints.upperLights[i].m_enabled = upper[i].enabled;
            // The percentages 3, 13, ... 53 become the numbers in the upper labels.
            camera.m_checkPoints.upperLights[i].m_percent = 10 * i + 3;
        }
        for (int i = 0; i < 4; ++i) {
            camera.m_checkPoints.lowerRects[i].Set(20 + 60 * i, 250, kPoint, kPoint);
            camera.m_checkPoints.lowerRects[i].m_state = lower[i].picked ? 2 : 1;
            camera.m_checkPoints.lowerLights[i].m_isLit = lower[i].lit;
            camera.m_checkPoints.lowerLights[i].m_enabled = lower[i].enabled;
            camera.m_checkPoints.lowerLights[i].m_percent = 100 - i;
        }
    }
    // The mode is checked only after the lock is released, so the paint reads the finished set.
    CheckOnly(2, kPanel2.checkLightMode);
    const ui::Point o = m_dialog.m_panel2Origin;
    std::vector<DrawOp> want{Frame(2), DrawOp::Outline({o.x, o.y, 0, 0}, {kGreen, 1})};
    // Column c, row r: point 3c + r, its label a third of a point below it (22 + 7).
    const char* upperLabels[6] = {"3(U-00)",  "13(U-01)", "23(U-02)",
                                  "33(U-10)", "43(U-11)", "53(U-12)"};
    for (int i = 0; i < 6; ++i) {
        const int x = o.x + 10 + 45 * i, y = o.y + 30 + i;
        want.push_back(DrawOp::Ellipse({x, y, kPoint, kPoint}, {upper[i].colour, 1}));
        want.push_back(DrawOp::Text(upperLabels[i], {x, y + 29}, kFont, kWhite));
    }
    const char* lowerLabels[4] = {"100(D-00)", "99(D-01)", "98(D-02)", "97(D-03)"};
    for (int i = 0; i < 4; ++i) {
        const int x = o.x + 20 + 60 * i, y = o.y + 250;
        want.push_back(DrawOp::Ellipse({x, y, kPoint, kPoint}, {lower[i].colour, 1}));
        want.push_back(DrawOp::Text(lowerLabels[i], {x, y + 29}, kFont, kWhite));
    }
    // The two hints come after all ten points, the second one 16 pixels below the first at the
    // panel's origin.
    want.push_back(DrawOp::Text("Put the ball in a gray cicle", o, kFont, kWhite));
    want.push_back(DrawOp::Text("Put the ball away", {o.x, o.y + 16}, kFont, kWhite));
    EXPECT_EQ(PanelOps(2), want);
}

TEST_F(PanelPaintTest, TheBallDirectionRulerFollowsTheShiftButNotItsPanelRows) {
    CMainCamera& camera = m_dialog.m_mainCamera;
    {
        std::lock_guard lock(camera.m_areaLock);
        // Each marker is drawn at its rectangle plus the panel origin (46, 20): (150, 40) becomes
        // (196, 60) and its label sits 22 to the right.
        camera.m_checkPoints.upperRects[3].Set(150, 40, kPoint, kPoint);   // top
        camera.m_checkPoints.upperRects[3].m_state = 2;                    // picked: a wider pen
        camera.m_checkPoints.upperRects[0].Set(60, 140, kPoint, kPoint);   // left
        camera.m_checkPoints.lowerRects[1].Set(152, 250, kPoint, kPoint);  // bottom
        camera.m_checkPoints.lowerRects[0].Set(250, 144, kPoint, kPoint);  // right
    }
    CheckOnly(1, kPanel1.ballDirectionMode);
    // The markers do not move with the region's shift; the two white lines join the markers'
    // centres, e.g. top (150 + 11 + 46, 40 + 11 + 20) = (207, 71).
    const std::vector<DrawOp> markers{
        DrawOp::Ellipse({196, 60, 22, 22}, {kRed, 2}),
        DrawOp::Text("top", {218, 60}, kFont, kWhite),
        DrawOp::Ellipse({106, 160, 22, 22}, {kGreen, 1}),
        DrawOp::Text("left", {128, 160}, kFont, kWhite),
        DrawOp::Ellipse({198, 270, 22, 22}, {kBlue, 1}),
        DrawOp::Text("bottom", {220, 270}, kFont, kWhite),
        DrawOp::Ellipse({296, 164, 22, 22}, {kYellow, 1}),
        DrawOp::Text("right", {318, 164}, kFont, kWhite),
        DrawOp::Line({207, 71}, {209, 281}, {kWhite, 1}),
        DrawOp::Line({117, 171}, {307, 175}, {kWhite, 1}),
    };
    struct Case {
        const char* name;
        bool moved;
        int shiftX, shiftY;
        int sensorType;
        std::vector<DrawOp> ruler;
    };
    // The line's centre is (W / 2, 103) = (206, 123) on the panel, 246 wide (half 123).
    const Case cases[] = {
        {"at the base region, a tee camera",
         false,
         -12,
         30,
         SENSOR_TOP_MAIN,
         {DrawOp::Line({196, 77}, {216, 77}, {kRed, 1}),
          DrawOp::Line({196, 226}, {216, 226}, {kRed, 1}),
          DrawOp::Line({103, 113}, {103, 133}, {kRed, 1}),
          DrawOp::Line({309, 113}, {309, 133}, {kRed, 1}),
          DrawOp::Line({83, 123}, {329, 123}, {kRed, 1}),
          // At (329, 133) its 42 pixels would cross the panel's right edge (366): moved in.
          DrawOp::Text("50.0 cm", {324, 133}, kFont, kRed),
          DrawOp::Line({206, 57}, {206, 246}, {kRed, 1}),
          DrawOp::Line({196, 123}, {216, 123}, {kBlue, 1}),
          DrawOp::Text("42.0 cm", {210, 246}, kFont, kRed)}},
        {"the region moved by (-12, 30), the check view's camera",
         true,
         -12,
         30,
         SENSOR_CHECK_VIEW,
         {DrawOp::Line({184, 77}, {204, 77}, {kRed, 1}),
          DrawOp::Line({184, 226}, {204, 226}, {kRed, 1}),
          DrawOp::Line({91, 143}, {91, 163}, {kRed, 1}),
          DrawOp::Line({297, 143}, {297, 163}, {kRed, 1}),
          DrawOp::Line({71, 153}, {317, 153}, {kRed, 1}),
          DrawOp::Text("50.0 cm", {317, 163}, kFont, kRed),
          DrawOp::Line({194, 57}, {194, 246}, {kRed, 1}),
          DrawOp::Line({184, 153}, {204, 153}, {kBlue, 1}),
          DrawOp::Text("67.0 cm", {198, 246}, kFont, kRed)}},
    };
    // Each case sets the moved flag, both shift components and the sensor type, which alone picks
    // the 42.0 or 67.0 length.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.m_roiMoved = c.moved ? 1 : 0;
        camera.m_roiShift.x = c.shiftX;
        camera.m_roiShift.y = c.shiftY;
        camera.m_sensorType = c.sensorType;
        std::vector<DrawOp> want{Frame(1), DrawOp::Outline({46, 20, 0, 0}, {kGreen, 1})};
        want.insert(want.end(), markers.begin(), markers.end());
        want.insert(want.end(), c.ruler.begin(), c.ruler.end());
        EXPECT_EQ(PanelOps(1), want);
    }
    // Leaves the main camera's sensor type at SENSOR_TOP_MAIN after the loop has set it to
    // SENSOR_CHECK_VIEW.
    camera.m_sensorType = SENSOR_TOP_MAIN;
}

TEST_F(PanelPaintTest, TheSideCamerasRulerCarriesTheTeeDistance) {
    CheckOnly(2, kPanel2.ballDirectionMode);
    const std::vector<DrawOp> ops = PanelOps(2);
    ASSERT_FALSE(ops.empty());
    // The paint ends with the ruler's vertical length, so the last op is that text.
    EXPECT_EQ(ops.back().text, "42.0 cm");
    EXPECT_EQ(ops.back().colour, kRed);
}

// The panels read what the capture threads write (frames, tracked rectangles, measured lights)
// while both cameras run, in every mode; the thread sanitizer sees each read and write.
class PanelPaintWhileCapturing : public camera_test::CameraFixture {
  protected:
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    QuietHost m_host;
    ui::FakeToolkit m_toolkit;
};

TEST_F(PanelPaintWhileCapturing, EveryModePaintsBesideTheRunningCaptureLoops) {
    // Both cameras are given devices before the dialog exists, so both capture threads are running
    // once Create returns.
    fake_camera::Library::Get().Reset({fake_camera::MainCamera(), fake_camera::SideCamera()});
    CSorvaneDlg dialog(m_toolkit, m_host);
    ASSERT_TRUE(dialog.Create());
    ui::FakeWindow& window = *m_toolkit.Find(dialog);
    window.UserRestore();
    ASSERT_TRUE(dialog.m_mainCamera.m_isCapturing);
    ASSERT_TRUE(dialog.m_sideCamera.m_isCapturing);
    for (const SetupMode mode :
         {SetupMode::Game, SetupMode::CheckLight, SetupMode::BallDirection, SetupMode::ClubArea}) {
        // Both panels are switched through the mode switch itself, not by setting the boxes, as
        // PanelPaintTest does.
        dialog.SwitchMode(1, mode);
        dialog.SwitchMode(2, mode);
        for (int paint = 0; paint < 3; ++paint) {
            // Each paint waits until both threads have published a new frame since the last one,
            // so every paint overlaps fresh capture writes.
            const std::uint64_t main = dialog.m_mainCamera.m_frameSnapshot.PublishedCount();
            const std::uint64_t side = dialog.m_sideCamera.m_frameSnapshot.PublishedCount();
            ASSERT_TRUE(camera_test::Eventually([&] {
                return dialog.m_mainCamera.m_frameSnapshot.PublishedCount() > main &&
                       dialog.m_sideCamera.m_frameSnapshot.PublishedCount() > side;
            }));
            const std::vector<DrawOp> ops = window.Paint();
            // Whatever the mode, each paint draws exactly one frame per panel.
            EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                                    [](const DrawOp& op) { return op.kind == ui::DrawKind::Grey; }),
                      2);
        }
    }
    // Closing the window stops the main camera's capture loop.
    window.ClickCloseBox();
    EXPECT_FALSE(dialog.m_mainCamera.m_isCapturing);
}

}  // namespace
