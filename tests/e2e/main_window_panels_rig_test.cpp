// The main window's two camera panels on the golf rig, offscreen: a ball rests on the tee in
// front of both simulated cameras, the tracking finds it, and the window is pictured in each
// mode of both panels as an operator would see it. The pictures are kept in PANEL_PICTURES_DIR
// (and SORVANE_ARTIFACTS_DIR too, when that is set).
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "main_window_rig.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PanelsOnTheRig : public MainWindowRigTest {
  protected:
    PanelsOnTheRig() : MainWindowRigTest(RESTING_BALL_SCRIPT) {}
};

// How many pixels of the colour panel 1 shows: the rig's frames are grey, so a pure colour is an
// overlay's.
int PanelPixels(const platform::ui::ArgbImage& image, platform::ui::Point origin,
                std::uint32_t colour) {
    int count = 0;
    for (int y = origin.y; y < origin.y + 320 && y < image.height; ++y)
        for (int x = origin.x; x < origin.x + 320 && x < image.width; ++x)
            count += image.Pixel(x, y) == colour;
    return count;
}

// Held ready, the tracking follows the ball inside its moved region and keeps its outline and
// ball-check area. Before that the outline comes and goes: the move of the region onto the ball
// clears it for the frames that still show the old region.
bool BallHeldReady(const CMainCamera& camera) {
    return camera.m_ballState == BALL_READY && camera.GetTrackedAreas().foundBall.m_width > 0;
}

TEST_F(PanelsOnTheRig, EachModeOfBothPanelsIsPictured) {
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    CSorvaneDlg& dialog = *m_dialog;
    platform::ui::QtToolkit& toolkit = *m_toolkit;
    ASSERT_TRUE(dialog.m_mainCamera.m_isCapturing);
    ASSERT_TRUE(dialog.m_sideCamera.m_isCapturing);
    ASSERT_TRUE(toolkit.RunUntil(
        [&] { return BallHeldReady(dialog.m_mainCamera) && BallHeldReady(dialog.m_sideCamera); },
        60s))
        << "the tracking never held the resting ball ready";

    std::error_code error;
    const fs::path pictures = PANEL_PICTURES_DIR;
    fs::create_directories(pictures, error);
    // Red: the game mode's ball-check outline and the direction ruler; yellow: the "right"
    // marker of the ball direction alone; green: the found ball's outline in every mode.
    const struct {
        SetupMode mode;
        const char* file;
        bool red, yellow;
    } modes[] = {{SetupMode::Game, "panels_game_mode.png", true, false},
                 {SetupMode::CheckLight, "panels_check_light.png", false, false},
                 {SetupMode::BallDirection, "panels_ball_direction.png", true, true},
                 {SetupMode::ClubArea, "panels_club_area.png", false, false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.file);
        dialog.SwitchMode(1, m.mode);
        dialog.SwitchMode(2, m.mode);
        // Some frames in the new mode, so that the check lights are measured on them.
        const std::uint64_t main = dialog.m_mainCamera.m_frameSnapshot.PublishedCount();
        const std::uint64_t side = dialog.m_sideCamera.m_frameSnapshot.PublishedCount();
        ASSERT_TRUE(toolkit.RunUntil(
            [&] {
                return dialog.m_mainCamera.m_frameSnapshot.PublishedCount() > main + 10 &&
                       dialog.m_sideCamera.m_frameSnapshot.PublishedCount() > side + 10;
            },
            30s));
        // Restored, as KeepPicture below does.
        dialog.Restore();
        const auto image = dialog.GrabClient();
        ASSERT_TRUE(image);
        const platform::ui::Point origin = dialog.m_panel1Origin;
        EXPECT_EQ(PanelPixels(*image, origin, 0xFFFF0000) > 0, m.red);
        EXPECT_EQ(PanelPixels(*image, origin, 0xFFFFFF00) > 0, m.yellow);
        EXPECT_GT(PanelPixels(*image, origin, 0xFF00FF00), 0);
        KeepPicture(pictures / m.file);
    }

    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
}

}  // namespace
