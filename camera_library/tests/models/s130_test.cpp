// The S130MM: its rules with their worked numbers (gain codes, exposure rows, long-exposure
// mode, the frozen black-level offsets), and the model on the simulated bus: the controller
// program loaded once into a camera that has none, a camera that does not come back after the
// load, the speed setting, 16-bit output at 24 MHz, the black level frozen 800 ms of frames
// after a gain change, GetImage into a buffer larger than the frame, the 16-bit software bin
// and auto exposure outside long-exposure mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "firmware/ControllerFirmware.h"
#include "models/s130/CCameraS130MM.h"
#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s130_camera.h"
#include "support/library_reset.h"
#include "support/model_on_bus.h"
#include "support/register_log.h"

namespace {

using namespace register_log;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using simulator::usb::Bus;
using simulator::usb::S130Camera;
using Bytes = std::vector<unsigned char>;

TEST(S130Timing, GainCodes) {
    struct Case {
        int gain;
        bool sixteenBit;
        std::uint16_t code;
    };
    for (auto c : {Case{100, false, 615}, Case{100, true, 605}, Case{0, false, 10},
                   Case{0, true, 10}, Case{99, false, 615}, Case{-4, false, 10},
                   Case{50, false, 88}, Case{37, false, 32}, Case{38, false, 81},
                   // 16-bit output stays within its 50 codes where the rounding would pass
                   // them.
                   Case{99, true, 605}, Case{97, true, 605}, Case{96, true, 604}}) {
        SCOPED_TRACE(testing::Message() << c.gain << (c.sixteenBit ? " 16-bit" : ""));
        EXPECT_EQ(s130::GainCode(c.gain, c.sixteenBit), c.code);
    }
}

TEST(S130Timing, ExposureRowsAndLongExposureMode) {
    // (48 x 33,000 + 180) / (1280 + 244).
    EXPECT_EQ(s130::ExposureRows(48, 33000, 1280), 1039u);
    EXPECT_EQ(s130::ExposureRows(24, 32, 64), 3u);
    // Far beyond 32 bits of clock cycles.
    EXPECT_EQ(s130::ExposureRows(48, 999000000, 1280), (48ull * 999000000 + 180) / 1524);
    struct Case {
        std::uint64_t rows, exposureUs;
        bool long_, ends;
    };
    for (auto c : {Case{1039, 10000001, true, false}, Case{16383, 10000000, false, false},
                   Case{16384, 33000, true, false}, Case{16382, 9999999, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.exposureUs << " us");
        EXPECT_EQ(s130::LongExposure(c.rows, c.exposureUs), c.long_);
        EXPECT_EQ(s130::LongExposureEnds(c.rows, c.exposureUs), c.ends);
    }
    EXPECT_EQ(s130::FrameTimeUs(1024, 1280, 48), 1524 * 1056 / 48);
}

TEST(S130Timing, TheFrozenOffsetsAndTheirRegisters) {
    EXPECT_EQ(s130::FrozenOffsets({3, -2, -5, 4}), (s130::Offsets{3, 3, 4, 4}));
    EXPECT_EQ(s130::FrozenOffsets({-7, -9, -1, -3}), (s130::Offsets{-7, -7, -1, -1}));
    EXPECT_EQ(s130::OffsetRegister(-2), 0xFFFE);
    EXPECT_EQ(s130::OffsetRegister(5), 5);
    unsigned short samples[] = {0x1234, 0xFF00};
    s130::SwapSampleBytes(samples, 2);
    EXPECT_EQ(samples[0], 0x3412);
    EXPECT_EQ(samples[1], 0x00FF);
}

class S130Test : public ModelOnBusTest<S130Camera> {
  protected:
    void TearDown() override {
        if (camera) camera->StopCapture();
        camera.reset();
        ModelOnBusTest::TearDown();
    }
    void Plug(bool programmed = true) {
        device = Bus::Instance().Add<S130Camera>(simulator::usb::DeviceInfo(0x130A),
                                                 S130Camera::Options{programmed});
        // The controller knows the library's EEPROM loader when the host loads it.
        const firmware::EepromLoader loader = firmware::Fx2EepromLoader();
        device->Controller().SetLoader(loader.at0000, loader.at0800);
    }
    bool Open() {
        auto model = std::make_unique<CCameraS130MM>(nullptr);
        if (!model->OpenCamera(1)) return false;
        model->InitCamera();
        camera = std::move(model);
        return true;
    }

    // The sleeps of the reopen and the clock changes pass at once.
    platform::testing::ManualClock clock{{.sleepsAdvance = false}};
    platform::clock::ScopedTimeSource time{clock};
    std::shared_ptr<S130Camera> device;
    std::unique_ptr<CCameraS130MM> camera;
};

TEST_F(S130Test, ACameraWithoutAProgramGetsItOnce) {
    Plug(false);
    ASSERT_TRUE(Open());
    EXPECT_GE(camera->m_firmwareVersion, 1);
    EXPECT_EQ(device->Controller().State(), simulator::usb::Fx2Controller::Running::Program);
    const int releases = device->Controller().Releases();
    EXPECT_GT(releases, 0);
    // Opened again, the camera runs its program: nothing is loaded.
    ASSERT_TRUE(camera->CloseCamera());
    camera.reset();
    ASSERT_TRUE(Open());
    EXPECT_GE(camera->m_firmwareVersion, 1);
    EXPECT_EQ(device->Controller().Releases(), releases);
}

TEST_F(S130Test, ACameraThatDoesNotComeBackAfterTheLoadFailsToOpen) {
    // The program in the firmware folder shows another product id: the camera is not found
    // again, neither at the first try nor at the second.
    platform::testing::TempDir firmware;
    {
        const auto image = simulator::usb::Fx2Controller::CameraBootImage(0x1234);
        std::ofstream(firmware.Path() / "Omk130MM.img", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    platform::testing::ScopedEnv folder{"OCELLAN_FIRMWARE_DIR", firmware.Path().c_str()};
    Plug(false);
    auto model = std::make_unique<CCameraS130MM>(nullptr);
    EXPECT_FALSE(model->OpenCamera(1));
    EXPECT_FALSE(model->m_isOpen);
}

TEST_F(S130Test, TheExposureRowsAndLongExposureMode) {
    Plug();
    ASSERT_TRUE(Open());
    EXPECT_EQ(device->Register(0x09), 1039);
    device->ClearRequestLog();
    ASSERT_TRUE(camera->SetExp(10000001, false));
    EXPECT_TRUE(camera->m_longExposure);
    EXPECT_EQ(Commands(*device), std::vector<std::uint8_t>{0xA3});
    EXPECT_TRUE(RegisterWrites(*device).empty());
}

TEST_F(S130Test, AnyWindowInsideTheSensor) {
    Plug();
    ASSERT_TRUE(Open());
    struct Case {
        int width, height, bin;
        bool accepted;
    };
    // Bytes enough for the marks' repair: the eight from the rows after them.
    for (auto c :
         {Case{642, 512, 1, true}, Case{640, 511, 1, true}, Case{2, 8, 1, true},
          Case{2, 7, 1, false}, Case{2, 2, 1, false}, Case{1, 1, 2, false}, Case{3, 7, 2, true},
          Case{1281, 2, 1, false}, Case{2, 1025, 1, false}, Case{641, 512, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " bin " << c.bin);
        ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
        EXPECT_EQ(camera->SetResolution(c.width, c.height, c.bin, IMAGE_8BIT), c.accepted);
        if (!c.accepted) continue;
        const auto window = device->Window();
        EXPECT_EQ(window.x, (1280 - c.width * c.bin) / 2);
        EXPECT_EQ(window.y, (1024 - c.height * c.bin) / 2);
        EXPECT_EQ(window.width, c.width * c.bin);
        EXPECT_EQ(window.height, c.height * c.bin);
    }
}

TEST_F(S130Test, TheStartIsEvenInsideTheSensorAndTheWholeSensorStays) {
    Plug();
    ASSERT_TRUE(Open());
    struct Case {
        int x, y;
        int startX, startY;
    };
    // A 64 x 32 region in bin 2 covers 128 x 64 sensor pixels.
    for (auto c : {Case{101, 33, 100, 32}, Case{-5, -1, 0, 0}, Case{1200, 1000, 1152, 960}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ASSERT_TRUE(camera->SetResolution(64, 32, 2, IMAGE_8BIT));
        device->ClearRequestLog();
        ASSERT_TRUE(camera->SetStartPos(c.x, c.y));
        EXPECT_EQ(camera->m_startX, c.startX);
        EXPECT_EQ(camera->m_startY, c.startY);
        // No restart write: the sensor takes the start with its next frame.
        EXPECT_EQ(RegisterWrites(*device),
                  (Writes{Word(0x01, c.startY + 12), Word(0x02, c.startX + 20)}));
    }
    // The whole sensor: nothing moves and nothing is written.
    ASSERT_TRUE(camera->SetResolution(1280, 1024, 1, IMAGE_8BIT));
    device->ClearRequestLog();
    ASSERT_TRUE(camera->SetStartPos(10, 10));
    EXPECT_EQ(camera->m_startX, 0);
    EXPECT_EQ(camera->m_startY, 0);
    EXPECT_TRUE(RegisterWrites(*device).empty());
}

TEST_F(S130Test, TheSpeedSettingChoosesTheClock) {
    Plug();
    ASSERT_TRUE(Open());
    struct Case {
        int speed;
        bool accepted;
        double clockMHz;
    };
    for (auto c : {Case{1, true, 24}, Case{3, false, 24}, Case{2, true, 48}, Case{0, false, 48}}) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(camera->SetFPSPerc(c.speed, true), c.accepted);
        // Stored also when refused.
        int speed = 0;
        bool autoBandwidth = true;
        ASSERT_TRUE(camera->GetFPSPerc(&speed, &autoBandwidth));
        EXPECT_EQ(speed, c.speed);
        EXPECT_FALSE(autoBandwidth);
        EXPECT_EQ(device->ClockMHz(), c.clockMHz);
    }
}

TEST_F(S130Test, SixteenBitOutputRunsAt24MHzWithItsOwnGainCodes) {
    Plug();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(camera->SetResolution(640, 512, 1, IMAGE_16BIT));
    EXPECT_TRUE(device->SixteenBit());
    EXPECT_EQ(camera->m_fclk, 24);
    EXPECT_EQ(device->ClockMHz(), 24.0);
    ASSERT_TRUE(camera->SetGain(99, false));
    EXPECT_EQ(device->Register(0x35), 605);
    const auto window = device->Window();
    EXPECT_EQ(window.x, 320);
    EXPECT_EQ(window.y, 256);
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 512);
    ASSERT_TRUE(camera->SetResolution(640, 512, 1, IMAGE_8BIT));
    EXPECT_FALSE(device->SixteenBit());
    ASSERT_TRUE(camera->SetGain(100, false));
    EXPECT_EQ(device->Register(0x35), 615);
}

// Frames one at a time on the bus's virtual clock.
class S130Worker : public S130Test {
  protected:
    void SetUp() override {
        S130Test::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        Plug();
        ASSERT_TRUE(Open());
        ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(1000, false));
    }
    void Start() {
        ASSERT_TRUE(camera->StartCapture(false));
        ASSERT_TRUE(Eventually([&] { return device->Streaming(); }));
    }
    // Moves the bus on by one frame and waits until the device has sent it. First the worker
    // is waited for until it has queued the frame's transfers again, that is done with the
    // frame before.
    void NextFrame(std::uint64_t chunks = 1) {
        ASSERT_TRUE(Eventually(
            [&] { return device->Streaming() && device->Stats().queued == chunks; }, 10s));
        const auto stats = device->Stats();
        const auto sentBefore = stats.sent + stats.discarded;
        Bus::Instance().Advance(device->ProgrammedFramePeriod());
        ASSERT_TRUE(Eventually(
            [&] {
                const auto now = device->Stats();
                return now.sent + now.discarded > sentBefore;
            },
            10s));
    }
};

TEST_F(S130Worker, TheBlackLevelIsFrozen800MsOfFramesAfterAGainChange) {
    struct Case {
        int width, height;
        std::uint64_t exposureUs;
        std::uint64_t chunks;  // of 307,200 bytes
        int frozenAt;          // the frame that freezes the offsets
    };
    // Each frame adds its chunk wait (a frame of 33,528 us and 2 ms, or the longer exposure;
    // not the further wait on a pending transfer) until more than 800 ms have passed; the
    // frame after that freezes the offsets.
    for (auto c : {Case{1280, 1024, 33000, 5, 24}, Case{64, 32, 100000, 1, 10}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ASSERT_TRUE(camera->SetResolution(c.width, c.height, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(c.exposureUs, false));
        device->SetMeasuredOffsets({3, -2, -5, 4});
        ASSERT_TRUE(camera->SetGain(40, false));
        EXPECT_EQ(device->Register(0x62), 0x1498);
        EXPECT_TRUE(camera->BlackLevelTracking());
        Start();
        int frames = 0;
        while (camera->BlackLevelTracking() && frames < 40) {
            const int before = camera->BlackLevelTimerMs();
            NextFrame(c.chunks);
            ++frames;
            ASSERT_TRUE(Eventually(
                [&] {
                    return camera->BlackLevelTimerMs() != before || !camera->BlackLevelTracking();
                },
                10s));
        }
        // The worker clears the flag before it writes the frozen offsets: the stop waits for
        // it.
        ASSERT_TRUE(camera->StopCapture());
        EXPECT_EQ(frames, c.frozenAt);
        EXPECT_GT(camera->BlackLevelTimerMs(), 800);
        EXPECT_EQ(device->Register(0x62), 0x0499);
        EXPECT_EQ(device->Register(0x60), 3);
        EXPECT_EQ(device->Register(0x61), 3);
        EXPECT_EQ(device->Register(0x63), 4);
        EXPECT_EQ(device->Register(0x64), 4);
        // The next gain change calibrates again.
        EXPECT_TRUE(camera->m_autoBL);
        ASSERT_TRUE(camera->SetGain(41, false));
        EXPECT_EQ(device->Register(0x62), 0x1498);
        EXPECT_TRUE(camera->BlackLevelTracking());
        EXPECT_EQ(camera->BlackLevelTimerMs(), 0);
    }
}

TEST_F(S130Worker, GetImageCopiesTheFrameNotTheCallersSize) {
    device->GreyCard().SetLevel(90);
    Start();
    Bytes buffer(64 * 32 * 4, 0xEE);
    bool read = false;
    // A frame is delivered once the one after it has come.
    NextFrame();
    for (int tries = 0; tries < 20 && !read; ++tries) {
        NextFrame();
        read = camera->GetImage(buffer.data(), static_cast<int>(buffer.size()), 200);
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 64 * 32), Bytes(64 * 32, 90));
    EXPECT_EQ(Bytes(buffer.begin() + 64 * 32, buffer.end()), Bytes(64 * 32 * 3, 0xEE));
}

TEST_F(S130Worker, TheSixteenBitBinIsTheBlocksSumHeldAt65535) {
    struct Case {
        int level;  // the grey card's; a 16-bit sample is level x 257
        std::uint16_t binned;
    };
    for (auto c : {Case{16, 4 * 16 * 257}, Case{90, 65535}}) {
        SCOPED_TRACE(c.level);
        device->GreyCard().SetLevel(static_cast<std::uint8_t>(c.level));
        ASSERT_TRUE(camera->SetResolution(32, 16, 2, IMAGE_16BIT));
        Start();
        std::vector<std::uint16_t> buffer(32 * 16);
        const int bytes = static_cast<int>(buffer.size() * 2);
        bool read = false;
        // A frame is delivered once the one after it has come.
        NextFrame();
        for (int tries = 0; tries < 20 && !read; ++tries) {
            NextFrame();
            read = camera->GetImage(reinterpret_cast<unsigned char*>(buffer.data()), bytes, 200);
        }
        ASSERT_TRUE(read);
        ASSERT_TRUE(camera->StopCapture());
        EXPECT_EQ(buffer[8 * 32 + 16], c.binned);
        EXPECT_EQ(buffer.back(), c.binned);
    }
}

// Auto exposure on a bright card: the auto-exposure thread shortens 99 ms of exposure, but not
// in long-exposure mode, which a window of 16 columns needs for it (18,277 rows of its line at
// 48 MHz, 15,429 of a 64-column one). The worker does not measure such short frames itself.
TEST_F(S130Worker, TheAutoExposureThreadWaitsOutLongExposureMode) {
    device->GreyCard().SetLevel(250);
    struct Case {
        int width;
        bool longExposure;
    };
    for (auto c : {Case{64, false}, Case{16, true}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(camera->SetResolution(c.width, 32, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(99000, true));
        ASSERT_EQ(camera->m_longExposure, c.longExposure);
        Start();
        bool shorter = false;
        for (int i = 0; i < 10 && !shorter; ++i) {
            NextFrame();
            shorter = Eventually([&] { return camera->m_exposureUs < 99000; }, 50ms);
        }
        EXPECT_EQ(shorter, !c.longExposure);
        ASSERT_TRUE(camera->StopCapture());
    }
}

// Bad frames in a row: the 22nd without its sync word restarts the sensor and resets the
// device, after the endpoint reset each such frame has; the 32nd incomplete one too, before
// the endpoint's reset. One fewer does not.
TEST_F(S130Worker, TheBadFrameAfter21WrongOr31IncompleteResetsTheDevice) {
    struct Case {
        bool incomplete;
        int frames;
        std::uint64_t resets;
    };
    using simulator::usb::HostReset;
    Start();
    for (auto c : {Case{false, 21, 0}, Case{false, 22, 1}, Case{true, 31, 0}, Case{true, 32, 1}}) {
        SCOPED_TRACE(testing::Message() << c.frames << (c.incomplete ? " incomplete" : " wrong"));
        const std::uint64_t before = device->Resets();
        if (c.incomplete)
            device->Faults().CutFrames(c.frames, 100);
        else
            device->InjectMissingStartWords(c.frames);
        for (int i = 0; i < c.frames; ++i) NextFrame();
        EXPECT_TRUE(Eventually([&] { return device->Resets() - before >= c.resets; }, 10s));
        // The stream goes on: a whole frame ends the run of bad ones. Once the worker has
        // queued its transfer again it has judged the frames before.
        NextFrame();
        ASSERT_TRUE(
            Eventually([&] { return device->Streaming() && device->Stats().queued == 1; }, 10s));
        EXPECT_EQ(device->Resets() - before, c.resets);
        if (c.resets == 0) continue;
        const std::vector<HostReset> resets = device->HostResets();
        ASSERT_GE(resets.size(), 2u);
        const std::vector<HostReset> last(resets.end() - 2, resets.end());
        EXPECT_EQ(last, c.incomplete ? (std::vector{HostReset::Device, HostReset::Endpoint})
                                     : (std::vector{HostReset::Endpoint, HostReset::Device}));
    }
}

}  // namespace
