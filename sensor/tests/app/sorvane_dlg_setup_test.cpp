// The main window's setup controls and mouse editing on the fake toolkit, clicked as an
// operator clicks them, over the stand-in camera library: the mode switch and what each mode
// shows, the brightness, the start position, the reset, the club list and the two shared
// lists, the adjustments, the golf-client choice, "view front", the check points picked and
// moved, and the club areas dragged.
#include <gtest/gtest.h>

#include <span>

#include <cfloat>
#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/host_tuning.h"
#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/manual_clock.h"
#include "platform/ui/fake_toolkit.h"
#include "quiet_host.h"

namespace {

using namespace camera_test;
using namespace dlg102;
using fake_camera::Call;
using fake_camera::Library;
namespace ui = platform::ui;

// Test fixture for the dialog's setup controls and mouse editing. It builds a fake toolkit, a
// quiet host and a manual clock, and the dialog over them, and gives panel-indexed helpers to
// reach each camera, its controls and its saved settings. Members are built in declaration order
// and destroyed in reverse, so m_dialog, declared last, is built after the toolkit and host it
// takes references to and torn down before them.
class SorvaneDlgSetup : public CameraFixture {
  protected:
    // Closes the window through its close box while it is still open, so the dialog's own close
    // handling runs before the members it uses are destroyed. It then empties the fake library, so
    // the next test starts with no cameras and no logged calls.
    ~SorvaneDlgSetup() override {
        // Find can return null, for example when Create failed, so the window is closed only when
        // it exists and is still open.
        if (ui::FakeWindow* window = m_toolkit.Find(m_dialog); window && window->Open())
            window->ClickCloseBox();
        Library::Get().Reset({});
    }

    // The window shown modeless and restored by the operator, with `cameras` on the bus.
    ui::FakeWindow& Open(std::vector<fake_camera::Camera> cameras = {}) {
        // The library is reset before Create so that the dialog finds exactly `cameras` on the bus
        // when it opens them. The default empty list leaves the bus with no cameras.
        Library::Get().Reset(std::move(cameras));
        EXPECT_TRUE(m_dialog.Create());
        ui::FakeWindow* window = m_toolkit.Find(m_dialog);
        EXPECT_NE(window, nullptr);
        // Unlocked as after the password: the restore does not lock the window again.
        m_dialog.m_lockHandled = true;
        // The checks here are EXPECT rather than ASSERT because a helper that returns a reference
        // cannot use gtest's ASSERT macros, which need a void return.
        EXPECT_TRUE(window->UserRestore());
        return *window;
    }

    // Panel 1 is the main camera and any other value is the side camera. The cast gives both
    // branches of the conditional the same type, CMainCamera&.
    CMainCamera& Camera(int panel) {
        return panel == 1 ? static_cast<CMainCamera&>(m_dialog.m_mainCamera)
                          : m_dialog.m_sideCamera;
    }
    // Panel 1 maps to kPanel1's control ids and every other value maps to kPanel2's.
    static const PanelControls& Controls(int panel) { return panel == 1 ? kPanel1 : kPanel2; }
    // Returns the client-area point where the panel's image starts; the mouse helpers below add
    // panel coordinates to it.
    ui::Point PanelOrigin(int panel) const {
        return panel == 1 ? m_dialog.m_panel1Origin : m_dialog.m_panel2Origin;
    }
    // A client point at panel coordinates (x, y).
    ui::Point At(int panel, int x, int y) const {
        // If a panel's origin were (400, 10), for example, then At(panel, 25, 25) would be the
        // client point (425, 35).
        const ui::Point origin = PanelOrigin(panel);
        return {origin.x + x, origin.y + y};
    }
    // The library's calls since `from`, of one function, on one camera index.
    static std::vector<Call> CallsSince(std::size_t from, const std::string& function, int index) {
        // Copies the whole call log and keeps only entries at position `from` or later. Tests pass
        // the log size taken just before an action, so only that action's calls count. An index of
        // -1 selects calls recorded with no camera index, such as SetStartPos.
        const std::vector<Call> all = Library::Get().Calls();
        std::vector<Call> matching;
        for (std::size_t k = from; k < all.size(); ++k)
            if (all[k].function == function && all[k].index == index) matching.push_back(all[k]);
        return matching;
    }
    // Returns a copy of one check point read under the camera's area lock, so the capture threads
    // cannot change it halfway through the read. The caller chooses the upper or lower set and
    // index k.
    CRectT CheckPoint(int panel, bool upper, int k) {
        CMainCamera& camera = Camera(panel);
        std::lock_guard lock(camera.m_areaLock);
        return upper ? camera.m_checkPoints.upperRects[k] : camera.m_checkPoints.lowerRects[k];
    }
    // Reads, under the same lock, the first rectangle of club-area pair `pair`, which is the one
    // the mouse editing moves and resizes.
    CRectT ClubAreaAsSetUp(int panel, int pair) {
        CMainCamera& camera = Camera(panel);
        std::lock_guard lock(camera.m_areaLock);
        return camera.m_clubAreas[pair][0];
    }
    // Reads one integer from a settings file in the test directory. When the file or key is absent
    // it returns -12345, so a missing key fails any check that expects a real saved value,
    // including 0 or -1.
    int IniInt(const char* file, const char* section, const char* key) const {
        return platform::profile::ReadInt(Path(file), section, key, -12345);
    }

