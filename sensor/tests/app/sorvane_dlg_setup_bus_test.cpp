// The main window's brightness and start-position controls on the fake toolkit, over the camera
// library itself with two simulated S136 cameras on the simulated bus: what a click makes the
// camera device receive, read from the device's own request log.
//
// On this model the exposure, the gain and the start position are sensor registers; gamma and
// the flips are applied by the library to the frames it hands over, so they reach the library
// but not the device.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/sorvane_dlg.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "ocellan/Ocellan.h"
#include "platform/profile.h"
#include "platform/testing/eventually.h"
#include "platform/ui/fake_toolkit.h"
#include "quiet_host.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s136_camera.h"
#include "window_on_the_bus.h"

namespace {

using namespace camera_test;
using namespace dlg102;
using simulator::usb::Bus;
using simulator::usb::LoggedRequest;
using simulator::usb::S136Camera;
namespace ui = platform::ui;

// The S136's sensor registers the window's controls reach, 8 bits each, wider values least
// significant byte first; a write is request 0xB6 with the register in value, the byte in index.
constexpr std::uint8_t kSensorWrite = 0xB6;
constexpr std::uint16_t kHold = S136Camera::kHoldRegister;
constexpr std::uint16_t kGain = 0x3014;         // 2 bytes
constexpr std::uint16_t kFrameLength = 0x3018;  // 3 bytes
constexpr std::uint16_t kShutter = 0x3020;      // 3 bytes
constexpr std::uint16_t kStartY = 0x3038;       // 2 bytes
constexpr std::uint16_t kStartX = 0x303C;       // 2 bytes

// What a sensor register write sets, by the register group it falls in; "" for the others.
std::string WriteKind(std::uint16_t reg) {
    if ((reg >= kFrameLength && reg < kFrameLength + 3) || (reg >= kShutter && reg < kShutter + 3))
        return "exposure";
    if (reg >= kGain && reg < kGain + 2) return "gain";
    if (reg >= kStartY && reg < kStartY + 2) return "start y";
    if (reg >= kStartX && reg < kStartX + 2) return "start x";
    return "";
}

struct SensorWrite {
    std::uint16_t reg;
    std::uint8_t value;
};

std::vector<SensorWrite> SensorWrites(const std::vector<LoggedRequest>& log) {
    std::vector<SensorWrite> writes;
    for (const LoggedRequest& r : log)
        if (r.direction == simulator::usb::Direction::Out && r.request == kSensorWrite &&
            r.accepted)
            writes.push_back({r.value, static_cast<std::uint8_t>(r.index)});
    return writes;
}

// The kinds of setting written, in order, each run of writes of one kind counted once.
std::vector<std::string> WrittenKinds(const std::vector<SensorWrite>& writes) {
    std::vector<std::string> kinds;
    for (const SensorWrite& w : writes) {
        const std::string kind = WriteKind(w.reg);
        if (!kind.empty() && (kinds.empty() || kinds.back() != kind)) kinds.push_back(kind);
    }
    return kinds;
}

// The value a register group was last written, bytes least significant first.
int LastWritten(const std::vector<SensorWrite>& writes, std::uint16_t low, int bytes) {
    std::map<std::uint16_t, std::uint8_t> last;
    for (const SensorWrite& w : writes) last[w.reg] = w.value;
    int value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        const auto at = last.find(static_cast<std::uint16_t>(low + i));
        if (at == last.end()) return -1;
        value = value * 256 + at->second;
    }
    return value;
}

// Every write of the given kinds lies between a raise and a drop of the register hold, so that
// the sensor takes them in on one frame.
bool HeldTogether(const std::vector<SensorWrite>& writes, const std::vector<std::string>& kinds) {
    bool held = false;
    for (const SensorWrite& w : writes) {
        if (w.reg == kHold) {
            held = w.value != 0;
            continue;
        }
        for (const std::string& kind : kinds)
            if (WriteKind(w.reg) == kind && !held) return false;
    }
    return !held;
}

