// The main window on the fake toolkit over the camera library itself, with two simulated S136
// cameras on the simulated bus and no relauncher beside the program: a camera pulled off the
// bus is reported missing to the golf client, writes one fault line however often it is read,
// and is back once it is plugged in again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/sorvane_dlg_texts.h"
#include "golf_client_peer.h"
#include "simulator/usb/bus.h"
#include "window_on_the_bus.h"

namespace {

using namespace camera_test;
using namespace dlg102;
using namespace std::chrono_literals;
using simulator::usb::Bus;
namespace ui = platform::ui;

class CameraFaultsOnTheBus : public WindowOnTheBus {
  protected:
    // The camera hands the window frames it read after this call.
    bool ReadsFrames(int panel) {
        const FrameSnapshot& frames = Camera(panel).m_frameSnapshot;
        const std::uint64_t before = frames.PublishedCount();
        return Eventually([&] { return frames.PublishedCount() > before; }, 30s);
    }
    int FaultLines() const {
        const std::string log = ReadText("camera.txt");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
    // What the window answers a camera query with that names one code. Asked twice: the
    // answers reach the client in order, so once two have come, all of the first have.
    std::vector<std::uint64_t> AnswerToQuery(ui::FakeWindow& window) {
        const std::size_t before = m_peer->MessageCount();
        for (int ask = 0; ask < 2; ++ask) {
            EXPECT_TRUE(m_dialog.PostAppMessage(SENSOR_CLIENT_MESSAGE, SENSOR_CAMERA_QUERY, 0));
            window.RunPosted();
        }
        EXPECT_TRUE(m_peer->WaitForMessages(before + 1, 10s));
        std::vector<std::uint64_t> codes;
        const auto messages = m_peer->Messages();
        for (std::size_t k = before; k < messages.size(); ++k) codes.push_back(messages[k].code);
        if (codes.size() == 2 && codes[0] == codes[1]) codes.pop_back();
        return codes;
    }

    std::unique_ptr<sim::client::GolfClientPeer> m_peer;
};

TEST_F(CameraFaultsOnTheBus, AnUnpluggedCameraIsMissingWithOneFaultLineUntilAReplugBringsItBack) {
    std::error_code error;
    m_peer = sim::client::GolfClientPeer::Start({}, error);
    ASSERT_TRUE(m_peer) << error.message();
    ASSERT_TRUE(m_dialog.Create());
    ui::FakeWindow& window = *m_toolkit.Find(m_dialog);
    ASSERT_FALSE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));
    EXPECT_EQ(AnswerToQuery(window), std::vector<std::uint64_t>{SENSOR_CAMERAS_OK});

    struct Case {
        int panel;
        std::uint64_t missing;
    };
    for (const Case c : {Case{1, SENSOR_CAMERA1_MISSING}, Case{2, SENSOR_CAMERA2_MISSING}}) {
        SCOPED_TRACE(testing::Message() << "panel " << c.panel);
        CMainCamera& camera = Camera(c.panel);
        const PanelControls& p = c.panel == 1 ? kPanel1 : kPanel2;
        ASSERT_TRUE(ReadsFrames(c.panel));
        const int lines = FaultLines();

        Bus::Instance().Unplug(Device(c.panel));
        ASSERT_TRUE(Eventually([&] { return camera.ReadFaulted(); }, 30s));
        // The next refresh shows it and starts the retry; the client hears it is missing.
        EXPECT_TRUE(window.FireTimer(SENSOR_REFRESH_TIMER));
        EXPECT_EQ(window.Text(p.sensorInfo), kCameraFaultText[c.panel - 1]);
        EXPECT_TRUE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));
        EXPECT_EQ(AnswerToQuery(window), std::vector<std::uint64_t>{c.missing});
        // Still gone: the retry waits for it, and the query's answer stays.
        EXPECT_TRUE(window.FireTimer(SENSOR_CAMERA_REOPEN_TIMER));
        EXPECT_TRUE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));
        EXPECT_TRUE(window.FireTimer(SENSOR_REFRESH_TIMER));
        EXPECT_EQ(AnswerToQuery(window), std::vector<std::uint64_t>{c.missing});
        EXPECT_EQ(FaultLines(), lines + 1);

        Bus::Instance().Replug(Device(c.panel));
        EXPECT_TRUE(window.FireTimer(SENSOR_CAMERA_REOPEN_TIMER));
        EXPECT_FALSE(window.TimerArmed(SENSOR_CAMERA_REOPEN_TIMER));
        EXPECT_EQ(window.Text(kPanel1.sensorInfo), "");
        EXPECT_EQ(window.Text(kPanel2.sensorInfo), "");
        EXPECT_TRUE(ReadsFrames(1));
        EXPECT_TRUE(ReadsFrames(2));
        EXPECT_FALSE(camera.ReadFaulted());
        EXPECT_EQ(AnswerToQuery(window), std::vector<std::uint64_t>{SENSOR_CAMERAS_OK});
        EXPECT_EQ(FaultLines(), lines + 1);
    }
    EXPECT_TRUE(window.ClickCloseBox());
}

}  // namespace