    // The club choice and the light check wait for the capture threads: at once here.
    platform::testing::ManualClock m_clock;
    // Routes the platform clock to m_clock for the whole fixture. It is declared after m_clock so
    // that it is built after the clock and released before it.
    platform::clock::ScopedTimeSource m_time{m_clock};
    // Points the relauncher program at the path "no-relauncher" in the test directory for the
    // fixture's life.
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
    QuietHost m_host;
    ui::FakeToolkit m_toolkit;
    // The dialog under test. It is declared last so that the toolkit and host it is built with
    // outlive it.
    CSorvaneDlg m_dialog{m_toolkit, m_host};
};

// Which of a panel's setup controls show in each mode.
struct Shown {
    // Every flag defaults to false, so each mode's value below names only the controls that mode
    // shows.
    bool arrows = false, reset = false, save = false, lightCheck = false, viewFront = false,
         viewPopup = false, apply = false, brightness = false;
};

// For each panel and mode, this clicks the mode's box and then checks the four boxes, the camera's
// mode flags, the dialog's point-edit flag, the club choice and which of the panel's controls are
// visible.
TEST_F(SorvaneDlgSetup, EachModeChecksItsBoxAloneSetsTheCameraAndShowsItsControls) {
    ui::FakeWindow& window = Open();
    struct Case {
        int panel;
        SetupMode mode;
        // The expected values of the camera's three mode flags and of the dialog's point-edit flag
        // after the switch.
        std::uint8_t checkLight, clubAreaEdit, ballDirection, pointEdit;
        Shown shown;
    };
    const Shown none{};
    const Shown ballDirection{.arrows = true, .reset = true, .save = true};
    const Shown checkLight{.lightCheck = true,
                           .viewFront = true,
                           .viewPopup = true,
                           .apply = true,
                           .brightness = true};
    const Shown clubArea{.reset = true, .apply = true};
    // Each panel's run ends in Game, so panel 1 is back in game mode for panel 2's cases, where
    // the final check expects the other panel's game box to be checked.
    const Case cases[] = {
        {1, SetupMode::CheckLight, 1, 0, 0, 1, checkLight},
        {1, SetupMode::BallDirection, 0, 0, 1, 1, ballDirection},
        {1, SetupMode::ClubArea, 0, 1, 0, 0, clubArea},
        {1, SetupMode::Game, 0, 0, 0, 0, none},
        {2, SetupMode::ClubArea, 0, 1, 0, 0, clubArea},
        {2, SetupMode::CheckLight, 1, 0, 0, 1, checkLight},
        {2, SetupMode::BallDirection, 0, 0, 1, 1, ballDirection},
        {2, SetupMode::Game, 0, 0, 0, 0, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "panel " << c.panel << " mode " << static_cast<int>(c.mode));
        const PanelControls& p = Controls(c.panel);
        // The box is picked by using the mode's integer value as an index, so this order must
        // follow SetupMode's values: Game, CheckLight, BallDirection, ClubArea.
        const int boxes[] = {p.gameMode, p.checkLightMode, p.ballDirectionMode, p.clubAreaMode};
        const int box = boxes[static_cast<int>(c.mode)];
        // The info field is filled before each switch so that the empty text afterwards shows the
        // switch cleared it.
        m_dialog.SetText(p.sensorInfo, "old");
        // The driver is chosen before each switch, so only the check-light mode can be what turns
        // the club to the iron.
        ASSERT_TRUE(window.Choose(kClub, CLUB_DRIVER));
        // A picked point is let go by every switch.
        {
            std::lock_guard lock(Camera(c.panel).m_areaLock);
            // State 2 marks the point as picked. After the switch, state 1 shows it was let go but
            // still takes part.
            Camera(c.panel).m_checkPoints.lowerRects[2].m_state = 2;
        }

        ASSERT_TRUE(window.Click(box));
        // Only the clicked box is checked; the other three of the same panel are cleared.
        for (const int other : boxes) EXPECT_EQ(window.Checked(other), other == box) << other;
        EXPECT_EQ(window.Text(p.sensorInfo), "");
        const CMainCamera& camera = Camera(c.panel);
        EXPECT_EQ(camera.m_checkLightMode, c.checkLight);
        EXPECT_EQ(camera.m_clubAreaEditMode, c.clubAreaEdit);
        EXPECT_EQ(camera.m_ballDirectionMode, c.ballDirection);
        // The point-edit flag lives on the dialog, one per panel, not on the camera.
        EXPECT_EQ(c.panel == 1 ? m_dialog.m_pointEdit1 : m_dialog.m_pointEdit2, c.pointEdit);
        EXPECT_EQ(CheckPoint(c.panel, false, 2).m_state, 1);
        // The light check runs on the irons' lights: both cameras and the list.
        const int club = c.mode == SetupMode::CheckLight ? CLUB_IRON : CLUB_DRIVER;
        EXPECT_EQ(window.Selection(kClub), club);
        EXPECT_EQ(m_dialog.m_mainCamera.m_clubType, club);
        EXPECT_EQ(m_dialog.m_sideCamera.m_clubType, club);

        // Each of the panel's setup controls paired with whether the current mode shows it. Any
        // control not listed for a mode must be hidden.
        const struct {
            int id;
            bool shown;
        } controls[] = {
            {p.left, c.shown.arrows},
            {p.right, c.shown.arrows},
            {p.top, c.shown.arrows},
            {p.bottom, c.shown.arrows},
            {p.reset, c.shown.reset},
            {p.save, c.shown.save},
            {p.lightCheck, c.shown.lightCheck},
            {p.viewFront, c.shown.viewFront},
            {p.viewPopup, c.shown.viewPopup},
            {p.apply, c.shown.apply},
            {p.brightnessLabel, c.shown.brightness},
            {p.brightness, c.shown.brightness},
            {p.brightnessSpin, c.shown.brightness},
        };
        for (const auto& control : controls)
            EXPECT_EQ(window.Visible(control.id), control.shown) << control.id;
        // The other panel keeps its game mode.
        EXPECT_TRUE(window.Checked(Controls(3 - c.panel).gameMode));
    }
}

// In the check-light mode, "view front" toggles the camera's front view and changes what the light
// check does. Switching to another mode turns the front view off.
TEST_F(SorvaneDlgSetup, LeavingTheCheckLightModeTakesTheCameraBackFromTheFront) {
    ui::FakeWindow& window = Open();
    ASSERT_TRUE(window.Click(kPanel1.checkLightMode));
    ASSERT_TRUE(window.Click(kPanel1.viewFront));
    EXPECT_EQ(m_dialog.m_mainCamera.m_viewFront, 1);
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "Check the light in front of tee");
    EXPECT_FALSE(window.Visible(kPanel1.lightCheck));
    // While the camera looks at the front, the light check's gain is the camera's own gain.
    EXPECT_EQ(m_dialog.LightCheckGain(1), m_dialog.m_mainCamera.m_gain);
    // Looking at the front, the light check only clears the info field.
    m_dialog.StartLightCheck(1);
    EXPECT_EQ(window.Text(kPanel1.sensorInfo), "");
    // No timer is armed, so no light check follows.
    EXPECT_FALSE(window.TimerArmed(SENSOR_LIGHT_CHECK1_TIMER));
    // A second click turns the front view off again and brings the light-check button back.
    ASSERT_TRUE(window.Click(kPanel1.viewFront));
    EXPECT_EQ(m_dialog.m_mainCamera.m_viewFront, 0);
    EXPECT_TRUE(window.Visible(kPanel1.lightCheck));

