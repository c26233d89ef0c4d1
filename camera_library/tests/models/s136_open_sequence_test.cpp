// The sensor program's open of its camera through the C interface, as the simulated camera
// saw it: every sensor and FPGA register write, in order, and the frame rate it programs.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/eventually.h"
#include "s136_support.h"

namespace {

using namespace s136_test;

constexpr int kSide = 320;
constexpr int kStartX = 812;  // the base region start of the sensor program
constexpr int kStartY = 452;

class OpenSequence : public S136Test {
  protected:
    // Enumerates, reads the property record (a temporary open) and opens camera 0.
    void OpenThroughTheInterface() {
        device = Plug(0x136C);
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
        _Duvix_CAMERA_INFO info{};
        ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
        ASSERT_STREQ(info.Name, "Grelva Omk136MC-A");
        device->ClearRequestLog();
        ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    }

    // The sensor program's region, fixed controls, start position, exposure, gain, gamma and
    // flip, each with auto off.
    void Configure(bool highSpeed) {
        ASSERT_EQ(DuvixSetROIFormat(0, kSide, kSide, 1, IMG_Y8), Duvix_OK);
        Set(Duvix_BANDWIDTH, 100);
        Set(Duvix_WB_R, 50);
        Set(Duvix_WB_B, 50);
        Set(Duvix_BRIGHTNESS, 10);
        Set(Duvix_HIGHSPEEDMODE, highSpeed ? 1 : 0);
        Set(Duvix_BRIGHTNESS, 70);
        ASSERT_EQ(DuvixSetStartPos(0, kStartX, kStartY), Duvix_OK);
        Set(Duvix_EXPOSURE, 1000);
        Set(Duvix_GAIN, 300);
        Set(Duvix_GAMMA, 50);
        Set(Duvix_FLIP, 0);
    }

    static void Set(Duvix_CONTROL_TYPE type, int value) {
        ASSERT_EQ(DuvixSetControlValue(0, type, value, Duvix_FALSE), Duvix_OK) << type;
    }

