// The main window on the Qt toolkit (offscreen) with the golf rig's two simulated cameras:
// the first hit of the drives script reaches the golf client and the window shows its values.
// The window's picture after the shot is saved as a PNG (into SORVANE_ARTIFACTS_DIR too, when
// that is set).
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "flight/flight_table.h"
#include "main_window_rig.h"
#include "platform/c_number.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class MainWindowOnTheRig : public MainWindowRigTest {
  protected:
    MainWindowOnTheRig() : MainWindowRigTest(RIG_SCRIPTS "/drives.json") {}
};

TEST_F(MainWindowOnTheRig, TheWindowShowsTheShotTheClientGot) {
    g_cTrajectory.LoadTable(FLIGHT_TABLE);
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    CSorvaneDlg& dialog = *m_dialog;
    platform::ui::QtToolkit& toolkit = *m_toolkit;
    auto& peer = m_peer;
    EXPECT_EQ(dialog.Text(dlg102::kPanel1.sensorInfo), "");
    EXPECT_EQ(dialog.Text(dlg102::kPanel2.sensorInfo), "");

    // The first hit at 3 s of the script; the window shows it once its posts have run.
    std::optional<sim::client::ReceivedMessage> shot;
    ASSERT_TRUE(toolkit.RunUntil(
        [&] { return (shot = peer->WaitForCode(SENSOR_SHOT_RESULT, 0ms)).has_value(); }, 60s));
    ASSERT_EQ(shot->payload.size(), sizeof(SensorShotRecord));
    SensorShotRecord record;
    std::memcpy(&record, shot->payload.data(), sizeof record);
    // Each value comes in a post of its own from the capture thread: all three are waited for.
    const std::string speed = platform::c_number::FormatDouble(record.m_speed, 2);
    const std::string hAngle = platform::c_number::FormatDouble(record.m_HAngle, 2);
    const std::string vAngle = platform::c_number::FormatDouble(record.m_VAngle, 2);
    toolkit.RunUntil(
        [&] {
            return dialog.Text(dlg102::kSpeed) == speed && dialog.Text(dlg102::kHAngle) == hAngle &&
                   dialog.Text(dlg102::kVAngle) == vAngle;
        },
        60s);
    EXPECT_EQ(dialog.Text(dlg102::kSpeed), speed);
    EXPECT_EQ(dialog.Text(dlg102::kHAngle), hAngle);
    EXPECT_EQ(dialog.Text(dlg102::kVAngle), vAngle);
    // A refresh has run since: the cameras' frame rates are shown.
    EXPECT_TRUE(toolkit.RunUntil([&] { return dialog.Text(dlg102::kPanel1.fps) != ""; }, 60s));

    KeepPicture(m_dir / "main_window_after_shot.png");

    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
    EXPECT_FALSE(dialog.m_mainCamera.m_isCapturing);
    EXPECT_FALSE(dialog.m_sideCamera.m_isCapturing);
    EXPECT_TRUE(fs::exists(m_work / "setting_top.ini"));
    EXPECT_TRUE(fs::exists(m_work / "setting_top_side.ini"));
}

}  // namespace