    // The front view is turned on again, and m_roiMoved is cleared so that its value after the
    // switch shows the switch set it.
    ASSERT_TRUE(window.Click(kPanel1.viewFront));
    m_dialog.m_mainCamera.m_roiMoved = 0;
    // Leaving the check-light mode unchecks "view front", clears the camera's flag and marks the
    // region as moved.
    ASSERT_TRUE(window.Click(kPanel1.ballDirectionMode));
    EXPECT_FALSE(window.Checked(kPanel1.viewFront));
    EXPECT_EQ(m_dialog.m_mainCamera.m_viewFront, 0);
    EXPECT_EQ(m_dialog.m_mainCamera.m_roiMoved, 1);
}

// Two fake cameras are on the bus, so the main camera gets index 0 and the side camera gets index
// 1.
TEST_F(SorvaneDlgSetup, ApplyBrightnessSendsExposureGainGammaAndFlipsInOrderAndSaves) {
    ui::FakeWindow& window = Open({fake_camera::MainCamera(), fake_camera::SideCamera()});
    ASSERT_EQ(m_dialog.m_mainCamera.m_cameraIndex, 0);
    ASSERT_TRUE(window.Click(kPanel1.checkLightMode));
    // Any gamma already on the camera is overwritten: apply sends 0 whatever m_gamma held.
    m_dialog.m_mainCamera.m_gamma = 50;
    ASSERT_TRUE(window.Type(kPanel1.brightness, "123"));
    // The log size before the click, so CallsSince sees only the calls apply makes.
    const std::size_t before = Library::Get().Calls().size();
    ASSERT_TRUE(window.Click(kPanel1.apply));
    // Exposure is always sent as 1000 and gain as the typed value. Gamma and both flips are sent
    // as 0, with FLIP sent twice.
    const std::vector<Call> want = {
        {"SetControlValue", {Duvix_EXPOSURE, 1000, Duvix_FALSE}, 0},
        {"SetControlValue", {Duvix_GAIN, 123, Duvix_FALSE}, 0},
        {"SetControlValue", {Duvix_GAMMA, 0, Duvix_FALSE}, 0},
        {"SetControlValue", {Duvix_FLIP, 0, Duvix_FALSE}, 0},
        {"SetControlValue", {Duvix_FLIP, 0, Duvix_FALSE}, 0},
    };
    // The whole sequence is compared in order, so a reordered or extra SetControlValue on camera 0
    // fails.
    EXPECT_EQ(CallsSince(before, "SetControlValue", 0), want);
    EXPECT_TRUE(CallsSince(before, "SetControlValue", 1).empty()) << "the side camera stays";
    EXPECT_EQ(window.Position(kPanel1.brightnessSpin), 123);
    EXPECT_EQ(IniInt("setting_top.ini", "setting", "gain"), 123);
    EXPECT_EQ(IniInt("setting_top.ini", "setting", "gamma"), 0);
    // In the check-light mode the frame at the new gain becomes the reference image.
    EXPECT_TRUE(std::filesystem::exists(Path("setting.bmp")));

    // What the field holds, read by the strict reading: digits only, held to the int range.
    struct Case {
        const char* typed;
        int gain;
    };
    // An empty field reads as 0 and leading zeros are dropped. 99999999999 is beyond INT_MAX
    // (2147483647), so it is held to INT_MAX.
    for (const Case c : {Case{"", 0}, Case{"0042", 42}, Case{"99999999999", INT_MAX}}) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(window.Type(kPanel1.brightness, c.typed));
        ASSERT_TRUE(window.Click(kPanel1.apply));
        EXPECT_EQ(m_dialog.m_mainCamera.m_gain, c.gain);
    }
}

// The spin writes its new position into the brightness field as text, and in both directions.
TEST_F(SorvaneDlgSetup, TheSpinShowsItsNextPositionInTheBrightnessField) {
    ui::FakeWindow& window = Open();
    ASSERT_TRUE(window.Click(kPanel2.checkLightMode));
    // The spin starts at 300, set directly, so one step up must give "301" and one step down must
    // give "300" again.
    m_dialog.SetPosition(kPanel2.brightnessSpin, 300);
    ASSERT_TRUE(window.Spin(kPanel2.brightnessSpin, +1));
    EXPECT_EQ(window.Text(kPanel2.brightness), "301");
    EXPECT_EQ(window.Position(kPanel2.brightnessSpin), 301);
    ASSERT_TRUE(window.Spin(kPanel2.brightnessSpin, -1));
    EXPECT_EQ(window.Text(kPanel2.brightness), "300");
}

