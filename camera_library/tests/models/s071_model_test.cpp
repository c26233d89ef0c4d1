// The S071 family on simulated cameras: its worked numbers and what its three models differ
// in, as one table of cases (each opens a model at a region, makes one setting and reads back
// what the camera's registers and the model hold, and where it matters the order of the
// writes); then identity, the clock, the temperature and the close.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ocellan/Ocellan.h"
#include "s071_support.h"
#include "support/image_types.h"

namespace {

using namespace s071_test;

struct Region {
    int width = 640;
    int height = 480;
    int bin = 1;
    IMAGE_TYPE type = IMAGE_8BIT;
};
constexpr Region kBin1{};
constexpr Region kBin2{640, 480, 2, IMAGE_8BIT};
// Bin 3 with hardware binning on (as the models start): the sensor bins.
constexpr Region kBin3{640, 480, 3, IMAGE_8BIT};
constexpr Region kBin3Wide{640, 480, 3, IMAGE_16BIT};
constexpr Region kBin1Wide{640, 480, 1, IMAGE_16BIT};

using Act = std::function<void(CCameraS071&)>;

// What a case reads back after its setting.
struct Reading {
    std::string what;
    std::function<std::int64_t(CCameraS071&, S071Camera&)> read;
    std::int64_t want;
};

std::string Hex(const char* file, int reg) {
    std::ostringstream out;
    out << file << " 0x" << std::hex << reg;
    return out.str();
}

// A little-endian value of `bytes` registers of the device's sensor or FPGA file.
using RegisterFile = std::uint8_t (S071Camera::*)(std::uint16_t) const;
Reading RegisterValue(const char* file, RegisterFile read, std::uint16_t reg, int bytes,
                      std::int64_t want) {
    return {Hex(file, reg),
            [=](CCameraS071&, S071Camera& device) {
                std::int64_t v = 0;
                for (int i = bytes - 1; i >= 0; --i)
                    v = v << 8 | (device.*read)(static_cast<std::uint16_t>(reg + i));
                return v;
            },
            want};
}

Reading SensorValue(std::uint16_t reg, int bytes, std::int64_t want) {
    return RegisterValue("sensor", &S071Camera::SensorRegister, reg, bytes, want);
}

Reading FpgaValue(std::uint16_t reg, int bytes, std::int64_t want) {
    return RegisterValue("fpga", &S071Camera::FpgaRegister, reg, bytes, want);
}

Reading ModelValue(const char* what, std::function<std::int64_t(CCameraS071&)> read,
                   std::int64_t want) {
    return {what, [read](CCameraS071& cam, S071Camera&) { return read(cam); }, want};
}

// The lines GetFrameTime counts: its microseconds over the line time, HMAX x 1000 / 20250.
Reading FrameLines(std::int64_t want) {
    return ModelValue(
        "frame time in lines",
        [](CCameraS071& cam) {
            const float lineUs = static_cast<float>(cam.m_lineLength * 1000) / 20250.0f;
            return std::lround((static_cast<double>(cam.GetFrameTime()) + 0.5) / lineUs);
        },
        want);
}

Reading LongMode(bool on) {
    return ModelValue(
        "long-exposure mode", [](CCameraS071& cam) { return cam.m_longExposure ? 1 : 0; },
        on ? 1 : 0);
}

Reading MinLineLength(int want) {
    return ModelValue(
        "line-length floor", [](CCameraS071& cam) { return cam.MinLineLength(); }, want);
}

// A float of the model, times `scale` and rounded.
Reading Scaled(const char* what, std::atomic<float> CCameraBase::*field, int scale,
               std::int64_t want) {
    return ModelValue(
        what, [=](CCameraS071& cam) { return std::lround((cam.*field).load() * scale); }, want);
}

// Whether CalcMaxFPS leaves the maximum frame rate as it was.
Reading MaxFpsKept(bool kept) {
    return ModelValue(
        "maximum frame rate kept",
        [](CCameraS071& cam) {
            cam.m_maxFps = -1.0f;
            cam.CalcMaxFPS();
            return cam.m_maxFps == -1.0f ? 1 : 0;
        },
        kept ? 1 : 0);
}

// The colour gains where each model keeps them: the S071's red stands four bits up.
std::vector<Reading> Colours(std::uint16_t product, int red, int green, int blue) {
    if (product == kS071)
        return {SensorValue(0x022C, 2, red << 4), SensorValue(0x022E, 2, green),
                SensorValue(0x0232, 2, green), SensorValue(0x0230, 2, blue)};
    return {SensorValue(0x0222, 2, red), SensorValue(0x0224, 2, green),
            SensorValue(0x0228, 2, green), SensorValue(0x0226, 2, blue)};
}

std::vector<Reading> With(std::vector<Reading> readings, std::vector<Reading> more) {
    readings.insert(readings.end(), more.begin(), more.end());
    return readings;
}

Act Gain(int gain, int red = 50, int blue = 50) {
    return [=](CCameraS071& cam) {
        if (red != 50 || blue != 50) cam.SetRGBBalance(red, blue, false);
        cam.SetGain(gain, false);
    };
}

Act Exposure(std::uint64_t first, std::optional<std::uint64_t> then = std::nullopt) {
    return [=](CCameraS071& cam) {
        cam.SetExp(first, false);
        if (then) cam.SetExp(*then, false);
    };
}

// The window's registers after the region: FPGA 6, the sensor's window height, the delivered
// rows and columns, the line-length floor, the output format.
std::vector<Reading> Window(int fpga6, int windowHeight, int rows, int cols, int floor,
                            int format) {
    return {FpgaValue(6, 1, fpga6), SensorValue(0x020A, 2, windowHeight),
            FpgaValue(8, 2, rows),  FpgaValue(4, 2, cols),
            MinLineLength(floor),   FpgaValue(10, 1, format)};
}

struct Case {
    const char* what;
    std::uint16_t product;
    Region region;
    Act act;
    std::vector<Reading> readings;
    std::optional<Writes> writes = std::nullopt;  // the act's register writes, in order
};

const Act kNothing = [](CCameraS071&) {};

Act Bandwidth(int percent) {
    return [=](CCameraS071& cam) { cam.SetFPSPerc(percent, false); };
}

constexpr Region kFull16(int width, int height) {
    return {width, height, 1, IMAGE_16BIT};
}

TEST_F(S071Test, TheFamilysNumbersAndItsDifferences) {
    const Case cases[] = {
        // The gain in dB: the analog part (white balance 50/50) and the digital rest.
        {"gain 100", kS071, kBin1, Gain(100),
         With({FpgaValue(12, 1, 4)}, Colours(kS071, 2800, 2800, 2800))},
        {"gain 300", kS071, kBin1, Gain(300),
         With({FpgaValue(12, 1, 7)}, Colours(kS071, 3836, 3836, 3836))},
        {"gain 600", kS071, kBin1, Gain(600),
         With({FpgaValue(12, 1, 252)}, Colours(kS071, 3836, 3836, 3836))},
        {"gain 700 is 600", kS071, kBin1, Gain(700),
         {FpgaValue(12, 1, 252), ModelValue("gain", [](CCameraS071& c) { return c.m_gain.load(); }, 600)}},
        {"gain 241 stays unity", kS071, kBin1, Gain(241), {FpgaValue(12, 1, 4)}},
        // The white balance folded into the colours' gains.
        {"gain 240, white balance 60/99", kS071, kBin1, Gain(240, 60, 99),
         With({FpgaValue(12, 1, 4)}, Colours(kS071, 3879, 3836, 3964))},
        {"gain 240, white balance 60/99", kS128, kBin1, Gain(240, 60, 99),
         Colours(kS128, 3879, 3836, 3964)},
        {"red 1 at gain 0 is written as 0", kS094, kBin1, Gain(0, 1, 50),
         Colours(kS094, 0, 0, 0)},
        // The analog limit: 180 in hardware bin 3 on the S071 and the S094, 240 on the S128.
        {"gain 200", kS094, kBin1, Gain(200), {FpgaValue(12, 1, 4)}},
        {"gain 200 in bin 3", kS071, kBin3, Gain(200), {FpgaValue(12, 1, 5)}},
        {"gain 200 in bin 3", kS128, kBin3, Gain(200), {FpgaValue(12, 1, 4)}},
        {"gain 200 in bin 3", kS094, kBin3, Gain(200), {FpgaValue(12, 1, 5)}},
        // Written blue, red, the second green pair, the first.
        {"the gain's write order", kS071, kBin1, Gain(100), {},
         Join({{Fpga(12, 4)},
               SensorBytes(0x0230, 2800, 2),
               SensorBytes(0x022C, 2800 << 4, 2),
               SensorBytes(0x0232, 2800, 2),
               SensorBytes(0x022E, 2800, 2)})},
        {"the gain's write order", kS128, kBin1, Gain(100), {},
         Join({{Fpga(12, 4)},
               SensorBytes(0x0226, 2800, 2),
               SensorBytes(0x0222, 2800, 2),
               SensorBytes(0x0228, 2800, 2),
               SensorBytes(0x0224, 2800, 2)})},

        // Long-exposure mode from 2 s, told to the sensor's register 0.
        {"1,999,999 us", kS071, kBin1, Exposure(1999999), {LongMode(false), SensorValue(0, 1, 0)}},
        {"2,000,000 us", kS071, kBin1, Exposure(2000000), {LongMode(true), SensorValue(0, 1, 0xA1)}},
        {"2,000,000 us, then 1,999,999 us", kS094, kBin1, Exposure(2000000, 1999999),
         {LongMode(false), SensorValue(0, 1, 0x21)}},
        // Longer than a frame: the frame stretches (lines of 585 x 1000 / 20250 us), the
        // shutter opens at line 1; at most 0xFFFFFF lines.
        {"1 s", kS071, kBin1, Exposure(1000000),
         {FpgaValue(16, 3, 34615), SensorValue(0x0206, 2, 1)}},
        {"1000 s", kS071, kBin1, Exposure(1000000000), {FpgaValue(16, 3, 0xFFFFFF)}},

        // A frame's lines: counted from bin x height rows, in bin 3 from 3, 1 and 2 times the
        // height; a short exposure's frame is one line more.
        {"frame lines", kS071, kBin1, Exposure(100), {FrameLines(480 + 17), FpgaValue(16, 3, 498)}},
        {"frame lines", kS128, kBin1, Exposure(100), {FrameLines(480 + 23), FpgaValue(16, 3, 504)}},
        {"frame lines", kS094, kBin1, Exposure(100), {FrameLines(480 + 13), FpgaValue(16, 3, 494)}},
        {"frame lines in bin 2", kS071, kBin2, Exposure(100), {FrameLines(960 + 17)}},
        {"frame lines in bin 3", kS071, kBin3, Exposure(100),
         {FrameLines(1440 + 17), FpgaValue(16, 3, 1458)}},
        {"frame lines in bin 3", kS128, kBin3, Exposure(100),
         {FrameLines(480 + 23), FpgaValue(16, 3, 504)}},
        {"frame lines in bin 3", kS094, kBin3, Exposure(100),
         {FrameLines(960 + 13), FpgaValue(16, 3, 974)}},

        // The window split: the start row on the sensor, the start column on the FPGA.
        {"start", kS071, kBin1, kNothing, {SensorValue(0x0208, 2, 1402 + 58), FpgaValue(2, 2, 2152 + 8)}},
        {"start in bin 3", kS071, kBin3, kNothing,
         {SensorValue(0x0208, 2, 922 + 52), FpgaValue(2, 2, 1512 / 3 + 4)}},
        {"start", kS128, kBin1, kNothing, {SensorValue(0x0208, 2, 1776 + 24), FpgaValue(2, 2, 2696 + 4)}},
        {"start in bin 3", kS128, kBin3, kNothing,
         {SensorValue(0x0208, 2, 1296 + 26), FpgaValue(2, 2, 2056 / 3 + 2)}},
        {"start", kS094, kBin1, kNothing, {SensorValue(0x0208, 2, 2224 + 24), FpgaValue(2, 2, 3368 + 4)}},
        {"start in bin 3", kS094, kBin3, kNothing,
         {SensorValue(0x0208, 2, 1744 + 24), FpgaValue(2, 2, 2728 / 3 + 2)}},

        // The window's registers, the line-length floor and the output format.
        {"window", kS071, kBin1, kNothing, Window(1, 484, 480, 640, 585, 1)},
        {"window in bin 2 (binned in software)", kS071, kBin2, kNothing,
         Window(1, 964, 960, 1280, 585, 1)},
        {"window in bin 3", kS071, kBin3, kNothing, Window(1, 484, 480, 640, 310, 1)},
        {"16-bit window in bin 3", kS071, kBin3Wide, kNothing, Window(1, 484, 480, 640, 310, 0x11)},
        {"window", kS128, kBin1, kNothing, Window(4, 484, 480, 640, 706, 1)},
        {"16-bit window", kS128, kBin1Wide, kNothing, Window(4, 484, 480, 640, 706, 0x11)},
        {"window in bin 3", kS128, kBin3, kNothing, Window(0, 484, 480, 640, 368, 0)},
        {"16-bit window in bin 3", kS128, kBin3Wide, kNothing, Window(0, 484, 480, 640, 368, 0x10)},
        {"window", kS094, kBin1, kNothing, Window(3, 482, 480, 640, 858, 1)},
        {"window in bin 3", kS094, kBin3, kNothing, Window(0, 482, 480, 640, 240, 0)},
        {"16-bit window in bin 3", kS094, kBin3Wide, kNothing, Window(0, 482, 480, 640, 240, 0x10)},

        // The sensor's start: its streaming mode, then the FPGA's.
        {"sensor start", kS071, kBin1, [](CCameraS071& c) { c.StartSensorStreaming(); },
         {SensorValue(0x0200, 1, 4), FpgaValue(0, 1, 0x21)}},
        {"sensor start in bin 3", kS071, kBin3, [](CCameraS071& c) { c.StartSensorStreaming(); },
         {SensorValue(0x0200, 1, 0x74)}},
        {"sensor start in bin 3", kS128, kBin3, [](CCameraS071& c) { c.StartSensorStreaming(); },
         {SensorValue(0x0200, 1, 0x24)}},
        {"sensor start in bin 3", kS094, kBin3, [](CCameraS071& c) { c.StartSensorStreaming(); },
         {SensorValue(0x0200, 1, 0x54)}},
        {"sensor start in long-exposure mode", kS094, kBin1,
         [](CCameraS071& c) {
             c.SetExp(2000000, false);
             c.StartSensorStreaming();
         },
         {FpgaValue(0, 1, 0xA1)}},
        {"sensor stop", kS094, kBin1, [](CCameraS071& c) { c.StopSensorStreaming(); }, {},
         Writes{Fpga(0, 0x31), Sensor(0x0200, 1)}},

        // The black level.
        {"brightness", kS071, kBin1, [](CCameraS071& c) { c.SetBrightness(0x123); }, {},
         Writes{Sensor(0x0220, 0x01), Sensor(0x021F, 0x23)}},
        {"brightness", kS094, kBin1, [](CCameraS071& c) { c.SetBrightness(0x123); }, {},
         Writes{Sensor(0x0217, 0x01), Sensor(0x0216, 0x23)}},

        // Hardware binning changes the frame only at bin 3; high-speed mode changes nothing.
        {"hardware binning off at bin 2", kS071, kBin2,
         [](CCameraS071& c) { c.SetHardwareBin(false); },
         {ModelValue("hardware binning", [](CCameraS071& c) { return c.m_hardwareBin ? 1 : 0; }, 0)},
         Writes{}},
        {"hardware binning off at bin 3", kS071, kBin3,
         [](CCameraS071& c) { c.SetHardwareBin(false); }, Window(1, 1444, 1440, 1920, 585, 1)},
        {"high-speed mode", kS128, kBin1, [](CCameraS071& c) { c.SetHighSpeedMode(true); },
         {ModelValue("high-speed mode", [](CCameraS071& c) { return c.m_highSpeedMode ? 1 : 0; }, 1)},
         Writes{}},

        // A given clock is kept; below 20250 kHz the bandwidth is refused.
        {"10000 kHz", kS071, kBin1, [](CCameraS071& c) { c.SetCMOSClk(10000); },
         {ModelValue("bandwidth taken", [](CCameraS071& c) { return c.SetFPSPerc(80, false) ? 1 : 0; }, 0)}},
        {"20250 kHz", kS071, kBin1, [](CCameraS071& c) { c.SetCMOSClk(20250); },
         {ModelValue("bandwidth taken", [](CCameraS071& c) { return c.SetFPSPerc(80, false) ? 1 : 0; }, 1)}},
        // Clocks the auto-exposure thread's divider (81000 / clock) cannot time are refused.
        {"81001 kHz", kS128, kBin1, kNothing,
         {ModelValue("clock taken", [](CCameraS071& c) { return c.SetCMOSClk(81001) ? 1 : 0; }, 0),
          ModelValue("clock", [](CCameraS071& c) { return c.m_fclk.load(); }, 20250)}},
        {"0 kHz", kS094, kBin1, kNothing,
         {ModelValue("clock taken", [](CCameraS071& c) { return c.SetCMOSClk(0) ? 1 : 0; }, 0)}},

        // Bandwidth to line length over the frame's lines and one (USB3 host): a small
        // region's line is the floor; the full 16-bit frame of the S071 at 80 % takes 764
        // cycles (8.027 frames a second, 260.66 MB), the S094's at 40 % 2235.
        {"line length of a small region", kS128, kBin1, Bandwidth(100), {FpgaValue(19, 2, 706)}},
        {"line length of the full 16-bit frame", kS071, kFull16(4944, 3284), Bandwidth(80),
         {FpgaValue(19, 2, 764), Scaled("maximum frame rate", &CCameraBase::m_maxFps, 1000, 8027),
          Scaled("maximum data rate", &CCameraBase::m_maxDataRate, 10, 2607)}},
        {"line length of the full 16-bit frame", kS094, kFull16(7380, 4928), Bandwidth(40),
         {FpgaValue(19, 2, 2235)}},

        // The maximum frame rate is kept from an exposure of 100,000 us on.
        {"maximum frame rate at 99,999 us", kS071, kBin1, Exposure(99999), {MaxFpsKept(false)}},
        {"maximum frame rate at 100,000 us", kS071, kBin1, Exposure(100000), {MaxFpsKept(true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product << std::dec << ": " << c.what);
        ResetLibraryAndBus();
        auto device = Plug(c.product);
        auto camera = Open(c.product);
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(
            camera->SetResolution(c.region.width, c.region.height, c.region.bin, c.region.type));
        camera->SetRGBBalance(50, 50, false);
        device->ClearRequestLog();
        c.act(*camera);
        for (const Reading& r : c.readings) EXPECT_EQ(r.read(*camera, *device), r.want) << r.what;
        if (c.writes) {
            EXPECT_EQ(RegisterWrites(*device), *c.writes);
        }
    }
}

TEST_F(S071Test, ImageTypes2And3AreTakenAs8And16BitOutput) {
    for (std::uint16_t productId : {kS071, kS128, kS094}) {
        SCOPED_TRACE(testing::Message() << std::hex << productId);
        ResetLibraryAndBus();
        auto device = Plug(productId);
        auto camera = Open(productId);
        ASSERT_NE(camera, nullptr);
        ExpectImageTypes2And3Taken(*camera, *device);
        camera.reset();
    }
}

// Closed, a given clock is refused and the stored "Fclk" rules: below 20250 kHz the bandwidth
// is refused until an open sets the clock again.
TEST_F(S071Test, AClosedCameraTakesNoClockAndItsOpenSetsTheClock) {
    CCameraS094MC camera(nullptr);
    EXPECT_FALSE(camera.SetCMOSClk(20250));
    camera.m_fclk = 10000;
    EXPECT_FALSE(camera.SetFPSPerc(80, false));
    Plug(kS094);
    ASSERT_TRUE(camera.OpenCamera(1));
    ASSERT_TRUE(camera.SetResolution(640, 480, 1, IMAGE_8BIT));
    EXPECT_EQ(camera.m_fclk, 20250);
    EXPECT_TRUE(camera.SetFPSPerc(80, false));
}

}  // namespace