    std::shared_ptr<S136Camera> device;
};

// What InitCamera writes on a camera without stored settings.
Writes Initialisation() {
    return Join({
        {Sensor(0x3003, 1), Sensor(0x3044, 0x61), Sensor(0x3005, 1), Fpga(0, 0), Fpga(1, 1),
         Fpga(10, 1), Fpga(12, 0x80), Fpga(13, 0x80), Fpga(14, 0x80), Fpga(15, 0x80),
         Sensor(0x3007, 0x40)},
        {Fpga(14, 52 * 256 / 100), Fpga(13, 95 * 256 / 100)},  // white balance 52 / 95
        {Sensor(0x300B, 0), Sensor(0x300A, 1)},                // brightness 1
        {Sensor(0x3009, 1)},                                   // the mid clock
        Held({Sensor(0x3014, 200), Sensor(0x3015, 0)}),        // gain 200
        // 10 ms on the whole sensor at the initial line length 4400.
        Held(Join({SensorBytes(0x3018, 1245, 3), SensorBytes(0x3020, 908, 3)})),
    });
}

Writes StartPosition() {
    return Held(Join({SensorBytes(0x303C, kStartX, 2), SensorBytes(0x3038, kStartY, 2)}));
}

Writes LineLength(int hmax) {
    return Held(SensorBytes(0x301B, hmax, 2));
}

Writes Exposure(int vmax, int shs1) {
    return Held(Join({SensorBytes(0x3018, vmax, 3), SensorBytes(0x3020, shs1, 3)}));
}

Writes RegionFormat() {
    return Join({
        StartPosition(),
        {Sensor(0x3044, 0x61), Sensor(0x3005, 1), Fpga(1, 1), Fpga(10, 0)},  // 8-bit output
        {Sensor(0x3006, 0), Fpga(2, 4), Fpga(6, 13)},
        SensorBytes(0x303E, kSide, 2),
        SensorBytes(0x303A, kSide, 2),
        {Fpga(8, kSide & 0xFF), Fpga(9, kSide >> 8), Fpga(4, kSide & 0xFF), Fpga(5, kSide >> 8)},
        {Sensor(0x3009, 1)},
        LineLength(2200),  // automatic bandwidth at 80 %: the mid clock's floor
        Exposure(675, 0),  // 10 ms is longer than a 320-row frame
    });
}

Writes FixedControls(bool highSpeed) {
    Writes writes = Join({
        LineLength(2200),                // 100 %, automatic bandwidth off
        {Fpga(14, 128), Fpga(13, 243)},  // red 50
        {Fpga(14, 128), Fpga(13, 128)},  // blue 50
        {Sensor(0x300B, 0), Sensor(0x300A, 10)},
    });
    if (highSpeed)
        writes = Join({writes,
                       {Sensor(0x3044, 0x60), Sensor(0x3005, 0), Fpga(1, 0), Fpga(10, 0)},
                       {Sensor(0x3009, 0)},  // 148500 kHz
                       LineLength(1100),
                       Exposure(1350, 0),
                       {Sensor(0x300B, 0), Sensor(0x300A, 10)}});
    else
        writes = Join({writes,
                       {Sensor(0x3044, 0x61), Sensor(0x3005, 1), Fpga(1, 1), Fpga(10, 0)},
                       {Sensor(0x3009, 1)},
                       LineLength(2200),
                       Exposure(675, 0),
                       {Sensor(0x300B, 0), Sensor(0x300A, 10)}});
    return Join({writes, {Sensor(0x300B, 0), Sensor(0x300A, 70)}});
}

Writes ExposureGainGammaFlip(bool highSpeed) {
    return Join({
        StartPosition(),
        highSpeed ? Exposure(341, 207) : Exposure(341, 274),  // 1000 us
        Held({Sensor(0x3014, 300 & 0xFF), Sensor(0x3015, 300 >> 8)}),
    });
}

TEST_F(OpenSequence, TheSensorProgramsOpenWritesExactlyThis) {
    struct Case {
        bool highSpeed;
        int clock, hmax;
        double fps;  // 341 lines of HMAX cycles at 148.5 MHz: about 395.9, or 198
    };
    for (auto c : {Case{true, 148500, 1100, 148500000.0 / (1100.0 * 341.0)},
                   Case{false, 74250, 2200, 148500000.0 / (2200.0 * 341.0)}}) {
        SCOPED_TRACE(c.highSpeed);
        Reset();
        OpenThroughTheInterface();
        Configure(c.highSpeed);
        EXPECT_EQ(RegisterWrites(*device),
                  Join({Initialisation(), RegionFormat(), FixedControls(c.highSpeed),
                        ExposureGainGammaFlip(c.highSpeed)}));
        EXPECT_EQ(device->ClockKHz(), c.clock);
        EXPECT_EQ(device->LineLength(), c.hmax);
        EXPECT_EQ(device->FrameLength(), 341);
        const double fps = 1e9 / static_cast<double>(device->ProgrammedFramePeriod().count());
        EXPECT_NEAR(fps, c.fps, 0.01);
    }
}

TEST_F(OpenSequence, VideoCaptureStartsTheSensorAndDeliversLuminance) {
    OpenThroughTheInterface();
    Configure(true);
    device->ClearRequestLog();
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    std::vector<unsigned char> frame(kSide * kSide, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(DuvixGetVideoData(0, frame.data(), kSide * kSide, 25000), Duvix_OK);
    // A grey card of 128 on every colour is luminance 109.
    EXPECT_EQ(frame, std::vector<unsigned char>(kSide * kSide, 109));
    ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
    // The worker's start: streaming stopped, the sensor in standby, streaming started, the
    // sensor started; its end: standby again and streaming stopped.
    std::vector<std::uint8_t> sequence;
    for (const auto& r : device->RequestLog())
        if (r.direction == simulator::usb::Direction::Out &&
            (r.request == 0xA9 || r.request == 0xAA ||
             (r.request == 0xB6 && (r.value == 0x3000 || r.value == 0x3002 || r.value == 0x3049))))
            sequence.push_back(r.request == 0xB6 ? static_cast<std::uint8_t>(r.index) : r.request);
    EXPECT_EQ(sequence, (std::vector<std::uint8_t>{0xAA, 1, 1, 0xA9, 0, 0, 10, 1, 1, 0xAA}));
    EXPECT_FALSE(device->Streaming());
}

}  // namespace