// For each panel, this steps the start position with the arrows and then the reset, in the
// ball-direction mode. After each click it checks the position, the single SetStartPos call and
// the saved ini values.
TEST_F(SorvaneDlgSetup, TheArrowsMoveTheStartByTwoPixelsAndTheResetTakesItBack) {
    ui::FakeWindow& window = Open();
    for (const int panel : {1, 2}) {
        SCOPED_TRACE(panel);
        const PanelControls& p = Controls(panel);
        CMainCamera& camera = Camera(panel);
        const int roiX = camera.m_whiteNum.m_roiX;
        const int roiY = camera.m_whiteNum.m_roiY;
        const char* file = panel == 1 ? "setting_top.ini" : "setting_top_side.ini";
        ASSERT_TRUE(window.Click(p.ballDirectionMode));
        struct Step {
            int button;
            int x, y;  // the camera position after it
        };
        // Top adds 2 to y, left adds 2 to x, right takes 2 from x and bottom takes 2 from y. The
        // trace is (0,2), (0,4), (2,4), (0,4), (-2,4), (-2,2), and then the reset returns to
        // (0,0).
        const Step steps[] = {{p.top, 0, 2},    {p.top, 0, 4},     {p.left, 2, 4}, {p.right, 0, 4},
                              {p.right, -2, 4}, {p.bottom, -2, 2}, {p.reset, 0, 0}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.button);
            const std::size_t before = Library::Get().Calls().size();
            ASSERT_TRUE(window.Click(step.button));
            EXPECT_EQ(camera.m_cameraPosition.x, step.x);
            EXPECT_EQ(camera.m_cameraPosition.y, step.y);
            // Each click makes exactly one SetStartPos call, with no camera index, carrying the
            // region's base plus the position. After the fifth step, for example, that is (roiX -
            // 2, roiY + 4).
            EXPECT_EQ(CallsSince(before, "SetStartPos", -1),
                      (std::vector<Call>{{"SetStartPos", {roiX + step.x, roiY + step.y}, -1}}));
            EXPECT_EQ(IniInt(file, "cameraPosition", "x"), step.x);
            EXPECT_EQ(IniInt(file, "cameraPosition", "y"), step.y);
        }
    }
}

// Reset in the club-area mode clears only the chosen club's area, and only on the camera whose
// panel was clicked.
TEST_F(SorvaneDlgSetup, ResetInTheClubAreaModeClearsTheChosenAreaOfThatCameraOnly) {
    ui::FakeWindow& window = Open();
    ASSERT_TRUE(window.Choose(kClub, CLUB_PUTTER));
    ASSERT_TRUE(window.Click(kPanel1.clubAreaMode));
    for (const int panel : {1, 2})
        for (int club : {CLUB_DRIVER, CLUB_IRON, CLUB_PUTTER}) {
            // Every club's area on both cameras is given the same nonzero origin and size, so the
            // one that reset clears stands out from the others.
            Camera(panel).SetClubAreaOrigin(club, 10, 20);
            Camera(panel).SetClubAreaSize(club, 30, 40);
        }
    // A start position is set so the test can show that this reset leaves it alone.
    Camera(1).m_cameraPosition.x = 8;
    ASSERT_TRUE(window.Click(kPanel1.reset));
    // These are the pair indexes the test reads for the putter's and the iron's areas.
    constexpr int kPutterPair = 4, kIronPair = 1;
    const CRectT putter = ClubAreaAsSetUp(1, kPutterPair);
    // The sum of origin and size must be 0, which is checked here as an all-cleared area.
    EXPECT_EQ(putter.m_x + putter.m_y + putter.m_width + putter.m_height, 0);
    EXPECT_EQ(ClubAreaAsSetUp(1, kIronPair).m_width, 30);
    EXPECT_EQ(ClubAreaAsSetUp(2, kPutterPair).m_width, 30) << "the side camera keeps its area";
    EXPECT_EQ(Camera(1).m_cameraPosition.x, 8) << "the start position is not reset";
}

// Choosing bunker sets both cameras' club type and turns on the side camera's club-area detection.
TEST_F(SorvaneDlgSetup, TheClubAndTheSharedListsSetBothCamerasAndSaveThem) {
    ui::FakeWindow& window = Open();
    ASSERT_TRUE(window.Choose(kClub, CLUB_BUNKER));
    EXPECT_EQ(m_dialog.m_mainCamera.m_clubType, CLUB_BUNKER);
    EXPECT_EQ(m_dialog.m_sideCamera.m_clubType, CLUB_BUNKER);
    EXPECT_EQ(m_dialog.m_sideCamera.m_clubAreaDetection, 1);
    struct Case {
        int entry, hand;
    };
    // Scan-type entries map to the hand value as 1→1, 2→0 and 0→-1. Each choice is set on both
    // cameras and saved in both files.
    for (const Case c : {Case{1, 1}, Case{2, 0}, Case{0, -1}}) {
        SCOPED_TRACE(c.entry);
        ASSERT_TRUE(window.Choose(kScanType, c.entry));
        EXPECT_EQ(m_dialog.m_mainCamera.m_isRightHand, c.hand);
        EXPECT_EQ(m_dialog.m_sideCamera.m_isRightHand, c.hand);
        EXPECT_EQ(IniInt("setting_top.ini", "SensorSetting", "isRightHand"), c.hand);
        EXPECT_EQ(IniInt("setting_top_side.ini", "SensorSetting", "isRightHand"), c.hand);
    }
    // The driver-ready entry is stored as chosen on both cameras. Only the side camera's file is
    // read back here.
    for (const int entry : {1, 0}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(window.Choose(kDriverReady, entry));
        EXPECT_EQ(m_dialog.m_mainCamera.m_driverReady, entry);
        EXPECT_EQ(m_dialog.m_sideCamera.m_driverReady, entry);
        EXPECT_EQ(IniInt("setting_top_side.ini", "SensorSetting", "driverReady"), entry);
    }
}

