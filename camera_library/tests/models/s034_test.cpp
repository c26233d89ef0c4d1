// The S034MC: its rules with their worked numbers (the gain factor and its register encoding,
// the line length of a bandwidth share, the exposure rows), and the model on the simulated
// bus: its names by product id, the controller program loaded into a camera that has none,
// the host-command protocol (busy polls, states, the configuration change), the start-up
// table, the bandwidth share, the sensor clocks it takes, the 24 MHz mode from 600 ms on,
// long-exposure mode, the window checks, the stream's start after the sensor clock's, exposure
// and gain written by the auto-exposure thread while capturing (each camera its own), and the
// worker's answer to incomplete frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/ControllerFirmware.h"
#include "models/s034/CCameraS034MC.h"
#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "platform/testing/manual_clock.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s034_camera.h"
#include "support/library_reset.h"
#include "support/model_on_bus.h"
#include "support/register_log.h"

namespace {

using namespace register_log;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using simulator::usb::Bus;
using simulator::usb::S034Camera;
using Bytes = std::vector<unsigned char>;

TEST(S034Timing, TheGainFactorAndItsEncoding) {
    struct Factor {
        int gain;
        float factor;
    };
    for (auto c : {Factor{0, 1.0f}, Factor{16, 2.0f}, Factor{17, 2.125f}, Factor{32, 4.0f},
                   Factor{33, 4.25f}, Factor{48, 8.0f}, Factor{49, 8.5f}, Factor{64, 16.0f},
                   Factor{65, 17.0f}, Factor{80, 32.0f}, Factor{81, 33.6f}, Factor{100, 64.0f},
                   Factor{-5, 1.0f}, Factor{130, 64.0f}}) {
        SCOPED_TRACE(c.gain);
        EXPECT_FLOAT_EQ(s034::GainFactor(c.gain), c.factor);
    }
    struct Encoding {
        float factor;
        std::uint16_t value;
    };
    for (auto c : {Encoding{2.0f, 0x103F}, Encoding{1.0f, 0x101F}, Encoding{4.0f, 0x203F},
                   Encoding{64.0f, 63 | 0x40C0}, Encoding{8.0f, 63 | 0x2040},
                   Encoding{16.0f, 63 | 0x2080}, Encoding{32.0f, 63 | 0x20C0},
                   Encoding{128.0f, 63 | 0x80C0}, Encoding{500.0f, 63 | 0x80C0},
                   // Limited to 1.0: a blue balance of 1 at gain 0 is 0.02.
                   Encoding{s034::ChannelFactor(1, 1.0f), 0x101F}, Encoding{0.0f, 0x101F}}) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(s034::GainValue2Reg(c.factor), c.value);
    }
    // Gain 16 is the factor 2.0 and its green value 0x103F; 32 is 0x203F; 100 is 63 | 0x40C0.
    EXPECT_EQ(s034::GainValue2Reg(s034::GainFactor(16)), 0x103F);
    EXPECT_EQ(s034::GainValue2Reg(s034::GainFactor(32)), 0x203F);
    EXPECT_EQ(s034::GainValue2Reg(s034::GainFactor(100)), 63 | 0x40C0);
    // A balance of 50 leaves a channel at the green factor.
    EXPECT_FLOAT_EQ(s034::ChannelFactor(50, 8.5f), 8.5f);
}

