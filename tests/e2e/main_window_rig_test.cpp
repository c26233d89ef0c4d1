// The main window on the Qt toolkit (offscreen) with the golf rig's two simulated cameras:
// the first hit of the drives script reaches the golf client and the window shows its values.
// The window's picture after the shot is saved as a PNG (into SORVANE_ARTIFACTS_DIR too, when
// that is set).
//
// The camera library picks its USB backend and the rig starts once per process, so this test
// runs in a process of its own (as CTest runs each test).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/sorvane_dlg.h"
#include "flight/flight_table.h"
#include "golf_client_peer.h"
#include "platform/c_number.h"
#include "platform/testing/temp_env.h"
#include "platform/ui/qt_toolkit.h"
#include "quiet_host.h"
#include "rig_window_environment.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "sorvane/client_link.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::TempDir;
namespace fs = std::filesystem;

class MainWindowOnTheRig : public testing::Test {
  protected:
    TempDir m_dir{"main-window-rig"};
    RigWindowEnvironment m_environment{m_dir.Path(), RIG_SCRIPTS "/drives.json"};
};

TEST_F(MainWindowOnTheRig, TheWindowShowsTheShotTheClientGot) {
    const auto load = simulator::rig::LoadShotScript(RIG_SCRIPTS "/drives.json");
    ASSERT_TRUE(load.script);
    const fs::path work = m_dir / "work";
    ASSERT_EQ(simulator::rig::WriteSettings(work, load.script->Geometry()), "");
    platform::testing::ScopedWorkingDirectory cwd(work);
    g_cTrajectory.LoadTable(FLIGHT_TABLE);

    std::error_code error;
    auto peer = sim::client::GolfClientPeer::Start({}, error);
    ASSERT_TRUE(peer) << error.message();

    int argc = 1;
    char name[] = "main_window_rig_test";
    char* argv[] = {name, nullptr};
    platform::ui::QtToolkit toolkit(argc, argv);
    QuietHost host;
    CSorvaneDlg dialog(toolkit, host);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.Text(dlg102::kPanel1.sensorInfo), "");
    EXPECT_EQ(dialog.Text(dlg102::kPanel2.sensorInfo), "");

    // The first hit at 3 s of the script; the window shows it once its posts have run.
    std::optional<sim::client::ReceivedMessage> shot;
    ASSERT_TRUE(toolkit.RunUntil(
        [&] { return (shot = peer->WaitForCode(SENSOR_SHOT_RESULT, 0ms)).has_value(); }, 60s));
    ASSERT_EQ(shot->payload.size(), sizeof(SensorShotRecord));
    SensorShotRecord record;
    std::memcpy(&record, shot->payload.data(), sizeof record);
    const std::string speed = platform::c_number::FormatDouble(record.m_speed, 2);
    EXPECT_TRUE(toolkit.RunUntil([&] { return dialog.Text(dlg102::kSpeed) == speed; }, 10s));
    EXPECT_EQ(dialog.Text(dlg102::kHAngle), platform::c_number::FormatDouble(record.m_HAngle, 2));
    EXPECT_EQ(dialog.Text(dlg102::kVAngle), platform::c_number::FormatDouble(record.m_VAngle, 2));
    // A refresh has run since: the cameras' frame rates are shown.
    EXPECT_TRUE(toolkit.RunUntil([&] { return dialog.Text(dlg102::kPanel1.fps) != ""; }, 5s));

    const fs::path png = m_dir / "main_window_after_shot.png";
    EXPECT_TRUE(dialog.SaveClientImage(png));
    EXPECT_GT(fs::file_size(png, error), 0u);
    if (const char* artifacts = std::getenv("SORVANE_ARTIFACTS_DIR")) {
        fs::create_directories(artifacts, error);
        fs::copy_file(png, fs::path(artifacts) / png.filename(),
                      fs::copy_options::overwrite_existing, error);
    }

    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
    EXPECT_FALSE(dialog.m_mainCamera.m_isCapturing);
    EXPECT_FALSE(dialog.m_sideCamera.m_isCapturing);
    EXPECT_TRUE(fs::exists(work / "setting_top.ini"));
    EXPECT_TRUE(fs::exists(work / "setting_top_side.ini"));
    peer.reset();
    platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error);
}

}  // namespace