// All ten adjustment fields are typed, applied once, and then read back from both cameras and from
// both files.
TEST_F(SorvaneDlgSetup, TheAdjustmentsReadEachFieldStrictlyIntoBothCamerasAndSaveBoth) {
    ui::FakeWindow& window = Open();
    // Forty nines is far beyond any field's range, so it shows the value being held to the field's
    // limit.
    const std::string longRun(40, '9');
    struct Field {
        int id;
        std::string typed;
        // A pointer to a member of CorrectionSettings lets one table name which value each field
        // sets.
        float CorrectionSettings::*value;
        float want;
    };
    // A leading number is kept even with trailing text, as "-0.5 deg" shows. "nan", "inf", hex and
    // letters all read as 0. "1e3" reads as 1000.
    const Field fields[] = {
        {kHAngleAdjForPlus, "1.25", &CorrectionSettings::HAngleAdjForPlus, 1.25f},
        {kHAngleAdjForPlusForPutter, "-0.5 deg", &CorrectionSettings::HAngleAdjForPlusForPutter,
         -0.5f},
        {kVAngleDriverAdjForPlus, "nan", &CorrectionSettings::VAngleDriverAdjForPlus, 0.0f},
        {kVAngleIronAdjForPlus, "inf", &CorrectionSettings::VAngleIronAdjForPlus, 0.0f},
        {kSpeedAdjForMulti, "0x10", &CorrectionSettings::speedAdjForMulti, 0.0f},
        {kSpeedPuttingAdjForMulti, "abc", &CorrectionSettings::speedPuttingAdjForMulti, 0.0f},
        // Held to the field's range: no correction can then leave a finite number.
        {kSideSpinAdjForMulti, longRun, &CorrectionSettings::sideSpinAdjForMulti, 1000.0f},
        {kSideSpinAdjForMultiSlice, "-" + longRun, &CorrectionSettings::sideSpinAdjForMulti_Slice,
         -1000.0f},
        {kSideSpinAdjForPlus, "12", &CorrectionSettings::sideSpinAdjForPlus, 12.0f},
        {kBackSpinAdjForMulti, "1e3", &CorrectionSettings::backSpinAdjForMulti, 1000.0f},
    };
    for (const Field& field : fields) ASSERT_TRUE(window.Type(field.id, field.typed));
    ASSERT_TRUE(window.Click(kApplyAdjustments));
    for (const int panel : {1, 2}) {
        const CorrectionSettings values = Camera(panel).GetCorrectionSettings();
        for (const Field& field : fields)
            EXPECT_EQ(values.*field.value, field.want) << panel << " " << field.typed;
    }
    // Both files keep them: a camera that loads its settings again has them.
    for (const int panel : {1, 2}) {
        CMainCamera& camera = Camera(panel);
        // The value is zeroed in memory and then the file is loaded again, so reading 1.25 proves
        // that apply wrote it to the file.
        camera.EditCorrectionSettings(
            [](CorrectionSettings& values) { values.HAngleAdjForPlus = 0; });
        camera.LoadSettings();
        EXPECT_EQ(camera.GetCorrectionSettings().HAngleAdjForPlus, 1.25f) << panel;
        EXPECT_EQ(camera.GetCorrectionSettings().backSpinAdjForMulti, 1000.0f) << panel;
    }
}

// The fields are ten of the correction values: "apply" leaves the others each camera's own, in
// the camera and in its file.
TEST_F(SorvaneDlgSetup, TheAdjustmentsLeaveEachCamerasOtherCorrectionValuesAsTheyWere) {
    ui::FakeWindow& window = Open();
    struct Own {
        float CorrectionSettings::*value;
        const char* section;
        const char* key;
    };
    const Own own[] = {
        {&CorrectionSettings::shotAngleAdj, "HAngleAdj", "shotAngleAdj"},
        {&CorrectionSettings::VAngleDriverAdjForMulti, "VAngleAdj", "driver"},
        {&CorrectionSettings::VAngleIronAdjForMulti, "VAngleAdj", "iron"},
    };
    // This gives distinct values per camera and per entry: panel 1 gets 11, 12 and 13, and panel 2
    // gets 21, 22 and 23.
    auto ownValue = [](int panel, int k) { return static_cast<float>(10 * panel + k + 1); };
    for (const int panel : {1, 2})
        Camera(panel).EditCorrectionSettings([&](CorrectionSettings& values) {
            for (int k = 0; k < static_cast<int>(std::size(own)); ++k)
                values.*own[k].value = ownValue(panel, k);
        });
    ASSERT_TRUE(window.Type(kHAngleAdjForPlus, "2.5"));
    ASSERT_TRUE(window.Click(kApplyAdjustments));
    for (const int panel : {1, 2}) {
        const char* file = panel == 1 ? "setting_top.ini" : "setting_top_side.ini";
        const CorrectionSettings values = Camera(panel).GetCorrectionSettings();
        EXPECT_EQ(values.HAngleAdjForPlus, 2.5f) << panel;
        for (int k = 0; k < static_cast<int>(std::size(own)); ++k) {
            EXPECT_EQ(values.*own[k].value, ownValue(panel, k)) << panel << " " << own[k].key;
            // ReadDouble falls back to -1 when a key is absent, and the expected values are whole
            // numbers, so the comparison with the float is exact.
            EXPECT_EQ(platform::profile::ReadDouble(Path(file), own[k].section, own[k].key, -1),
                      ownValue(panel, k))
                << panel << " " << own[k].key;
        }
    }
}