TEST(S034Timing, TheLineLengthOfABandwidthShareAndTheExposureRows) {
    struct Case {
        s034::LineLengthInput in;
        int line;
    };
    // 728 x 512 at 48 MHz and 50 %: ((17,891,328 x 100 / 35.5) / 50 + 210) / 541.
    for (auto c :
         {Case{{50, false, 728, 512, 1, 48}, 1863}, Case{{100, false, 728, 512, 1, 48}, 938},
          Case{{50, true, 728, 512, 1, 48}, 3726},
          // At least the window's columns and 210.
          Case{{80, false, 64, 32, 1, 48}, 274}, Case{{100, false, 364, 256, 2, 24}, 938}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(s034::LineLength(c.in), c.line);
    }
    EXPECT_EQ(s034::ExposureRows(48, 33000, 1863), (48u * 33000 - 29) / 1863);
    EXPECT_EQ(s034::ExposureRows(24, 64, 4095), 1u);
    EXPECT_EQ(s034::ExposureRows(24, 64000000, 4095), (24ull * 64000000 - 29) / 4095);
    EXPECT_EQ(s034::BandwidthExposureRows(48, 600000, 1863), 4095);
    EXPECT_EQ(s034::FrameTimeUs(512, 1863, 48), (541 * 1863 - 210) / 48);
    EXPECT_TRUE(s034::LongExposure(65536, 1000000));
    EXPECT_TRUE(s034::LongExposure(100, 60000001));
    EXPECT_FALSE(s034::LongExposure(65535, 60000000));
    EXPECT_FALSE(s034::LongExposureEnds(65535, 1000000));
}

// How often the device received a write.
int WritesOf(const S034Camera& device, RegisterWrite write) {
    const Writes writes = RegisterWrites(device);
    return static_cast<int>(std::count(writes.begin(), writes.end(), write));
}

class S034Test : public ModelOnBusTest<S034Camera> {
  protected:
    void TearDown() override {
        if (camera) camera->StopCapture();
        camera.reset();
        ModelOnBusTest::TearDown();
    }
    std::shared_ptr<S034Camera> PlugS034(std::uint16_t productId = 0x034B,
                                         S034Camera::Options options = {.programmed = true}) {
        auto plugged =
            Bus::Instance().Add<S034Camera>(simulator::usb::DeviceInfo(productId), options);
        // The controller knows the library's EEPROM loader when the host loads it.
        const firmware::EepromLoader loader = firmware::Fx2EepromLoader();
        plugged->Controller().SetLoader(loader.at0000, loader.at0800);
        return plugged;
    }
    void Open(std::uint16_t productId = 0x034B,
              S034Camera::Options options = {.programmed = true}) {
        device = PlugS034(productId, options);
        camera = OpenModel<CCameraS034MC>();
        ASSERT_NE(camera, nullptr);
    }

    // The sleeps of the reopen, the clock changes and long-exposure mode pass at once.
    platform::testing::ManualClock clock{{.sleepsAdvance = false}};
    platform::clock::ScopedTimeSource time{clock};
    std::shared_ptr<S034Camera> device;
    std::unique_ptr<CCameraS034MC> camera;
};

TEST_F(S034Test, ItsNamesFollowTheProduct) {
    struct Case {
        std::uint16_t productId;
        std::string name;
    };
    for (const auto& c : {Case{0x034B, "Grelva Omk034MC"}, Case{0x034A, "Grelva Omk034MC-A"},
                          Case{0x034C, "Grelva Omk034MC-B"}}) {
        SCOPED_TRACE(c.name);
        ResetLibraryAndBus();
        Open(c.productId);
        EXPECT_EQ(std::string(camera->m_modelName.load()), c.name);
        camera.reset();
    }
}

TEST_F(S034Test, ACameraWithoutAProgramGetsItOnce) {
    Open(0x034B, {.programmed = false});
    EXPECT_GE(camera->m_firmwareVersion, 1);
    EXPECT_EQ(device->Controller().State(), simulator::usb::Fx2Controller::Running::Program);
    const int releases = device->Controller().Releases();
    EXPECT_GT(releases, 0);
    // Opened again, the camera runs its program: nothing is loaded.
    ASSERT_TRUE(camera->CloseCamera());
    camera = OpenModel<CCameraS034MC>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(device->Controller().Releases(), releases);
    // Initialised on the reopened device: the sensor took its configuration.
    EXPECT_EQ(device->State(), S034Camera::kStreamingState);
}

TEST_F(S034Test, TheStartUpTableWithItsCommandsAndVariables) {
    device = PlugS034(0x034B, {.programmed = true, .busyReads = 3, .configBusyPolls = 4});
    auto model = std::make_unique<CCameraS034MC>(nullptr);
    ASSERT_TRUE(model->OpenCamera(1));
    device->ClearRequestLog();
    ASSERT_TRUE(model->InitCamera());
    camera = std::move(model);
    const Writes writes = RegisterWrites(*device);
    ASSERT_GE(writes.size(), 39u);
    // The 24-row head as the device received it: 40 rows less the sleep.
    const Writes head(writes.begin(), writes.begin() + 39);
    EXPECT_EQ(head.front(), Word(0x001A, 0x0026));
    EXPECT_EQ(head[1], Word(0x0040, 0x8101));
    EXPECT_EQ(head[2], Word(0x098E, 0x4802));
    EXPECT_EQ(head.back(), Word(0x001E, 0x0302));
    EXPECT_EQ(head[head.size() - 3], Word(0xFC00, 0));
    EXPECT_EQ(head[head.size() - 2], Word(0x0040, 0x8606));
    for (auto named : {Word(0xC806, 727), Word(0xC804, 511), Word(0xC968, 728), Word(0xC96A, 512),
                       Word(0x098E, 0x4960)})
        EXPECT_EQ(std::count(head.begin(), head.end(), named), 1) << named;
    // The 8-bit variables go by request 0xB6, every other row by 0xA6.
    std::vector<std::uint16_t> bytes;
    for (const RegisterWrite& w : head)
        if (w.request == 0xB6) bytes.push_back(w.reg);
    std::sort(bytes.begin(), bytes.end());
    EXPECT_EQ(bytes, (std::vector<std::uint16_t>{0x9427, 0xC83C, 0xC83D, 0xC850, 0xC864, 0xC86C,
                                                 0xC8FF, 0xC962}));
    // The table's commands, then the configuration change polled through its busy answers.
    EXPECT_EQ(device->IssuedCommands(),
              (std::vector<std::uint16_t>{0x8101, 0x8606, 0x8100, 0x8101, 0x8101, 0x8101, 0x8101,
                                          0x8101}));
    EXPECT_EQ(device->BusyReads(), 8u * 3);
    EXPECT_EQ(device->State(), S034Camera::kStreamingState);
    // The set-up ends with the read mode.
    EXPECT_EQ(writes.back(), Word(0x3040, 0x41));
}

TEST_F(S034Test, TheHostCommandProtocol) {
    Open();
    // A command reads busy, then its result.
    const std::uint64_t busyBefore = device->BusyReads();
    EXPECT_EQ(camera->issueCommand(0x8606), 0);
    EXPECT_EQ(device->BusyReads() - busyBefore, 2u);
    // States go through the parameter's high byte.
    EXPECT_EQ(camera->setState(0x55), 0);
    EXPECT_EQ(device->Register(0xFC00), 0x5500);
    unsigned char state = 0;
    EXPECT_EQ(camera->getState(&state), 0);
    EXPECT_EQ(state, 0x55);
    EXPECT_EQ(camera->getState(nullptr), 0);
    struct Case {
        const char* what;
        std::uint8_t configured;
        bool hang;
        unsigned short result;
        std::uint8_t state;
    };
    for (auto c : {Case{"streams", S034Camera::kStreamingState, false, 0, 0x31},
                   Case{"another state", 0x40, false, 12, 0x40},
                   Case{"never answers", S034Camera::kStreamingState, true, 6, 0x40}}) {
        SCOPED_TRACE(c.what);
        device->SetConfiguredState(c.configured);
        device->SetCommandsHang(c.hang);
        const std::uint64_t before = device->BusyReads();
        EXPECT_EQ(camera->changeConfig(), c.result);
        EXPECT_EQ(device->State(), c.state);
        // A command that stays busy is given up after 100 reads.
        if (c.hang) {
            EXPECT_EQ(device->BusyReads() - before, 100u);
            EXPECT_EQ(camera->issueCommand(0x8606), 6);
            EXPECT_EQ(camera->getState(&state), 6);
        }
    }
    device->SetCommandsHang(false);
    // The variable registers of the parameter area.
    ASSERT_TRUE(camera->WriteVar16(2, 0x10, 0xBEEF));
    EXPECT_EQ(device->Register(0x8000 | 2 << 10 | 0x10), 0xBEEF);
    EXPECT_EQ(camera->ReadVar16(2, 0x10), std::optional<unsigned short>(0xBEEF));
}

TEST_F(S034Test, TheBandwidthShareSetsTheLineLength) {
    Open();
    ASSERT_TRUE(camera->SetFPSPerc(40, false));
    int percent = 0;
    bool autoBandwidth = true;
    ASSERT_TRUE(camera->GetFPSPerc(&percent, &autoBandwidth));
    EXPECT_EQ(percent, 50);
    EXPECT_FALSE(autoBandwidth);
    EXPECT_EQ(camera->m_lineLength, 1863);
    EXPECT_EQ(device->Register(0x300C), 1863 / 2);
    // No automatic bandwidth: asking for it gives 80 %.
    ASSERT_TRUE(camera->SetFPSPerc(100, true));
    ASSERT_TRUE(camera->GetFPSPerc(&percent, &autoBandwidth));
    EXPECT_EQ(percent, 80);
    EXPECT_FALSE(autoBandwidth);
    // Refused above 600 ms.
    ASSERT_TRUE(camera->SetExp(700000, false));
    EXPECT_FALSE(camera->SetFPSPerc(60, false));
}

TEST_F(S034Test, From600MsTheSensorRunsAt24MHzWithTheLongestLine) {
    Open();
    ASSERT_TRUE(camera->SetFPSPerc(50, false));
    const int line = camera->m_lineLength;
    ASSERT_EQ(line, 1863);
    device->ClearRequestLog();
    ASSERT_TRUE(camera->SetExp(600000, false));
    EXPECT_EQ(Commands(*device), std::vector<std::uint8_t>{0xA3});
    EXPECT_EQ(device->ClockMHz(), 24.0);
    EXPECT_EQ(camera->m_fclk, 24);
    EXPECT_EQ(camera->m_lineLength, 4095);
    EXPECT_EQ(device->Register(0x300C), 4095);
    EXPECT_EQ(camera->SavedLineLength(), line);
    EXPECT_EQ(device->Register(0x3012), (24 * 600000 - 29) / 4095);
    device->ClearRequestLog();
    ASSERT_TRUE(camera->SetExp(599999, false));
    EXPECT_EQ(Commands(*device), std::vector<std::uint8_t>{0xA4});
    EXPECT_EQ(device->ClockMHz(), 48.0);
    EXPECT_EQ(camera->m_fclk, 48);
    EXPECT_EQ(camera->m_lineLength, line);
    EXPECT_EQ(device->Register(0x300C), line);
    EXPECT_EQ(device->Register(0x3012), (48 * 599999 - 29) / line);
    EXPECT_FALSE(camera->m_longExposure);
}

// The sensor runs at 24 or 48 MHz: either clock is requested and the exposure's rows are
// counted again with it; any other clock is refused, nothing is sent and the clock stays.
TEST_F(S034Test, OnlyThe24And48MHzClocksAreTaken) {
    Open();
    ASSERT_TRUE(camera->SetExp(20000, false));
    struct Case {
        int clockMHz;
        bool taken;
        std::vector<std::uint8_t> commands;
        int fclk;
    };
    for (const auto& c :
         {Case{30, false, {}, 48}, Case{24, true, {0xA3}, 24}, Case{12, false, {}, 24},
          Case{0, false, {}, 24}, Case{48, true, {0xA4}, 48}, Case{96, false, {}, 48}}) {
        SCOPED_TRACE(c.clockMHz);
        device->ClearRequestLog();
        EXPECT_EQ(camera->SetCMOSClk(c.clockMHz), c.taken);
        EXPECT_EQ(Commands(*device), c.commands);
        EXPECT_EQ(camera->m_fclk, c.fclk);
        EXPECT_EQ(device->ClockMHz(), static_cast<double>(c.fclk));
        if (c.taken) {
            EXPECT_EQ(device->Register(0x3012),
                      (std::uint64_t(c.fclk) * 20000 - 29) / camera->m_lineLength);
        } else {
            EXPECT_TRUE(RegisterWrites(*device).empty());
        }
    }
}

TEST_F(S034Test, SeventySecondsAreSixtyFourInLongExposureMode) {
    Open();
    ASSERT_TRUE(camera->SetExp(70000000, false));
    EXPECT_EQ(camera->m_exposureUs, 64000000u);
    EXPECT_TRUE(camera->m_longExposure);
    EXPECT_EQ(device->Register(0x3012), 12287);
    EXPECT_EQ(camera->m_lineLength, 4095);
    // Below 64 us: 64.
    ASSERT_TRUE(camera->SetExp(10, false));
    EXPECT_EQ(camera->m_exposureUs, 64u);
}

TEST_F(S034Test, TheWindowsItTakes) {
    Open();
    struct Case {
        int width, height, bin;
        bool accepted;
    };
    for (auto c : {Case{100, 100, 1, false}, Case{728, 512, 1, true}, Case{364, 256, 2, true},
                   Case{730, 512, 1, false}, Case{364, 257, 2, false}, Case{2, 512, 1, true},
                   Case{64, 32, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " bin " << c.bin);
        EXPECT_EQ(camera->SetResolution(c.width, c.height, c.bin, IMAGE_8BIT), c.accepted);
    }
    // The last one, centred.
    const auto window = device->Window();
    EXPECT_EQ(window.x, (728 - 64) / 2);
    EXPECT_EQ(window.y, (512 - 32) / 2);
    EXPECT_EQ(window.width, 64);
    EXPECT_EQ(window.height, 32);
    EXPECT_EQ(device->Register(0x300A), 32 + 29);
    ASSERT_TRUE(camera->SetStartPos(7, 1001));
    EXPECT_EQ(device->Window().x, 6);
    EXPECT_EQ(device->Window().y, 512 - 32);
}

TEST_F(S034Test, AClosedCameraTakesNoWindow) {
    Open();
    ASSERT_TRUE(camera->CloseCamera());
    EXPECT_FALSE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
    EXPECT_NE(camera->m_width, 64);
}

TEST_F(S034Test, GainAndBalanceReachTheirRegisters) {
    Open();
    ASSERT_TRUE(camera->SetGain(16, false));
    EXPECT_EQ(device->Register(0x3056), 0x103F);
    EXPECT_EQ(device->Register(0x305C), 0x103F);
    camera->SetRGBBalance(50, 1, false);
    // 50 leaves red at the green gain; blue 1 is raised to the factor 1.0.
    EXPECT_EQ(device->Register(0x305A), 0x103F);
    EXPECT_EQ(device->Register(0x3058), 0x101F);
    ASSERT_TRUE(camera->SetGain(100, false));
    EXPECT_EQ(device->Register(0x3056), 63 | 0x40C0);
    EXPECT_EQ(camera->LastAppliedGain(), 100);
    ASSERT_TRUE(camera->SetBrightness(5));
    EXPECT_EQ(device->Register(0x301E), 80);
}

// Two cameras, each with its own auto-exposure thread, frames never coming (the bus's clock
// stands still): the gain and exposure set while they capture reach each sensor through its
// thread, also when the other camera applied the same values just before.
TEST_F(S034Test, WhileCapturingTheAutoExposureThreadWritesEachCamerasValues) {
    Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    auto first = PlugS034(0x034B);
    auto second = PlugS034(0x034B);
    auto a = OpenModel<CCameraS034MC>(1);
    auto b = OpenModel<CCameraS034MC>(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (auto* cam : {a.get(), b.get()}) {
        SCOPED_TRACE(cam == a.get() ? "first camera" : "second camera");
        ASSERT_TRUE(cam->SetResolution(64, 32, 1, IMAGE_8BIT));
        ASSERT_TRUE(cam->SetGain(10, false));
        ASSERT_TRUE(cam->StartCapture(false));
    }
    const std::uint16_t gain60 = s034::GainValue2Reg(s034::GainFactor(60));
    for (const auto& pair : {std::pair{a.get(), first.get()}, std::pair{b.get(), second.get()}}) {
        SCOPED_TRACE(pair.first == a.get() ? "first camera" : "second camera");
        auto* const cam = pair.first;  // named, not bound: clang before 16 captures no binding
        auto* const dev = pair.second;
        ASSERT_TRUE(cam->SetGain(60, false));
        ASSERT_TRUE(cam->SetExp(20000, false));
        EXPECT_TRUE(Eventually([&] { return dev->Register(0x3056) == gain60; }, 10s));
        EXPECT_TRUE(Eventually(
            [&] { return dev->Register(0x3012) == (48 * 20000 - 29) / cam->m_lineLength; }, 10s));
        // The thread records the gain only after its last channel register is written.
        EXPECT_TRUE(Eventually([&] { return cam->LastAppliedGain() == 60; }, 10s));
    }
    for (auto* cam : {a.get(), b.get()}) {
        SCOPED_TRACE(cam == a.get() ? "first camera" : "second camera");
        ASSERT_TRUE(cam->StopCapture());
        EXPECT_FALSE(cam->m_isCapturing);
    }
}

// The sensor's own 12287 rows of a long exposure at 24 MHz and the longest line, which the
// host sleeps less of the exposure.
TEST(S034Timing, TheSensorsOwnPartOfALongExposure) {
    EXPECT_EQ(s034::SensorExposureMs(4095, 24), 2096);
}

// The stream's start: the stream stopped, the sensor clock started, 100 ms for the sensor,
// then the stream.
TEST_F(S034Test, TheStreamStarts100MsAfterTheSensorClock) {
    Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    Open();
    ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
    const std::vector<std::uint8_t> clockStarted{0xAA, 0xAF};
    // What was slept while the device had received just these.
    std::atomic<std::int64_t> pausedMs{0};
    clock.OnSleep([&](std::chrono::milliseconds duration, std::size_t) {
        if (Commands(*device) == clockStarted) pausedMs += duration.count();
    });
    device->ClearRequestLog();
    // A single exposure: no auto-exposure thread sleeps beside the worker.
    ASSERT_TRUE(camera->StartCapture(true));
    ASSERT_TRUE(Eventually([&] { return device->Streaming(); }));
    // The worker has ended once the stop returns: nothing sleeps any more.
    ASSERT_TRUE(camera->StopCapture());
    clock.OnSleep(nullptr);
    EXPECT_EQ(pausedMs, 100);
    const std::vector<std::uint8_t> commands = Commands(*device);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(commands.begin(), commands.begin() + 3),
              (std::vector<std::uint8_t>{0xAA, 0xAF, 0xA9}));
}

// A single exposure has no auto-exposure thread: what is set while it runs is only stored,
// and the next capture's start writes it.
TEST_F(S034Test, WhatASingleExposureStoredTheNextCaptureWrites) {
    Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    Open();
    ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
    ASSERT_TRUE(camera->SetGain(10, false));
    const std::uint16_t gain10 = device->Register(0x3056);
    ASSERT_TRUE(camera->StartCapture(true));
    // The start writes the stored values after the stream is on, and queues its transfers
    // last: a gain set before that is written by the start itself.
    ASSERT_TRUE(Eventually([&] { return device->Streaming() && device->Stats().queued > 0; }));
    ASSERT_TRUE(camera->SetGain(60, false));
    EXPECT_EQ(device->Register(0x3056), gain10);
    ASSERT_TRUE(camera->StopCapture());
    EXPECT_EQ(device->Register(0x3056), gain10);
    ASSERT_TRUE(camera->StartCapture(true));
    EXPECT_TRUE(Eventually(
        [&] { return device->Register(0x3056) == s034::GainValue2Reg(s034::GainFactor(60)); }));
    ASSERT_TRUE(camera->StopCapture());
}

// Frames one at a time on the bus's virtual clock; the library's clock stands still, so no
// wait of the worker runs out.
class S034Worker : public S034Test {
  protected:
    void SetUp() override {
        S034Test::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        Open();
        ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(1000, false));
        ASSERT_TRUE(camera->StartCapture(false));
        ASSERT_TRUE(Eventually([&] { return device->Streaming(); }));
    }
    // Moves the bus on by one frame and waits until the worker has judged it: it then queues
    // its transfer again, and once it is back in step after a bad frame both buffers are
    // queued (getting back in step queues each of them: one new transfer alone is too early).
    // After a reset the worker starts the stream again on its own time: a frame period passed
    // before that sends nothing.
    void NextFrame() {
        ASSERT_TRUE(Eventually([&] { return device->Streaming(); }, 10s));
        const auto before = device->Stats();
        Bus::Instance().Advance(device->ProgrammedFramePeriod());
        ASSERT_TRUE(Eventually(
            [&] {
                const auto now = device->Stats();
                return now.sent + now.discarded > before.sent + before.discarded &&
                       now.submitted > before.submitted && now.queued == 2;
            },
            10s));
    }
    // A short frame is handed out once the frame after it has come.
    bool ReadAFrame() {
        Bytes frame(64 * 32);
        NextFrame();
        for (int tries = 0; tries < 20; ++tries) {
            NextFrame();
            if (camera->GetImage(frame.data(), static_cast<int>(frame.size()), 200)) return true;
        }
        return false;
    }
};

TEST_F(S034Worker, IncompleteFramesLengthenTheLineAtTheThirdAndResetAtThe52nd) {
    ASSERT_TRUE(ReadAFrame());
    const RegisterWrite nudge = Word(0x300C, static_cast<std::uint16_t>(camera->m_lineLength + 30));
    struct Case {
        int incomplete;
        int nudges;
        std::uint64_t resets;
    };
    for (auto c : {Case{2, 0, 0}, Case{3, 1, 0}, Case{52, 1, 1}}) {
        SCOPED_TRACE(c.incomplete);
        device->ClearRequestLog();
        const std::uint64_t before = device->Resets();
        const int dropped = camera->m_droppedFrames;
        device->Faults().CutFrames(c.incomplete, 100);
        for (int i = 0; i < c.incomplete; ++i) NextFrame();
        EXPECT_EQ(device->Resets() - before, c.resets);
        EXPECT_EQ(WritesOf(*device, nudge), c.nudges);
        // Incomplete frames are not counted as dropped.
        EXPECT_EQ(camera->m_droppedFrames, dropped);
        // The stream goes on: the next whole frame is read, and it ends the run.
        EXPECT_TRUE(ReadAFrame());
        EXPECT_EQ(device->Resets() - before, c.resets);
        EXPECT_EQ(WritesOf(*device, nudge), c.nudges);
        // The line length itself is kept.
        EXPECT_EQ(nudge.value, camera->m_lineLength + 30);
    }
}

TEST_F(S034Worker, FramesWithoutTheirStartWordAreDropped) {
    device->InjectMissingStartWords(3);
    for (int i = 0; i < 3; ++i) NextFrame();
    EXPECT_EQ(camera->m_droppedFrames, 3);
    EXPECT_EQ(device->Resets(), 0u);
}

}  // namespace
