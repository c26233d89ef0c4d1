// CCameraS136MC on a simulated camera: identity, open by ordinal, region, the shared setters
// and their register writes, the clock and bandwidth rules, the temperature.
#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "s136_support.h"
#include "support/stored_setting.h"

namespace {

using namespace s136_test;

// Each test starts with a 0x136C camera plugged and opened and an empty request log, so
// RegisterWrites shows only the test's own writes.
class S136Model : public S136Test {
  protected:
    void SetUp() override {
        S136Test::SetUp();
        device = Plug(0x136C);
        camera = OpenModel();
        ASSERT_NE(camera, nullptr);
        device->ClearRequestLog();
    }

    std::shared_ptr<S136Camera> device;
};

// Stores a DWORD under the model's settings key. A newly constructed camera reads it, as the clock
// test shows.
void StoreDword(const wchar_t* name, std::int32_t value) {
    ::StoreDword(L"SOFTWARE\\Omk136MC", name, value);
}

// No camera is opened here, so every field checked is a constructor default.
TEST_F(S136Test, IdentityCapabilitiesAndDefaults) {
    CCameraS136MC cam(nullptr);
    _Duvix_CAMERA_INFO info{};
    cam.GetCameraProperty(&info);
    EXPECT_STREQ(info.Name, "Grelva Omk136MC");
    EXPECT_EQ(info.MaxWidth, 1944);
    EXPECT_EQ(info.MaxHeight, 1224);
    EXPECT_EQ(info.IsColor, Duvix_TRUE);
    EXPECT_EQ(info.BayerPattern, BAYER_GB);
    EXPECT_EQ(info.SupportedBins[0], 1);
    EXPECT_EQ(info.SupportedBins[1], 2);
    EXPECT_EQ(info.SupportedBins[2], 0);
    EXPECT_DOUBLE_EQ(info.PixelSizeUm, 2.8);
    EXPECT_EQ(info.IsUSB3Camera, Duvix_TRUE);
    const Duvix_CONTROL_TYPE controls[] = {
        Duvix_GAIN,         Duvix_EXPOSURE,       Duvix_GAMMA,         Duvix_WB_R,
        Duvix_WB_B,         Duvix_BRIGHTNESS,     Duvix_BANDWIDTH,     Duvix_TEMPERATURE,
        Duvix_FLIP,         Duvix_AUTOEXPMAXGAIN, Duvix_AUTOEXPMAXEXP, Duvix_AUTOEXPMAXBRIGHTNESS,
        Duvix_HIGHSPEEDMODE};
    // Thirteen controls in the listed order. Caps index 0 is the gain.
    ASSERT_EQ(cam.GetNumOfControls(), 13);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(cam.m_controlList[i], controls[i]) << i;
    _Duvix_CONTROL_CAPS gain{};
    ASSERT_TRUE(cam.GetControlCaps(0, &gain));
    EXPECT_EQ(gain.MaxValue, 480);
    EXPECT_EQ(gain.DefaultValue, 200);
    EXPECT_EQ(cam.m_exposureUs, 10000u);
    EXPECT_EQ(cam.m_fclk, 37125);
    EXPECT_EQ(cam.m_lineLength, 4400);
    EXPECT_EQ(cam.MinLineLength(), 4400);
    // The default scale equals the USB 3 value in the initialisation test below.
    EXPECT_EQ(cam.BandwidthScale(), 256981);
    EXPECT_EQ(cam.m_bandwidthPerc, 80);
    EXPECT_TRUE(cam.m_autoBandwidth);
    EXPECT_EQ(cam.m_autoMaxGain, 240);
    EXPECT_EQ(cam.m_autoMaxExpSec, 4);
    EXPECT_EQ(cam.m_wbRed, 52);
    EXPECT_EQ(cam.m_wbBlue, 95);
    EXPECT_FALSE(cam.m_isOpen);
}

// The clock is read when the camera is built. Zero, a negative value and 148501 fall back to
// 37125, while 74250 and 2320 are kept.
TEST_F(S136Test, StoredClocksTheTimingCannotDivideByAreIgnored) {
    struct Case {
        std::int32_t stored, want;
    };
    for (auto c : {Case{0, 37125}, Case{-74250, 37125}, Case{148501, 37125}, Case{74250, 74250},
                   Case{2320, 2320}}) {
        StoreDword(L"Fclk", c.stored);
        CCameraS136MC cam(nullptr);
        EXPECT_EQ(cam.m_fclk, c.want) << c.stored;
    }
}

// The ordinal counts only S136 product ids. The 0x174A device plugged between them is skipped, so
// ordinal 2 is the 0x136D camera and ordinal 3 fails.
TEST_F(S136Test, OpenTakesTheNthCameraOfItsProductIds) {
    auto a = Plug(0x136C);
    Bus::Instance().Add<S136Camera>(simulator::usb::DeviceInfo(0x174A));  // another model
    auto b = Plug(0x136D);
    struct Case {
        int ordinal;
        bool opens;
        const char* name;
    };
    for (auto c : {Case{1, true, "Grelva Omk136MC-A"}, Case{2, true, "Grelva Omk136MC-B"},
                   Case{3, false, "Grelva Omk136MC"}}) {
        SCOPED_TRACE(c.ordinal);
        CCameraS136MC cam(nullptr);
        EXPECT_EQ(cam.OpenCamera(c.ordinal), c.opens);
        EXPECT_EQ(cam.m_isOpen, c.opens);
        // The name takes a suffix from the product id: -A for 0x136C, -B for 0x136D. A failed open
        // leaves the plain name.
        EXPECT_STREQ(cam.m_modelName, c.name);
        if (c.opens) {
            EXPECT_EQ(cam.m_usbDevice->ProductId(), c.ordinal == 1 ? 0x136C : 0x136D);
        }
    }
}

TEST_F(S136Test, ThePlainProductKeepsTheModelName) {
    Plug(0x136A);
    CCameraS136MC cam(nullptr);
    ASSERT_TRUE(cam.OpenCamera(1));
    EXPECT_STREQ(cam.m_modelName, "Grelva Omk136MC");
}

// CloseCamera releases m_usbDevice. After that, open, close and init on the same object all fail.
TEST_F(S136Test, WithoutADeviceObjectOpenAndCloseFail) {
    Plug(0x136C);
    CCameraS136MC cam(nullptr);
    ASSERT_TRUE(cam.OpenCamera(1));
    ASSERT_TRUE(cam.CloseCamera());
    EXPECT_EQ(cam.m_usbDevice, nullptr);
    EXPECT_FALSE(cam.OpenCamera(1));
    EXPECT_FALSE(cam.CloseCamera());
    EXPECT_FALSE(cam.InitCamera());
}

TEST_F(S136Test, NoCameraNoOpen) {
    CCameraS136MC cam(nullptr);
    EXPECT_FALSE(cam.OpenCamera(1));
    EXPECT_FALSE(cam.InitCamera());
}

TEST_F(S136Test, InitialisationReadsTheHostPortAndVersions) {
    struct Case {
        bool usb3;
        int bandwidthScale;
    };
    // Whether the host port is USB 3 decides the bandwidth scale, once an output mode is set.
    for (auto c : {Case{true, 256981}, Case{false, 42830}}) {
        SCOPED_TRACE(c.usb3);
        // Reset empties the bus so that each case has one camera.
        Reset();
        auto dev = Plug(0x136C, c.usb3);
        dev->SetFirmwareVersion(9);
        // The checked ends show the bytes 0x45 and 0x67 split into four nibbles, high nibble
        // first.
        dev->SetFpgaVersion(3, 0x45, 0x67);
        auto cam = OpenModel();
        ASSERT_NE(cam, nullptr);
        EXPECT_EQ(cam->m_isUSB3Host, c.usb3);
        EXPECT_EQ(cam->GetFWVer(), 9);
        EXPECT_EQ(cam->m_fpgaVersion, 3);
        EXPECT_EQ(cam->m_fpgaSubVersion[0], 4);
        EXPECT_EQ(cam->m_fpgaSubVersion[3], 7);
        // The scale follows the port once an output mode is set.
        ASSERT_TRUE(cam->SetResolution(320, 320, 1, IMAGE_8BIT));
        EXPECT_EQ(cam->BandwidthScale(), c.bandwidthScale);
        // Initialisation applied the clock of the mode.
        EXPECT_EQ(cam->m_fclk, 74250);
        EXPECT_EQ(dev->ClockKHz(), 74250);
    }
}

// Accepted regions are centred, with start X rounded to a multiple of 4 and start Y even. For
// example, 640 x 480 in bin 2 covers 1280 x 960, giving (1944 - 1280) / 2 = 332 and (1224 - 960) /
// 2 = 132. A refused region leaves the earlier 100 x 100 one in place.
TEST_F(S136Model, ResolutionIsCentredAndChecked) {
    struct Case {
        int width, height, bin;
        IMAGE_TYPE type;
        bool accepted;
        int startX, startY;
    };
    const Case cases[] = {
        {1944, 1224, 1, IMAGE_8BIT, true, 0, 0},
        {640, 480, 2, IMAGE_8BIT, true, 332, 132},
        {320, 320, 1, IMAGE_RGB24, true, 812, 452},
        {320, 320, 3, IMAGE_16BIT, true, 492, 132},
        {642, 480, 1, IMAGE_8BIT, false, 0, 0},
        {640, 481, 1, IMAGE_8BIT, false, 0, 0},
        {1000, 2, 2, IMAGE_8BIT, false, 0, 0},  // 2000 columns
        {1944, 1226, 1, IMAGE_8BIT, false, 0, 0},
        {0, 480, 1, IMAGE_8BIT, false, 0, 0},
        {4, 0, 1, IMAGE_8BIT, false, 0, 0},
        {640, 480, 0, IMAGE_8BIT, false, 0, 0},
        {640, 480, -2, IMAGE_8BIT, false, 0, 0},
        {8, 2, 1, IMAGE_8BIT, false, 0, 0},  // two rows: no pixels two rows away for the marks
        {8, 2, 2, IMAGE_8BIT, true, 964, 610},
        // Types 2 and 3 are stored as 8-bit and 16-bit output.
        {640, 480, 1, static_cast<IMAGE_TYPE>(2), true, 652, 372},
        {640, 480, 1, static_cast<IMAGE_TYPE>(3), true, 652, 372},
        {640, 480, 1, static_cast<IMAGE_TYPE>(5), false, 0, 0},
        {1 << 20, 1 << 12, 1 << 12, IMAGE_8BIT, false, 0, 0},  // products beyond int
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bin " << c.bin);
        // A known 100 x 100 region before each case lets a refusal be told apart from a leftover.
        ASSERT_TRUE(camera->SetResolution(100, 100, 1, IMAGE_8BIT));
        EXPECT_EQ(camera->SetResolution(c.width, c.height, c.bin, c.type), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(camera->m_startX, c.startX);
            EXPECT_EQ(camera->m_startY, c.startY);
            EXPECT_EQ(camera->m_width, c.width);
            EXPECT_EQ(camera->m_bin, c.bin);
            // Type 3 counts as 16-bit output and type 2 as 8-bit.
            const bool sixteenBit = c.type == IMAGE_16BIT || c.type == 3;
            EXPECT_EQ(camera->m_output16Bits, sixteenBit);
            EXPECT_EQ(camera->m_imageType, sixteenBit    ? IMAGE_16BIT
                                           : c.type == 2 ? IMAGE_8BIT
                                                         : c.type);
        } else {
            EXPECT_EQ(camera->m_width, 100);
            EXPECT_EQ(camera->m_height, 100);
            EXPECT_EQ(camera->m_bin, 1);
            EXPECT_EQ(camera->m_startX, 920);  // 922 rounded to a multiple of 4
        }
    }
}

// SetResolution centres again even at an unchanged size, dropping the start set in between.
TEST_F(S136Model, ASecondResolutionRecentresAMovedRegion) {
    ASSERT_TRUE(camera->SetResolution(640, 480, 1, IMAGE_8BIT));
    ASSERT_TRUE(camera->SetStartPos(100, 100));
    ASSERT_TRUE(camera->SetResolution(640, 480, 1, IMAGE_8BIT));
    EXPECT_EQ(camera->m_startX, 652);
    EXPECT_EQ(camera->m_startY, 372);
}

// X rounds down to a multiple of 4 and Y to an even row. Both are clamped to the sensor less the
// region: 1944 - 640 = 1304 and 1224 - 480 = 744. The start goes to 0x303C and 0x3038, two bytes
// each, inside the hold that Held wraps around them.
TEST_F(S136Model, StartPositionIsRoundedAndClampedLikeTheSensor) {
    struct Case {
        int x, y, wantX, wantY;
    };
    for (auto c : {Case{-5, 7, 0, 6}, Case{2000, 2000, 1304, 744}, Case{813, 453, 812, 452}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        ASSERT_TRUE(camera->SetResolution(640, 480, 1, IMAGE_8BIT));
        device->ClearRequestLog();
        ASSERT_TRUE(camera->SetStartPos(c.x, c.y));
        EXPECT_EQ(camera->m_startX, c.wantX);
        EXPECT_EQ(camera->m_startY, c.wantY);
        EXPECT_EQ(RegisterWrites(*device),
                  Held(Join({SensorBytes(0x303C, c.wantX, 2), SensorBytes(0x3038, c.wantY, 2)})));
        EXPECT_EQ(device->Window().x, c.wantX);
        EXPECT_EQ(device->Window().y, c.wantY);
    }
}

// 500 clamps to 480, which is 0x1E0. It is written low byte to 0x3014, then high byte to 0x3015,
// inside the hold.
TEST_F(S136Model, GainIsClampedAndWrittenUnderTheHold) {
    ASSERT_TRUE(camera->SetGain(500, true));
    EXPECT_EQ(camera->m_gain, 480);
    EXPECT_TRUE(camera->m_autoGain);
    EXPECT_EQ(RegisterWrites(*device), Held({Sensor(0x3014, 0xE0), Sensor(0x3015, 0x01)}));
    EXPECT_EQ(device->SensorRegister(0x3014), 0xE0);
    ASSERT_TRUE(camera->SetGain(-3, false));
    EXPECT_EQ(camera->m_gain, 0);
}

// Stored values clamp to 1..99 and reach the FPGA as value x 256 / 100, truncated: 52 gives 133,
// 95 gives 243 and 99 gives 253. Red goes to register 14, blue to 13.
TEST_F(S136Model, WhiteBalanceIsClampedAndScaledIntoTheFpga) {
    struct Case {
        int red, blue, storedRed, storedBlue, fpgaRed, fpgaBlue;
    };
    for (auto c : {Case{0, 100, 1, 99, 2, 253}, Case{50, 50, 50, 50, 128, 128},
                   Case{52, 95, 52, 95, 133, 243}}) {
        SCOPED_TRACE(testing::Message() << "red " << c.red << ", blue " << c.blue);
        device->ClearRequestLog();
        camera->SetRGBBalance(c.red, c.blue, true);
        EXPECT_EQ(camera->m_wbRed, c.storedRed);
        EXPECT_EQ(camera->m_wbBlue, c.storedBlue);
        EXPECT_TRUE(camera->m_autoWB);
        EXPECT_EQ(RegisterWrites(*device), (Writes{Fpga(14, c.fpgaRed), Fpga(13, c.fpgaBlue)}));
    }
}

TEST_F(S136Model, BrightnessHighByteFirst) {
    EXPECT_TRUE(camera->SetBrightness(0x1A5));
    EXPECT_EQ(camera->m_brightness, 0x1A5);
    EXPECT_EQ(RegisterWrites(*device), (Writes{Sensor(0x300B, 1), Sensor(0x300A, 0xA5)}));
}

// 10 us rises to the 32 us minimum, and 5 s falls to the 4 s maximum.
TEST_F(S136Model, ExposureIsClampedToTheSensorsRange) {
    ASSERT_TRUE(camera->SetResolution(1944, 1224, 1, IMAGE_8BIT));
    camera->SetExp(10, false);
    EXPECT_EQ(camera->m_exposureUs, 32u);
    camera->SetExp(5000000, true);
    EXPECT_EQ(camera->m_exposureUs, 4000000u);
    EXPECT_TRUE(camera->m_autoExp);
}

// At 74250 kHz with a 2200 line, 10 ms writes 1245 to 0x3018 and 571 to 0x3020, three bytes each;
// they differ by the 673 exposure rows plus one. Longer exposures set the frame length to 2 x
// exposure x 74.25 / 2200: 2025 for 30 ms and 6750 for 100 ms.
TEST_F(S136Model, ExposureRegistersAtTheMidClock) {
    ASSERT_TRUE(camera->SetResolution(1944, 1224, 1, IMAGE_8BIT));
    ASSERT_TRUE(camera->SetFPSPerc(100, false));
    ASSERT_EQ(camera->m_fclk, 74250);
    ASSERT_EQ(camera->m_lineLength, 2200);
    device->ClearRequestLog();
    camera->SetExp(10000, false);
    EXPECT_EQ(camera->m_exposureRows, 673);
    EXPECT_EQ(RegisterWrites(*device),
              Held(Join({SensorBytes(0x3018, 1245, 3), SensorBytes(0x3020, 571, 3)})));
    camera->SetExp(30000, false);
    EXPECT_EQ(device->FrameLength(), 2025);
    camera->SetExp(100000, false);
    EXPECT_EQ(device->FrameLength(), 6750);
}

// 600 ms drops the clock to 37125 and doubles the line to 4400, which keeps the line time the
// same. Going back to 10 ms restores 74250 and 2200.
TEST_F(S136Model, LongExposuresRunAtTheLowClock) {
    ASSERT_TRUE(camera->SetResolution(1944, 1224, 1, IMAGE_8BIT));
    ASSERT_TRUE(camera->SetFPSPerc(100, false));
    ASSERT_EQ(camera->m_fclk, 74250);
    camera->SetExp(600000, false);
    EXPECT_EQ(camera->m_fclk, 37125);
    EXPECT_EQ(device->ClockKHz(), 37125);
    EXPECT_EQ(camera->MinLineLength(), 4400);
    EXPECT_EQ(camera->m_lineLength, 4400);
    EXPECT_EQ(device->LineLength(), 4400);
    camera->SetExp(10000, false);
    EXPECT_EQ(camera->m_fclk, 74250);
    EXPECT_EQ(device->ClockKHz(), 74250);
    EXPECT_EQ(camera->m_lineLength, 2200);
}

// In manual mode the share is clamped to 40..100. Switching from manual to auto starts at 80,
// while a change made already in auto keeps the given 60.
TEST_F(S136Model, BandwidthSharesAndTheirAutomaticStart) {
    ASSERT_TRUE(camera->SetResolution(320, 320, 1, IMAGE_8BIT));
    struct Case {
        bool autoBefore;
        int percent;
        bool autoNow;
        int stored;
    };
    for (auto c : {Case{false, 30, false, 40}, Case{false, 130, false, 100},
                   Case{false, 60, true, 80}, Case{true, 60, true, 60}}) {
        SCOPED_TRACE(testing::Message() << (c.autoBefore ? "auto" : "manual") << " to " << c.percent
                                        << (c.autoNow ? " auto" : " manual"));
        ASSERT_TRUE(camera->SetFPSPerc(70, c.autoBefore));
        EXPECT_TRUE(camera->SetFPSPerc(c.percent, c.autoNow));
        EXPECT_EQ(camera->m_bandwidthPerc, c.stored) << c.percent;
        EXPECT_EQ(camera->m_autoBandwidth, c.autoNow);
    }
    device->ClearRequestLog();
    ASSERT_TRUE(camera->SetFPSPerc(100, false));
    // 100 percent at 74250 kHz writes a 2200 line length to 0x301B.
    EXPECT_EQ(RegisterWrites(*device), Held(SensorBytes(0x301B, 2200, 2)));
    float rate = 0, fps = 0;
    camera->GetMaxFPS(&rate, &fps);
    EXPECT_NEAR(fps, 197.95, 0.01);
}

// At 2320 kHz the bandwidth call is refused and changes nothing: the share stays 90, the mode
// stays manual, and the line length is unchanged.
TEST_F(S136Model, NoBandwidthAtTheSlowClock) {
    ASSERT_TRUE(camera->SetFPSPerc(90, false));
    ASSERT_TRUE(camera->SetCMOSClk(2320));
    const auto before = camera->m_lineLength.load();
    EXPECT_FALSE(camera->SetFPSPerc(50, true));
    EXPECT_EQ(camera->m_bandwidthPerc, 90);
    EXPECT_FALSE(camera->m_autoBandwidth);
    EXPECT_EQ(camera->m_lineLength, before);
}

TEST_F(S136Model, GivenClocks) {
    // 0, negative and 150000 kHz are refused before any write.
    EXPECT_FALSE(camera->SetCMOSClk(0));
    EXPECT_FALSE(camera->SetCMOSClk(-37125));
    EXPECT_FALSE(camera->SetCMOSClk(150000));
    EXPECT_EQ(RegisterWrites(*device), Writes{});
    ASSERT_TRUE(camera->SetCMOSClk(2320));
    EXPECT_EQ(camera->m_fclk, 2320);
    EXPECT_EQ(camera->MinLineLength(), 4400);
    EXPECT_EQ(device->ClockKHz(), 2320);
    device->ClearRequestLog();
    ASSERT_TRUE(camera->SetCMOSClk(148500));
    // The clock's writes are kept, then compared with 0x3009 = 0 and 0x305D = 6 followed by
    // exactly the writes that SetExp makes at the stored exposure.
    const Writes clockWrites = RegisterWrites(*device);
    // The clock, then the exposure worked again on it, as SetExp writes it.
    device->ClearRequestLog();
    ASSERT_TRUE(camera->SetExp(camera->m_exposureUs, false));
    EXPECT_EQ(clockWrites,
              Join({Writes{Sensor(0x3009, 0), Sensor(0x305D, 6)}, RegisterWrites(*device)}));
    // Clock times floor is constant: 148500 x 1100 = 74250 x 2200 = 37125 x 4400. At 2320 kHz the
    // floor is also 4400.
    EXPECT_EQ(camera->MinLineLength(), 1100);
    EXPECT_EQ(device->ClockKHz(), 148500);
    camera->CloseCamera();
    // Once closed, the clock is refused.
    EXPECT_FALSE(camera->SetCMOSClk(74250));
}

// High-speed mode gives 8-bit output 148500 kHz with a floor of 1100, and 16-bit output 74250 kHz
// with a floor of 2200. Turning it off returns to 74250.
TEST_F(S136Model, HighSpeedModeSelectsTheClockOfTheOutput) {
    struct Case {
        IMAGE_TYPE type;
        int clock, floor;
    };
    for (auto c : {Case{IMAGE_8BIT, 148500, 1100}, Case{IMAGE_16BIT, 74250, 2200}}) {
        SCOPED_TRACE(c.type == IMAGE_16BIT ? "16-bit" : "8-bit");
        ASSERT_TRUE(camera->SetResolution(640, 480, 1, c.type));
        ASSERT_TRUE(camera->SetHighSpeedMode(true));
        EXPECT_EQ(camera->m_fclk, c.clock);
        EXPECT_EQ(camera->MinLineLength(), c.floor);
        EXPECT_EQ(device->ClockKHz(), c.clock);
        ASSERT_TRUE(camera->SetHighSpeedMode(false));
        EXPECT_EQ(camera->m_fclk, 74250);
    }
}

// SetOutput16Bits writes 0x3044, 0x3005, FPGA 1 and FPGA 10, in that order. The cases cover
// high-speed 8-bit, high-speed 16-bit and normal 8-bit.
TEST_F(S136Model, OutputModesProgramSensorAndFpga) {
    struct Case {
        bool highSpeed;
        IMAGE_TYPE type;
        int reg3044, reg3005, fpga1, fpga10;
    };
    for (auto c : {Case{true, IMAGE_8BIT, 0x60, 0, 0, 0}, Case{true, IMAGE_16BIT, 0x61, 1, 5, 1},
                   Case{false, IMAGE_8BIT, 0x61, 1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << (c.highSpeed ? "high speed, " : "normal, ")
                                        << (c.type == IMAGE_16BIT ? "16-bit" : "8-bit"));
        camera->SetHighSpeedMode(c.highSpeed);
        device->ClearRequestLog();
        camera->SetOutput16Bits(c.type == IMAGE_16BIT);
        EXPECT_EQ(RegisterWrites(*device),
                  (Writes{Sensor(0x3044, c.reg3044), Sensor(0x3005, c.reg3005), Fpga(1, c.fpga1),
                          Fpga(10, c.fpga10)}));
    }
}

// In software bin 2, both the sensor and the FPGA get the unbinned 1280 x 960 window. The FPGA
// takes the height before the width, each low byte first.
TEST_F(S136Model, WindowAndDeliveredFrame) {
    ASSERT_TRUE(camera->SetResolution(640, 480, 2, IMAGE_8BIT));
    device->ClearRequestLog();
    ASSERT_TRUE(camera->Cam_SetResolution());
    EXPECT_EQ(
        RegisterWrites(*device),
        Join({{Sensor(0x3006, 0), Fpga(2, 4), Fpga(6, 13)},
              SensorBytes(0x303E, 1280, 2),
              SensorBytes(0x303A, 960, 2),
              {Fpga(8, 960 & 0xFF), Fpga(9, 960 >> 8), Fpga(4, 1280 & 0xFF), Fpga(5, 1280 >> 8)}}));
}

// With sensor binning, the sensor window is 644 columns while the FPGA gets the binned 320 x 240.
// The clock drops to 37125 with a floor of 2200.
TEST_F(S136Model, SensorBinningFromAStoredSetting) {
    ASSERT_TRUE(camera->SetResolution(320, 240, 2, IMAGE_8BIT));
    ASSERT_TRUE(camera->SetHardwareBin(true));
    EXPECT_EQ(device->SensorRegister(0x3006), 0x22);
    EXPECT_EQ(device->FpgaRegister(6), 7);
    EXPECT_EQ(device->SensorRegister(0x303E) | device->SensorRegister(0x303F) << 8, 644);
    EXPECT_EQ(device->FpgaRegister(4) | device->FpgaRegister(5) << 8, 320);
    EXPECT_EQ(device->FpgaRegister(8) | device->FpgaRegister(9) << 8, 240);
    EXPECT_EQ(camera->m_fclk, 37125);
    EXPECT_EQ(camera->MinLineLength(), 2200);
    // High-speed mode changes nothing in sensor binning.
    device->ClearRequestLog();
    EXPECT_TRUE(camera->SetHighSpeedMode(true));
    // High-speed mode writes nothing while the sensor bins.
    EXPECT_EQ(RegisterWrites(*device), Writes{});
}

// The second byte is whole degrees, signed, and the top bit of the first byte adds 0.5. So 0x80,
// 0x19 reads 25.5 and 0x00, 0xFF reads -1.
TEST_F(S136Model, SensorTemperature) {
    struct Case {
        std::uint8_t b0, b1;
        float want;
    };
    for (auto c : {Case{0x00, 0x19, 25.0f}, Case{0x00, 0xFF, -1.0f}, Case{0x80, 0x19, 25.5f},
                   Case{0x05, 0x00, 25.5f}}) {  // raw 0 keeps the previous reading
        device->SetTemperatureReply(c.b0, c.b1);
        EXPECT_FLOAT_EQ(camera->GetSensorTemp(), c.want) << int(c.b0) << " " << int(c.b1);
    }
    // Request 0xB3 fails once. That read returns the last value, 25.5, and the next read returns
    // 16. After close, the last reading stays.
    device->Faults().FailRequest(0xB3, 1);
    device->SetTemperatureReply(0x00, 0x10);
    EXPECT_FLOAT_EQ(camera->GetSensorTemp(), 25.5f);
    EXPECT_FLOAT_EQ(camera->GetSensorTemp(), 16.0f);
    camera->CloseCamera();
    EXPECT_FLOAT_EQ(camera->GetSensorTemp(), 16.0f);
}

TEST_F(S136Test, SettersStoreTheirFieldsWhileClosed) {
    CCameraS136MC closed(nullptr);
    closed.SetGain(300, false);
    closed.SetExp(20000, false);
    EXPECT_EQ(closed.m_gain, 300);
    EXPECT_EQ(closed.m_exposureUs, 20000u);
    // The return to the mode's clock after the low clock waits for the open.
    EXPECT_EQ(closed.m_fclk, 37125);
    EXPECT_FALSE(closed.SetCMOSClk(74250));
    EXPECT_FALSE(closed.InitCamera());
}

}  // namespace

namespace {

using namespace s136_test;

// A dark scene with one sample far above its neighbours, as a hot pixel shows.
class HotPixelScene final : public simulator::usb::SensorScene {
  public:
    // Renders 10 everywhere, and 250 at one sensor position when it falls inside the window, at
    // window row x width + column.
    HotPixelScene(int x, int y) : m_x(x), m_y(y) {}
    int SensorWidth() const override { return S136Camera::kSensorWidth; }
    int SensorHeight() const override { return S136Camera::kSensorHeight; }
    void RenderWindow(std::span<std::uint8_t> out, const simulator::usb::SensorWindow& w,
                      const simulator::usb::SensorExposure&, std::uint64_t,
                      simulator::usb::Time) override {
        std::fill(out.begin(), out.end(), std::uint8_t{10});
        const int c = m_x - w.x, r = m_y - w.y;
        if (c >= 0 && r >= 0 && c < w.width && r < w.height)
            out[std::size_t(r) * w.width + c] = 250;
    }

  private:
    const int m_x, m_y;
};

// The flash table of a sensor map whose only hot pixels are the given ones.
std::vector<std::uint8_t> HotPixelTable(std::initializer_list<std::pair<int, int>> pixels) {
    // One bit per sensor pixel: pixel p = y x width + x sits at bit p % 8 of byte p / 8. The map
    // is packed with CCameraBase::Compress.
    std::vector<unsigned char> map(S136Camera::kSensorWidth * S136Camera::kSensorHeight / 8, 0);
    for (auto [x, y] : pixels) {
        const std::size_t p = std::size_t(y) * S136Camera::kSensorWidth + x;
        map[p / 8] |= static_cast<unsigned char>(1 << (p % 8));
    }
    const auto table = CCameraBase::Compress(map.data(), static_cast<int>(map.size()));
    return {table.begin(), table.end()};
}

TEST_F(S136Test, ABlankFlashLeavesHotPixelCorrectionOff) {
    auto device = Plug(0x136C);
    // No table is set on the device, so the open finds no hot pixels.
    camera = OpenModel();
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->m_hpcEnabled);
    EXPECT_TRUE(device->Flash().GpifOn());  // switched back on after the flash was read
}

TEST_F(S136Test, TheFlashTableRepairsItsHotPixelsInTheRegion) {
    // The region is centred at (1944 - 64) / 2 = 940 and (1224 - 32) / 2 = 596. The hot pixel
    // lands at region row 4, column 10, offset 266. Pixel (10, 10) falls outside, so the region
    // list holds one entry.
    constexpr int kHotX = 950, kHotY = 600;  // inside the centred 64 x 32 region at (940, 596)
    auto device = Plug(0x136C);
    HotPixelScene scene(kHotX, kHotY);
    device->SetScene(&scene);
    device->SetHotPixelTable(HotPixelTable({{kHotX, kHotY}, {10, 10}}));
    camera = OpenModel();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->m_hpcEnabled);
    camera->m_rawOutput = true;
    ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
    ASSERT_EQ(camera->m_hpcCountRoi, 1);
    EXPECT_EQ(camera->m_hpcListRoi[0], std::uint32_t((kHotY - 596) * 64 + kHotX - 940));
    ASSERT_TRUE(camera->StartCapture(false));
    std::vector<unsigned char> frame(64 * 32);
    ASSERT_TRUE(camera->GetImage(frame.data(), static_cast<int>(frame.size()), 10000));
    // With correction on, the 250 sample comes out at the scene's 10.
    EXPECT_EQ(frame[(kHotY - 596) * 64 + kHotX - 940], 10);
    // Without the table the pixel stays hot.
    camera->SetHPCStates(false);
    ASSERT_TRUE(camera->GetImage(frame.data(), static_cast<int>(frame.size()), 10000));
    EXPECT_EQ(frame[(kHotY - 596) * 64 + kHotX - 940], 250);
    camera->StopCapture();
}

}  // namespace