// Three tables are applied in turn, each on the state the previous one left: values past the
// limits, values inside them, and the bay's values.
TEST_F(SorvaneDlgSetup, EachAdjustmentIsHeldToItsRangeWhichHoldsTheDefaultsAndTheBaysValues) {
    ui::FakeWindow& window = Open();
    struct Field {
        int id;
        std::string typed;
        float CorrectionSettings::*value;
        float want;
        std::string shown;  // the field's text after "apply"
    };
    // Beyond the limits, the angles are held to ±40 (H) and ±80 (V). The speed fields go to -100
    // and 1000, the multi side-spin fields to ±1000, the plus side spin to 10000 and the back spin
    // to -100. The clamped angles are shown with one decimal and the other fields as whole
    // numbers.
    const Field beyond[] = {
        {kHAngleAdjForPlus, "1e6", &CorrectionSettings::HAngleAdjForPlus, 40, "40.0"},
        {kHAngleAdjForPlusForPutter, "-41", &CorrectionSettings::HAngleAdjForPlusForPutter, -40,
         "-40.0"},
        {kVAngleDriverAdjForPlus, "81", &CorrectionSettings::VAngleDriverAdjForPlus, 80, "80.0"},
        {kVAngleIronAdjForPlus, "-99", &CorrectionSettings::VAngleIronAdjForPlus, -80, "-80.0"},
        {kSpeedAdjForMulti, "-500", &CorrectionSettings::speedAdjForMulti, -100, "-100"},
        {kSpeedPuttingAdjForMulti, "1001", &CorrectionSettings::speedPuttingAdjForMulti, 1000,
         "1000"},
        {kSideSpinAdjForMulti, "-1e30", &CorrectionSettings::sideSpinAdjForMulti, -1000, "-1000"},
        {kSideSpinAdjForMultiSlice, "2000", &CorrectionSettings::sideSpinAdjForMulti_Slice, 1000,
         "1000"},
        {kSideSpinAdjForPlus, "1e9", &CorrectionSettings::sideSpinAdjForPlus, 10000, "10000"},
        {kBackSpinAdjForMulti, "-101", &CorrectionSettings::backSpinAdjForMulti, -100, "-100"},
    };
    // Inside: the values a new camera starts with (the iron's 3.0), and those the bay's
    // calibration writes (simulator/rig/src/bay_corrections.h: 1.4 and 4.9), stay as typed.
    const Field inside[] = {
        {kHAngleAdjForPlus, "0.2", &CorrectionSettings::HAngleAdjForPlus, 0.2f, "0.2"},
        {kHAngleAdjForPlusForPutter, "0", &CorrectionSettings::HAngleAdjForPlusForPutter, 0, "0"},
        {kVAngleDriverAdjForPlus, "0", &CorrectionSettings::VAngleDriverAdjForPlus, 0, "0"},
        {kVAngleIronAdjForPlus, "3.0", &CorrectionSettings::VAngleIronAdjForPlus, 3.0f, "3.0"},
        {kSpeedAdjForMulti, "-99", &CorrectionSettings::speedAdjForMulti, -99, "-99"},
        {kSpeedPuttingAdjForMulti, "999", &CorrectionSettings::speedPuttingAdjForMulti, 999, "999"},
        {kSideSpinAdjForMulti, "-9", &CorrectionSettings::sideSpinAdjForMulti, -9, "-9"},
        {kSideSpinAdjForMultiSlice, "0", &CorrectionSettings::sideSpinAdjForMulti_Slice, 0, "0"},
        {kSideSpinAdjForPlus, "-152.8", &CorrectionSettings::sideSpinAdjForPlus, -152.8f, "-152.8"},
        {kBackSpinAdjForMulti, "-100", &CorrectionSettings::backSpinAdjForMulti, -100, "-100"},
    };
    const Field bay[] = {
        {kVAngleDriverAdjForPlus, "1.4", &CorrectionSettings::VAngleDriverAdjForPlus, 1.4f, "1.4"},
        {kVAngleIronAdjForPlus, "4.9", &CorrectionSettings::VAngleIronAdjForPlus, 4.9f, "4.9"},
    };
    // Each table overwrites the same ten fields, so every table's checks see only its own typed
    // values.
    for (const auto& table : {std::span<const Field>(beyond), std::span<const Field>(inside),
                              std::span<const Field>(bay)}) {
        for (const Field& field : table) ASSERT_TRUE(window.Type(field.id, field.typed));
        ASSERT_TRUE(window.Click(kApplyAdjustments));
        for (const int panel : {1, 2}) {
            const CorrectionSettings values = Camera(panel).GetCorrectionSettings();
            for (const Field& field : table)
                EXPECT_EQ(values.*field.value, field.want) << panel << " " << field.typed;
        }
        // The field text is checked too: a held value is written back into its field, and a value
        // inside the range is shown as typed.
        for (const Field& field : table)
            EXPECT_EQ(window.Text(field.id), field.shown) << field.typed;
    }
}

// The golf client is chosen through an open-file dialog. Cancelling changes nothing, and a chosen
// file's name is stored in the global and in process.txt.
TEST_F(SorvaneDlgSetup, TheGolfClientIsChosenByFileAndKeptInProcessTxt) {
    ui::FakeWindow& window = Open();
    g_golfClientExeName.Set("Before");
    // With no answer, the click must leave the name as it was and create no process.txt.
    m_toolkit.AnswerNextOpenFile(std::nullopt);  // the operator cancels
    ASSERT_TRUE(window.Click(kProcess));
    EXPECT_EQ(g_golfClientExeName.Get(), "Before");
    EXPECT_FALSE(std::filesystem::exists(Path("process.txt")));

    // Only the last part of the chosen path, "GolfClient", is kept and written to process.txt.
    m_toolkit.AnswerNextOpenFile(m_dir / "clients" / "GolfClient");
    ASSERT_TRUE(window.Click(kProcess));
    EXPECT_EQ(g_golfClientExeName.Get(), "GolfClient");
    EXPECT_EQ(ReadText("process.txt"), "GolfClient");
    EXPECT_EQ(ReadGolfClientExeName(Path("process.txt")), "GolfClient");

    // Both clicks asked for a file. The options checked here are those of the second request.
    ASSERT_EQ(m_toolkit.OpenFileRequests().size(), 2u);
    const ui::OpenFileOptions& asked = m_toolkit.OpenFileRequests().back();
    EXPECT_EQ(asked.title, "GolfClient File");
    EXPECT_EQ(asked.initialName, "GolfClient File");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].label, "GolfClient (*.exe)");
    EXPECT_EQ(asked.filters[0].patterns, std::vector<std::string>{"*.exe"});
    EXPECT_EQ(asked.filters[1].label, "All files (*)");
    EXPECT_TRUE(asked.mustExist);
    // Both sides are canonicalised so that different spellings of the same test directory compare
    // equal.
    EXPECT_EQ(std::filesystem::weakly_canonical(asked.initialFolder),
              std::filesystem::weakly_canonical(m_dir.Path()));
    // The global is cleared so that later tests do not start with this name.
    g_golfClientExeName.Set("");
}

