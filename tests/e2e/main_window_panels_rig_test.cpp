// The main window's two camera panels on the golf rig, offscreen: a ball rests on the tee in
// front of both simulated cameras, the tracking finds it, and the window is pictured in each
// mode of both panels as an operator would see it. The pictures are kept in PANEL_PICTURES_DIR
// (and SORVANE_ARTIFACTS_DIR too, when that is set).
//
// The camera library picks its USB backend and the rig starts once per process, so this test
// runs in a process of its own (as CTest runs each test).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "golf_client_peer.h"
#include "platform/testing/temp_env.h"
#include "platform/ui/qt_toolkit.h"
#include "quiet_host.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "sorvane/client_link.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
namespace fs = std::filesystem;

// A driver's ball placed at once and left there for longer than the test takes.
constexpr char kRestingBall[] = R"({
  "name": "A ball at rest on the driver's tee",
  "hand": "right",
  "events": [{"wait": 0.3}, {"place": "driver"}, {"wait": 600.0}]
})";

fs::path WriteScript(const fs::path& dir) {
    const fs::path script = dir / "resting_ball.json";
    fs::create_directories(dir);
    std::ofstream(script) << kRestingBall;
    return script;
}

class PanelsOnTheRig : public testing::Test {
  protected:
    TempDir m_dir{"panels-rig"};
    fs::path m_script = WriteScript(m_dir.Path());
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
    ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()};
    ScopedEnv m_registry{"OCELLAN_REGISTRY_DIR", (m_dir / "registry").c_str()};
    ScopedEnv m_shm{"SORVANE_SHM_SUFFIX", ("-" + m_dir.Path().filename().string()).c_str()};
    ScopedEnv m_noRealtime{"SORVANE_NO_REALTIME", "1"};
    ScopedEnv m_bus{"OCELLAN_USB", "sim"};
    ScopedEnv m_rig{"OCELLAN_SIM_RIG", m_script.c_str()};
    ScopedRelauncherProgram m_noRelauncher{m_dir / "no-relauncher"};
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

bool BallFound(const CMainCamera& camera) {
    return camera.GetTrackedAreas().foundBall.m_width > 0;
}

TEST_F(PanelsOnTheRig, EachModeOfBothPanelsIsPictured) {
    const auto load = simulator::rig::LoadShotScript(m_script);
    ASSERT_TRUE(load.script);
    const fs::path work = m_dir / "work";
    ASSERT_EQ(simulator::rig::WriteSettings(work, load.script->Geometry()), "");
    platform::testing::ScopedWorkingDirectory cwd(work);
    std::error_code error;
    auto peer = sim::client::GolfClientPeer::Start({}, error);
    ASSERT_TRUE(peer) << error.message();

    int argc = 1;
    char name[] = "main_window_panels_rig_test";
    char* argv[] = {name, nullptr};
    platform::ui::QtToolkit toolkit(argc, argv);
    QuietHost host;
    CSorvaneDlg dialog(toolkit, host);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(dialog.m_mainCamera.m_isCapturing);
    ASSERT_TRUE(dialog.m_sideCamera.m_isCapturing);
    ASSERT_TRUE(toolkit.RunUntil(
        [&] { return BallFound(dialog.m_mainCamera) && BallFound(dialog.m_sideCamera); }, 60s))
        << "the tracking never found the resting ball";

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
        // The window lock minimises the window again once its activation has been handled;
        // the picture is taken before.
        dialog.Restore();
        const auto image = dialog.GrabClient();
        ASSERT_TRUE(image);
        const platform::ui::Point origin = dialog.m_panel1Origin;
        EXPECT_EQ(PanelPixels(*image, origin, 0xFFFF0000) > 0, m.red);
        EXPECT_EQ(PanelPixels(*image, origin, 0xFFFFFF00) > 0, m.yellow);
        EXPECT_GT(PanelPixels(*image, origin, 0xFF00FF00), 0);
        const fs::path png = pictures / m.file;
        EXPECT_TRUE(dialog.SaveClientImage(png));
        EXPECT_GT(fs::file_size(png, error), 0u);
        if (const char* artifacts = std::getenv("SORVANE_ARTIFACTS_DIR")) {
            fs::create_directories(artifacts, error);
            fs::copy_file(png, fs::path(artifacts) / png.filename(),
                          fs::copy_options::overwrite_existing, error);
        }
    }

    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
    peer.reset();
    platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error);
}

}  // namespace