class SetupControlsOnTheBus : public WindowOnTheBus {
  protected:
    // The window shown modeless over both cameras and restored by the unlocked operator.
    ui::FakeWindow& Open() {
        EXPECT_TRUE(m_dialog.Create());
        ui::FakeWindow* window = m_toolkit.Find(m_dialog);
        EXPECT_NE(window, nullptr);
        m_dialog.m_lockHandled = true;
        EXPECT_TRUE(window->UserRestore());
        EXPECT_EQ(m_dialog.m_mainCamera.m_cameraIndex, 0);
        EXPECT_EQ(m_dialog.m_sideCamera.m_cameraIndex, 1);
        return *window;
    }

    static const PanelControls& Controls(int panel) { return panel == 1 ? kPanel1 : kPanel2; }
    static const char* SettingsFile(int panel) {
        return panel == 1 ? "setting_top.ini" : "setting_top_side.ini";
    }
    int IniInt(int panel, const char* section, const char* key) const {
        return platform::profile::ReadInt(Path(SettingsFile(panel)), section, key, -12345);
    }
    static void ClearLogs(std::initializer_list<S136Camera*> devices) {
        for (S136Camera* device : devices) device->ClearRequestLog();
    }
};

TEST_F(SetupControlsOnTheBus, ApplySendsTheDefaultExposureThenTheTypedGainAndSavesTheSettings) {
    // Opened at another exposure and gain, so that the device is seen to change.
    for (const int panel : {1, 2})
        WriteText(SettingsFile(panel), "[setting]\nexposure=800\ngain=250\ngamma=60\n");
    ui::FakeWindow& window = Open();
    // Both in the check-light mode, where the capture threads leave the sensor's registers be.
    for (const int panel : {1, 2}) ASSERT_TRUE(window.Click(Controls(panel).checkLightMode));
    struct Case {
        int panel;
        const char* typed;
        int gain;  // 480, the model's highest, fills both bytes of the register
    };
    for (const Case c : {Case{1, "150", 150}, Case{2, "0042", 42}, Case{1, "480", 480}}) {
        SCOPED_TRACE(testing::Message() << "panel " << c.panel << " typed '" << c.typed << "'");
        const PanelControls& p = Controls(c.panel);
        const int index = Camera(c.panel).m_cameraIndex;
        ASSERT_TRUE(window.Click(p.checkLightMode));
        // Gamma and flips the library would otherwise keep: apply must take them back.
        ASSERT_EQ(DuvixSetControlValue(index, Duvix_GAMMA, 80, Duvix_FALSE), Duvix_OK);
        ASSERT_EQ(DuvixSetControlValue(index, Duvix_FLIP, 3, Duvix_FALSE), Duvix_OK);
        std::filesystem::remove(Path(SettingsFile(c.panel)));
        ASSERT_TRUE(window.Type(p.brightness, c.typed));
        S136Camera& device = Device(c.panel);
        S136Camera& other = Device(3 - c.panel);
        ClearLogs({&device, &other});

        ASSERT_TRUE(window.Click(p.apply));

        const std::vector<SensorWrite> writes = SensorWrites(device.RequestLog());
        EXPECT_EQ(WrittenKinds(writes), (std::vector<std::string>{"exposure", "gain"}));
        EXPECT_TRUE(HeldTogether(writes, {"exposure", "gain"}));
        EXPECT_EQ(LastWritten(writes, kGain, 2), c.gain);
        // What the sensor now takes its frames with, the writes having left the hold.
        const simulator::usb::SensorExposure exposure = device.ProgrammedExposure();
        EXPECT_EQ(exposure.gain, c.gain);
        // The shutter runs in whole lines after the sensor's own fixed part: near, not exact.
        EXPECT_NEAR(static_cast<double>(exposure.exposureUs), 1000.0, 30.0);
        EXPECT_TRUE(SensorWrites(other.RequestLog()).empty()) << "the other camera stays";

        std::int32_t value = -1;
        Duvix_BOOL isAuto = Duvix_TRUE;
        ASSERT_EQ(DuvixGetControlValue(index, Duvix_FLIP, &value, &isAuto), Duvix_OK);
        EXPECT_EQ(value, 0);
        ASSERT_EQ(DuvixGetControlValue(index, Duvix_GAMMA, &value, &isAuto), Duvix_OK);
        EXPECT_EQ(value, 1) << "the sent 0, held to the library's lowest gamma";
        ASSERT_EQ(DuvixGetControlValue(index, Duvix_EXPOSURE, &value, &isAuto), Duvix_OK);
        EXPECT_EQ(value, 1000);
        EXPECT_EQ(window.Position(p.brightnessSpin), c.gain);

        EXPECT_EQ(IniInt(c.panel, "setting", "exposure"), 1000);
        EXPECT_EQ(IniInt(c.panel, "setting", "gain"), c.gain);
        EXPECT_EQ(IniInt(c.panel, "setting", "gamma"), 0);
        EXPECT_EQ(IniInt(c.panel, "setting", "vflip"), 0);
        EXPECT_EQ(IniInt(c.panel, "setting", "hflip"), 0);
    }
}