// The calibration save refuses markers at the same level. It keeps the old meter value and shows a
// message; once the bottom marker is lower, it saves.
TEST_F(SorvaneDlgSetup, TheCalibrationSaveRefusesLevelMarkersAndSaysSo) {
    ui::FakeWindow& window = Open();
    ASSERT_TRUE(window.Click(kPanel2.ballDirectionMode));
    CMainCamera& side = Camera(2);
    {
        std::lock_guard lock(side.m_areaLock);
        // The upper and lower markers are both put at y 50, which is the case the save refuses.
        side.m_checkPoints.upperRects[3].Set(100, 50, 22, 22);
        side.m_checkPoints.lowerRects[1].Set(120, 50, 22, 22);
    }
    const int meter = side.m_meterForImageRatio;
    ASSERT_TRUE(window.Click(kPanel2.save));
    // The refused save leaves the meter ratio unchanged.
    EXPECT_EQ(side.m_meterForImageRatio, meter);
    EXPECT_EQ(window.Text(kPanel2.sensorInfo), "Put the bottom marker below the top marker");
    {
        std::lock_guard lock(side.m_areaLock);
        // The bottom marker is moved down to y 239, below the top one, so the next save goes
        // through.
        side.m_checkPoints.lowerRects[1].Set(100, 239, 22, 22);
    }
    ASSERT_TRUE(window.Click(kPanel2.save));
    // The save computes 42 for these markers and writes the same value to the side camera's file.
    EXPECT_EQ(side.m_meterForImageRatio, 42);
    EXPECT_EQ(IniInt("setting_top_side.ini", "meterForImageRatio", "meter"), 42);
}

// --- The mouse editing

class SorvaneDlgMouse : public SorvaneDlgSetup {
  protected:
    // Points apart from each other on panel `panel`'s camera, all taking part.
    void PlacePoints(int panel) {
        // Upper points go at y 20 and lower points at y 200, each 22 by 22, with x = 20 + 40·k.
        // Upper point 2, for example, spans x 100 to 122.
        CMainCamera& camera = Camera(panel);
        std::lock_guard lock(camera.m_areaLock);
        for (int k = 0; k < CMainCamera::kUpperCheckPoints; ++k) {
            camera.m_checkPoints.upperRects[k].Set(20 + 40 * k, 20, 22, 22);
            // State 1 means the point takes part in the editing but is not picked.
            camera.m_checkPoints.upperRects[k].m_state = 1;
        }
        for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k) {
            camera.m_checkPoints.lowerRects[k].Set(20 + 40 * k, 200, 22, 22);
            camera.m_checkPoints.lowerRects[k].m_state = 1;
        }
    }
};

// For each panel in the check-light mode, the first click picks the point under it and the next
// click moves that point and lets it go. A point with state 0 is never picked.
TEST_F(SorvaneDlgMouse, AClickPicksThePointsUnderItAndTheNextPutsThePickedPointDown) {
    ui::FakeWindow& window = Open();
    for (const int panel : {1, 2}) {
        SCOPED_TRACE(panel);
        ASSERT_TRUE(window.Click(Controls(panel).checkLightMode));
        PlacePoints(panel);
        // The border belongs to the point: upper point 2 spans x 100 .. 122.
        ASSERT_TRUE(window.MouseDown(At(panel, 122, 42)));
        // The result of MouseUp is not checked; the state read afterwards is what the test checks.
        window.MouseUp(At(panel, 122, 42));
        // Only point 2 is under the click. Point 1 spans x 60 to 82, so it stays unpicked.
        EXPECT_EQ(CheckPoint(panel, true, 2).m_state, 2);
        EXPECT_EQ(CheckPoint(panel, true, 1).m_state, 1);
        // On a dark frame the click search finds no spot: the point stays centred on the click.
        ASSERT_TRUE(window.MouseDown(At(panel, 150, 120)));
        window.MouseUp(At(panel, 150, 120));
        const CRectT moved = CheckPoint(panel, true, 2);
        EXPECT_EQ(moved.m_x, 139);
        EXPECT_EQ(moved.m_y, 109);
        // After the move the point drops back to state 1, so a further click would pick afresh.
        EXPECT_EQ(moved.m_state, 1);
        // A point out of the editing (m_state 0) is never picked.
        {
            std::lock_guard lock(Camera(panel).m_areaLock);
            // Lower point 3 spans x 140 to 162 and y 200 to 222, so the click at (140, 210) lies
            // on its border, yet the point stays out of the editing.
            Camera(panel).m_checkPoints.lowerRects[3].m_state = 0;
        }
        ASSERT_TRUE(window.MouseDown(At(panel, 140, 210)));
        window.MouseUp(At(panel, 140, 210));
        EXPECT_EQ(CheckPoint(panel, false, 3).m_state, 0);
    }
}