TEST_F(SetupControlsOnTheBus, TheArrowsAndTheResetSendTheRegionBasePlusThePositionToTheSensor) {
    // A start position saved by an earlier session, added to the region's base at the open.
    for (const int panel : {1, 2}) WriteText(SettingsFile(panel), "[cameraPosition]\nx=8\ny=-6\n");
    ui::FakeWindow& window = Open();
    for (const int panel : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "panel " << panel);
        const PanelControls& p = Controls(panel);
        CMainCamera& camera = Camera(panel);
        S136Camera& device = Device(panel);
        const int baseX = camera.m_whiteNum.m_roiX;
        const int baseY = camera.m_whiteNum.m_roiY;
        // The sensor starts its columns on multiples of 4 and its rows on even ones.
        ASSERT_EQ(baseX % 4, 0);
        ASSERT_EQ(baseY % 2, 0);
        ASSERT_EQ(device.Window().x, baseX + 8);
        ASSERT_EQ(device.Window().y, baseY - 6);
        ASSERT_TRUE(window.Click(p.ballDirectionMode));
        // A region the tracking moved onto a ball goes back first, by the capture thread.
        ASSERT_TRUE(platform::testing::Eventually([&] { return camera.m_roiMoved == 0; }));
        struct Step {
            int button;
            int x, y;              // the camera position after it
            int sensorX, sensorY;  // the start the sensor reads from, from the region's base
        };
        const Step steps[] = {
            {p.top, 8, -4, 8, -4},
            // One step across lies between two column starts: the sensor stays on the lower.
            {p.left, 10, -4, 8, -4},
            {p.left, 12, -4, 12, -4},
            {p.bottom, 12, -6, 12, -6},
            {p.right, 10, -6, 8, -6},
            {p.right, 8, -6, 8, -6},
            {p.reset, 0, 0, 0, 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "button " << step.button);
            device.ClearRequestLog();
            ASSERT_TRUE(window.Click(step.button));
            EXPECT_EQ(camera.m_cameraPosition.x, step.x);
            EXPECT_EQ(camera.m_cameraPosition.y, step.y);
            const std::vector<SensorWrite> writes = SensorWrites(device.RequestLog());
            EXPECT_EQ(WrittenKinds(writes), (std::vector<std::string>{"start x", "start y"}));
            EXPECT_TRUE(HeldTogether(writes, {"start x", "start y"}));
            EXPECT_EQ(LastWritten(writes, kStartX, 2), baseX + step.sensorX);
            EXPECT_EQ(LastWritten(writes, kStartY, 2), baseY + step.sensorY);
            EXPECT_EQ(device.Window().x, baseX + step.sensorX);
            EXPECT_EQ(device.Window().y, baseY + step.sensorY);
            EXPECT_EQ(IniInt(panel, "cameraPosition", "x"), step.x);
            EXPECT_EQ(IniInt(panel, "cameraPosition", "y"), step.y);
        }
    }
}

}  // namespace