// In the ball-direction mode a picked marker moves to the next click, while other points can be
// marked as picked but are not moved.
TEST_F(SorvaneDlgMouse, InTheBallDirectionOnlyTheFourMarkersMove) {
    ui::FakeWindow& window = Open();
    ASSERT_TRUE(window.Click(kPanel1.ballDirectionMode));
    PlacePoints(1);
    // A copy is kept so the checks below can show that upper point 1 never moves.
    const CRectT upper1 = CheckPoint(1, true, 1);  // at (60, 20)
    // Upper point 0 picked; a click on upper point 1 moves point 0 there, and the edge fit
    // on the dark frame settles it one pixel right and two below the centred place.
    ASSERT_TRUE(window.MouseDown(At(1, 25, 25)));
    window.MouseUp(At(1, 25, 25));
    ASSERT_EQ(CheckPoint(1, true, 0).m_state, 2);
    ASSERT_TRUE(window.MouseDown(At(1, 70, 30)));
    window.MouseUp(At(1, 70, 30));
    const CRectT upper0 = CheckPoint(1, true, 0);
    // Centred on (70, 30), the corner would be at (59, 19). The fit adds 1 and 2, giving (60, 21).
    EXPECT_EQ(upper0.m_x, 70 - 11 + 1);
    EXPECT_EQ(upper0.m_y, 30 - 11 + 2);
    EXPECT_EQ(upper0.m_state, 1);
    // Point 0 was moved onto point 1's place, but point 1 itself keeps its position and state.
    EXPECT_EQ(CheckPoint(1, true, 1).m_x, upper1.m_x);
    EXPECT_EQ(CheckPoint(1, true, 1).m_state, 1);

    // Upper point 1 marked as picked is still no marker: a click elsewhere leaves it.
    ASSERT_TRUE(window.MouseDown(At(1, 70, 30)));
    window.MouseUp(At(1, 70, 30));
    ASSERT_EQ(CheckPoint(1, true, 1).m_state, 2);
    // A click away from every point would move a picked marker, but point 1 stays where it was.
    ASSERT_TRUE(window.MouseDown(At(1, 250, 150)));
    window.MouseUp(At(1, 250, 150));
    EXPECT_EQ(CheckPoint(1, true, 1).m_x, upper1.m_x);
    EXPECT_EQ(CheckPoint(1, true, 1).m_y, upper1.m_y);
}

// On panel 2 in the club-area mode, a press starts a drag at the press point. Moves then set the
// area's size from that corner, but only when both sides come out positive.
TEST_F(SorvaneDlgMouse, AClubAreaIsDraggedFromItsCornerAndKeepsItsLastPositiveSize) {
    ui::FakeWindow& window = Open();
    ASSERT_TRUE(window.Choose(kClub, CLUB_IRON));
    // The iron is chosen first, so the drag edits iron pair 1 on the side camera.
    ASSERT_TRUE(window.Click(kPanel2.clubAreaMode));
    constexpr int kIronPair = 1;
    const CRectT before = ClubAreaAsSetUp(2, kIronPair);
    const CRectT mainBefore = ClubAreaAsSetUp(1, kIronPair);

    // The press moves the area's origin to the press point, (50, 60), and keeps its old size until
    // the mouse moves.
    ASSERT_TRUE(window.MouseDown(At(2, 50, 60)));
    EXPECT_EQ(m_dialog.m_drag2.active, 1);
    CRectT area = ClubAreaAsSetUp(2, kIronPair);
    EXPECT_EQ(area.m_x, 50);
    EXPECT_EQ(area.m_y, 60);
    EXPECT_EQ(area.m_width, before.m_width) << "the size follows the drag";
    struct Move {
        int x, y;  // panel coordinates
        int width, height;
    };
    // Left of, above, or level with the start, and off the panel, the size stays.
    const Move moves[] = {{80, 100, 30, 40}, {40, 120, 30, 40}, {90, 50, 30, 40},
                          {90, 60, 30, 40},  {95, 110, 45, 50}, {400, 130, 45, 50}};
    for (const Move& move : moves) {
        SCOPED_TRACE(testing::Message() << move.x << "," << move.y);
        window.MouseMove(At(2, move.x, move.y));
        area = ClubAreaAsSetUp(2, kIronPair);
        EXPECT_EQ(area.m_width, move.width);
        EXPECT_EQ(area.m_height, move.height);
        EXPECT_EQ(area.m_x, 50);
    }
    // Releasing ends the drag. The release point, (10, 10), does not change the area.
    ASSERT_TRUE(window.MouseUp(At(2, 10, 10)));
    EXPECT_EQ(m_dialog.m_drag2.active, 0);
    // A move after the release must leave the width at 45.
    window.MouseMove(At(2, 150, 150));
    EXPECT_EQ(ClubAreaAsSetUp(2, kIronPair).m_width, 45);
    // The main camera's iron area is untouched by a drag on panel 2.
    const CRectT mainAfter = ClubAreaAsSetUp(1, kIronPair);
    EXPECT_EQ(mainAfter.m_x, mainBefore.m_x);
    EXPECT_EQ(mainAfter.m_width, mainBefore.m_width);
    // The next save of the camera keeps it.
    Camera(2).SaveSettings();
    EXPECT_EQ(IniInt("setting_top_side.ini", "ironArea", "width"), 45);
}

// Presses in the game mode or past a panel's last column change nothing. A press on the last
// column itself starts a drag.
TEST_F(SorvaneDlgMouse, ClicksOutsideEveryPanelAndInTheGameModeChangeNothing) {
    ui::FakeWindow& window = Open();
    // Points are placed so that a game-mode click would have a point to pick.
    PlacePoints(1);
    // Game mode: neither picking nor dragging.
    ASSERT_TRUE(window.MouseDown(At(1, 25, 25)));
    window.MouseUp(At(1, 25, 25));
    // Upper point 0 stays at state 1, so the game-mode click did not pick it.
    EXPECT_EQ(CheckPoint(1, true, 0).m_state, 1);
    ASSERT_TRUE(window.Click(kPanel1.clubAreaMode));
    const CRectT driverArea = ClubAreaAsSetUp(1, 0);
    // Just right of the panel's last column.
    ASSERT_TRUE(window.MouseDown(At(1, 321, 100)));
    EXPECT_EQ(m_dialog.m_drag1.active, 0);
    window.MouseUp(At(1, 321, 100));
    EXPECT_EQ(ClubAreaAsSetUp(1, 0).m_x, driverArea.m_x);
    // The last column still belongs to the panel.
    ASSERT_TRUE(window.MouseDown(At(1, 320, 100)));
    EXPECT_EQ(m_dialog.m_drag1.active, 1);
    window.MouseUp(At(1, 320, 100));
    EXPECT_EQ(ClubAreaAsSetUp(1, 0).m_x, 320);
}

}  // namespace
