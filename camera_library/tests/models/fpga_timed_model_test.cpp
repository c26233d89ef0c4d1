// The eight FPGA-timed classes on simulated cameras: identity and defaults, open by their own
// product id, the gain and white balance as each sensor takes them, long-exposure mode, the
// exposure's limits, the bandwidth share, sensor binning and high-speed mode with their clocks,
// the maximum frame rate, automatic bandwidth at InitCamera, the region and the close.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "fpga_timed_support.h"
#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "support/image_types.h"
#include "support/stored_setting.h"

namespace {

using namespace fpga_timed_test;

// The class value the clock or output mode sets, of any of the eight classes.
int MinLineLength(CCameraBase& camera) {
    // Tries the four template instantiations in turn, base and cooled for S185 and S178, and
    // returns the floor from the first dynamic_cast that matches. The 0x224A cases below expect a
    // real floor, so the S224 model is one of these instantiations.
    if (auto* s185 = dynamic_cast<CCameraS185<CCameraBase>*>(&camera)) return s185->MinLineLength();
    if (auto* s185 = dynamic_cast<CCameraS185<CCameraCool>*>(&camera)) return s185->MinLineLength();
    if (auto* s178 = dynamic_cast<CCameraS178<CCameraBase>*>(&camera)) return s178->MinLineLength();
    if (auto* s178 = dynamic_cast<CCameraS178<CCameraCool>*>(&camera)) return s178->MinLineLength();
    // A class matching none of the casts records a non-fatal failure and yields 0, so the caller's
    // EXPECT_EQ against a real floor fails as well.
    ADD_FAILURE() << "not an FPGA-timed class";
    return 0;
}

// Fixture for the per-class model tests: a manual clock whose sleeps do not move time, plus a
// helper that captures the register writes of one step.
class FpgaTimedModel : public FpgaTimedTest {
  protected:
    // The writes of `step`, as the device received them.
    template <class Step>
    Writes WritesOf(Step&& step) {
        // Clearing the log first means the result holds only the step's writes, not those of Open
        // or earlier steps. Expectations placed inside the step still run, because the step is
        // called here.
        device->ClearRequestLog();
        step();
        return RegisterWrites(*device);
    }

    // The start-up's pauses pass at once.
    platform::testing::ManualClock clock{{.sleepsAdvance = false}};
    // Declared after the clock, so it is destroyed first and the installed time source never
    // outlives the clock it points at.
    platform::clock::ScopedTimeSource time{clock};
};

// One table row per product id; every expected default is read straight off a freshly made model
// before OpenCamera, and again after it for the name.
TEST_F(FpgaTimedModel, EachClassItsIdentityCapabilitiesAndDefaults) {
    struct Case {
        std::uint16_t productId;
        const char* name;
        const wchar_t* key;
        bool cooled;
        int width, height;
        double pixelUm;
        int gain, gainMax, wbRed, wbBlue, brightness, brightnessMax;
        int exposureMax, clock, lineLength, bandwidthUsb3, autoMaxGain;
    };
    const Case cases[] = {
        {0x185A, "Grelva Omk185MC", L"SOFTWARE\\Omk185MC", false, 1944, 1224, 3.75, 200, 480, 50,
         90, 1, 500, 1000000000, 4640, 138, 80, 240},
        {0x185B, "Grelva Omk185MC COOL", L"SOFTWARE\\Omk185MC-C", true, 1944, 1224, 3.75, 200, 480,
         50, 90, 1, 500, 1000000000, 4640, 138, 80, 240},
        {0x224A, "Grelva Omk224MC", L"SOFTWARE\\Omk224MC", false, 1304, 976, 3.75, 200, 600, 52, 95,
         1, 240, 1000000000, 9281, 292, 100, 300},
        {0x224B, "Grelva Omk224MC COOL", L"SOFTWARE\\Omk224MC-C", true, 1304, 976, 3.75, 200, 600,
         52, 95, 1, 240, 1000000000, 9281, 292, 100, 300},
        {0x226A, "Grelva Omk226MC", L"SOFTWARE\\Omk226MC", false, 1304, 976, 3.75, 200, 600, 52, 95,
         1, 240, 1000000000, 9281, 292, 100, 300},
        {0x290A, "Grelva Omk290MC", L"SOFTWARE\\Omk290MC", false, 1304, 976, 3.75, 200, 600, 52, 95,
         1, 240, 1000000000, 9281, 292, 100, 300},
        {0x178A, "Grelva Omk178MC", L"SOFTWARE\\Omk178MC", false, 3096, 2080, 2.4, 210, 510, 70, 90,
         10, 600, 1024000000, 6750, 420, 60, 255},
        {0x178B, "Grelva Omk178MC COOL", L"SOFTWARE\\Omk178MC-C", true, 3096, 2080, 2.4, 210, 510,
         70, 90, 10, 600, 1024000000, 6750, 420, 60, 255},
    };
    // Each case resets the library and bus and plugs a single device, so the model made below can
    // see only that product id.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        ResetLibraryAndBus();
        Plug(c.productId);
        {
            // The inner braces destroy this model before the settings key is written and a second
            // model is made from it.
            const auto cam = MakeModel(c.productId);
            EXPECT_STREQ(cam->m_modelName, c.name);
            EXPECT_TRUE(cam->m_isColor);
            EXPECT_EQ(cam->m_bayerPattern, BAYER_RG);
            EXPECT_EQ(cam->m_isCooled, c.cooled);
            // The cooled classes report three more controls than the others: 17 against 14.
            EXPECT_EQ(cam->GetNumOfControls(), c.cooled ? 17 : 14);
            EXPECT_TRUE(cam->m_hasHardwareBin);
            EXPECT_TRUE(cam->m_hardwareBin);
            EXPECT_TRUE(cam->m_hasWbRed);
            EXPECT_FALSE(cam->m_hasOverclock);
            EXPECT_EQ(cam->m_gain, c.gain);
            EXPECT_EQ(cam->m_gainMax, c.gainMax);
            EXPECT_EQ(cam->m_wbRed, c.wbRed);
            EXPECT_EQ(cam->m_wbBlue, c.wbBlue);
            EXPECT_EQ(cam->m_brightness, c.brightness);
            EXPECT_EQ(cam->m_brightnessMax, c.brightnessMax);
            EXPECT_EQ(cam->m_expMax, c.exposureMax);
            // The default exposure is 10000 us for every class, whatever its own maximum.
            EXPECT_EQ(cam->m_exposureUs, 10000u);
            EXPECT_EQ(cam->m_fclk, c.clock);
            EXPECT_EQ(cam->m_lineLength, c.lineLength);
            EXPECT_EQ(cam->m_bandwidthPerc, 80);
            EXPECT_EQ(cam->m_bandwidthUSB3, c.bandwidthUsb3);
            EXPECT_EQ(cam->m_autoMaxGain, c.autoMaxGain);
            EXPECT_EQ(cam->m_autoMaxExpSec, 30);
            _Duvix_CAMERA_INFO info{};
            cam->GetCameraProperty(&info);
            EXPECT_EQ(info.MaxWidth, c.width);
            EXPECT_EQ(info.MaxHeight, c.height);
            EXPECT_DOUBLE_EQ(info.PixelSizeUm, c.pixelUm);
            // Bin 2 is the second entry of the supported list.
            EXPECT_EQ(info.SupportedBins[1], 2);
            EXPECT_EQ(info.IsCooled, c.cooled ? Duvix_TRUE : Duvix_FALSE);
            // The control list ends with hardware binning and high-speed mode, then the cooler.
            _Duvix_CONTROL_CAPS caps{};
            // Index 12 is a hardware-binning control whether the class has 14 or 17 controls.
            ASSERT_TRUE(cam->GetControlCaps(12, &caps));
            EXPECT_EQ(caps.ControlType, Duvix_HARDWAREBIN);
            // Ordinal 1 with one device plugged must open it and leave the model name unchanged.
            ASSERT_TRUE(cam->OpenCamera(1));
            EXPECT_STREQ(cam->m_modelName, c.name);
        }
        // The class's own settings key.
        StoreDword(c.key, L"Gain", 123);
        // A model made after the store reads its gain from the class key, so 123 proves the key is
        // that class's own.
        EXPECT_EQ(MakeModel(c.productId)->m_gain, 123);
        // Writing the table default back leaves the key holding the value the next case and test
        // expect.
        StoreDword(c.key, L"Gain", c.gain);
    }
}

// Devices are never reset in this test, so each later OpenCamera sees every device plugged before
// it.
TEST_F(FpgaTimedModel, EachClassOpensOnlyItsOwnProductId) {
    Plug(0x185B);
    EXPECT_FALSE(MakeModel(0x185A)->OpenCamera(1));
    EXPECT_TRUE(MakeModel(0x185B)->OpenCamera(1));
    Plug(0x226A);
    EXPECT_FALSE(MakeModel(0x224A)->OpenCamera(1));  // a 0x226A device never counts for the S224MC
    EXPECT_TRUE(MakeModel(0x226A)->OpenCamera(1));
    Plug(0x224A);
    // With 0x185B, 0x226A and 0x224A plugged, the S290 class finds none of its own.
    EXPECT_FALSE(MakeModel(0x290A)->OpenCamera(1));
    const auto s224 = MakeModel(0x224A);
    ASSERT_TRUE(s224->OpenCamera(1));
    // Checks the S224 model took the 0x224A device and not the 0x226A one plugged earlier.
    EXPECT_EQ(s224->m_usbDevice->ProductId(), 0x224A);
    // No 0x178A device is on the bus.
    EXPECT_FALSE(MakeModel(0x178A)->OpenCamera(1));
}

// Traced from the table. S185: 500 clamps to 480 and writes 480 / 3 = 160; 200 writes 66, so the
// division truncates; -3 clamps to 0. S224: 700 clamps to 600 = 0x258, split into low byte 0x58
// and high byte 0x02. S178: 31 puts 30 in 0x301B and 1 in the fine gain; 600 clamps to 510, and
// 510 - 30 = 480 = 0x1E0 gives 0xE0 and 0x01.
TEST_F(FpgaTimedModel, TheGainAsEachSensorTakesIt) {
    struct Case {
        std::uint16_t productId;
        int gain, stored;
        Writes writes;
    };
    const Case cases[] = {
        // S185: in steps of 3, one byte, no hold.
        {0x185A, 500, 480, {Sensor(0x3014, 160)}},
        {0x185A, 200, 200, {Sensor(0x3014, 66)}},
        {0x185B, -3, 0, {Sensor(0x3014, 0)}},
        // S224: two bytes under the hold.
        {0x224A, 700, 600, HeldBy(kS185Hold, {Sensor(0x3014, 0x58), Sensor(0x3015, 0x02)})},
        {0x290A, 255, 255, HeldBy(kS185Hold, {Sensor(0x3014, 0xFF), Sensor(0x3015, 0)})},
        // S178: up to 30 as it is; above, the range at 30 and the rest in the fine gain.
        {0x178A, 30, 30,
         HeldBy(kS178Hold, {Sensor(0x301B, 0), Sensor(0x301F, 30), Sensor(0x3020, 0)})},
        {0x178A, 31, 31,
         HeldBy(kS178Hold, {Sensor(0x301B, 30), Sensor(0x301F, 1), Sensor(0x3020, 0)})},
        {0x178B, 600, 510,
         HeldBy(kS178Hold, {Sensor(0x301B, 30), Sensor(0x301F, 0xE0), Sensor(0x3020, 0x01)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.productId << std::dec << " gain " << c.gain);
        ResetLibraryAndBus();
        const auto cam = Open(c.productId);
        ASSERT_NE(cam, nullptr);
        // The second argument only sets the automatic flag; the gain writes happen all the same.
        EXPECT_EQ(WritesOf([&] { EXPECT_TRUE(cam->SetGain(c.gain, true)); }), c.writes);
        EXPECT_EQ(cam->m_gain, c.stored);
        EXPECT_TRUE(cam->m_autoGain);
    }
}

// The same held FPGA update is expected from all three sensor families.
TEST_F(FpgaTimedModel, TheWhiteBalanceIsOneFpgaUpdate) {
    for (std::uint16_t productId : {0x185A, 0x224A, 0x178A}) {
        SCOPED_TRACE(testing::Message() << std::hex << productId);
        ResetLibraryAndBus();
        const auto cam = Open(productId);
        ASSERT_NE(cam, nullptr);
        EXPECT_EQ(WritesOf([&] { cam->SetRGBBalance(0, 100, false); }),
                  FpgaHeld({Fpga(12, 2), Fpga(15, 253)}));
        // The stored balance is clamped to 1..99, so 0 and 100 come back as 1 and 99.
        EXPECT_EQ(cam->m_wbRed, 1);
        EXPECT_EQ(cam->m_wbBlue, 99);
        EXPECT_EQ(WritesOf([&] { cam->SetRGBBalance(50, 50, true); }),
                  FpgaHeld({Fpga(12, 128), Fpga(15, 128)}));
        EXPECT_TRUE(cam->m_autoWB);
    }
}

// Each case runs its steps on one camera in order, so a step's writes depend on the mode the
// previous step left.
TEST_F(FpgaTimedModel, LongExposureModeFromOneSecond) {
    // What a step wrote to sensor register 0 (the mode), and whether it set the clock again.
    struct Step {
        std::uint64_t exposureUs;
        bool longMode;
        std::vector<int> mode;
        bool clock;
    };
    struct Case {
        std::uint16_t productId;
        std::uint16_t clockRegister;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // S185 and S224: from 1,000,000 us on; leaving it applies the mode's clock again.
        {0x185A,
         0x3009,
         {{999999, false, {}, false},
          {1000000, true, {0xE1}, false},
          {2000000, true, {}, false},
          {999999, false, {0x21}, true}}},
        {0x224A, 0x3009, {{1000000, true, {0xE1}, false}, {999999, false, {0x21}, true}}},
        // S178: above 1,000,000 us. It writes the FPGA's mode values to the sensor's register
        // 0, as the design has it; the simulated sensor takes them as the register's value.
        {0x178A,
         0x3101,
         {{1000000, false, {}, false},
          {1000001, true, {0xE1}, false},
          {1000000, false, {0x21}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        const auto cam = Open(c.productId);
        ASSERT_NE(cam, nullptr);
        // S185 trace: 999999 writes nothing; 1000000 enters the mode with 0xE1; 2000000 is already
        // in it and writes no mode; 999999 leaves with 0x21 and sets the clock register again.
        // S178 enters only at 1000001, and it leaves without setting the clock.
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.exposureUs);
            const Writes writes = WritesOf([&] { cam->SetExp(s.exposureUs, false); });
            std::vector<int> mode;
            bool clockSet = false;
            for (const RegisterWrite& w : writes) {
                // Only sensor writes (request 0xB6) to register 0 and to the case's clock register
                // are looked at; the FPGA's own writes are ignored.
                if (w.request == 0xB6 && w.reg == 0) mode.push_back(w.value);
                if (w.request == 0xB6 && w.reg == c.clockRegister) clockSet = true;
            }
            EXPECT_EQ(cam->m_longExposure, s.longMode);
            EXPECT_EQ(mode, s.mode);
            EXPECT_EQ(clockSet, s.clock);
        }
    }
}

// Too short an exposure rises to 32 us. Too long an exposure falls to the class maximum: 1e9 us
// for S185/S224 and 1.024e9 us for S178. At the maximum, the frame length reaches the sensor's
// register limit, 0xFFFFFF or 0xFFFFF.
TEST_F(FpgaTimedModel, TheExposureStaysInItsRangeAndTheFrameInItsRegisters) {
    struct Case {
        std::uint16_t productId;
        std::uint64_t exposureUs, stored;
        int frameLength;  // at the sensor, -1: not looked at
    };
    for (auto c : {Case{0x185A, 10, 32, -1}, Case{0x185A, 2000000000, 1000000000, 0xFFFFFF},
                   Case{0x224A, 5000000000ULL, 1000000000, 0xFFFFFF},
                   Case{0x178A, 1024000001, 1024000000, 0xFFFFF}, Case{0x178A, 1, 32, -1}}) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.productId << std::dec << " " << c.exposureUs);
        ResetLibraryAndBus();
        const auto cam = Open(c.productId);
        ASSERT_NE(cam, nullptr);
        EXPECT_TRUE(cam->SetExp(c.exposureUs, false));
        EXPECT_EQ(cam->m_exposureUs, c.stored);
        // A frame length of -1 skips the sensor check for the short cases.
        if (c.frameLength >= 0) {
            EXPECT_EQ(device->FrameLength(), c.frameLength);
        }
    }
}

// Every case opens with automatic bandwidth on, so the first check reads the share InitCamera
// chose.
TEST_F(FpgaTimedModel, TheBandwidthShareAndWhereAutomaticBandwidthStarts) {
    struct Case {
        std::uint16_t productId;
        bool usb3;
        int automaticStart;  // SetFPSPerc(60, true) with automatic bandwidth off
        int atInit;          // InitCamera with automatic bandwidth on
    };
    for (auto c :
         {Case{0x185A, true, 80, 80}, Case{0x185A, false, 80, 80}, Case{0x224A, true, 100, 100},
          Case{0x224B, false, 80, 80}, Case{0x178A, true, 60, 60}, Case{0x178A, false, 80, 80}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId << (c.usb3 ? " USB3" : " USB2"));
        ResetLibraryAndBus();
        const auto cam = Open(c.productId, c.usb3);
        ASSERT_NE(cam, nullptr);
        EXPECT_TRUE(cam->m_autoBandwidth);
        EXPECT_EQ(cam->m_bandwidthPerc, c.atInit);
        // Manual shares are bounded: 30 rises to 40 and 120 falls to 100.
        ASSERT_TRUE(cam->SetFPSPerc(30, false));
        EXPECT_EQ(cam->m_bandwidthPerc, 40);
        ASSERT_TRUE(cam->SetFPSPerc(120, false));
        EXPECT_EQ(cam->m_bandwidthPerc, 100);
        // Switching automatic bandwidth on ignores the 60 and starts at the class's value. Asking
        // again with it already on takes 60 as given.
        ASSERT_TRUE(cam->SetFPSPerc(60, true));
        EXPECT_EQ(cam->m_bandwidthPerc, c.automaticStart);
        ASSERT_TRUE(cam->SetFPSPerc(60, true));
        EXPECT_EQ(cam->m_bandwidthPerc, 60);
        // The line length reaches the sensor as one FPGA update.
        const Writes writes = WritesOf([&] { cam->SetFPSPerc(100, false); });
        // Two FPGA writes plus the two that FpgaHeld wraps around them make four; the line length
        // is split low byte to register 19 and high byte to 20, e.g. 292 gives 36 and 1.
        ASSERT_GE(writes.size(), 4u);
        EXPECT_EQ(Writes(writes.begin(), writes.begin() + 4),
                  FpgaHeld({Fpga(19, cam->m_lineLength & 0xFF), Fpga(20, cam->m_lineLength >> 8)}));
        EXPECT_EQ(device->LineLength(), cam->m_lineLength);
    }
}

// Bin 2 at half the maximum size: the S185's 972 x 612 is its whole 1944 x 1224 sensor binned.
TEST_F(FpgaTimedModel, SensorBinningTakesTheBinnedClockAndKeepsHighSpeedModeAFlag) {
    struct Case {
        std::uint16_t productId;
        int width, height;
        int clock, floor;
        std::uint16_t binningRegister;
        int binningMode, fpga2, fpga6;
    };
    for (auto c : {Case{0x185A, 972, 612, 4640, 69, 0x3006, 0x22, 4, 7},
                   Case{0x224A, 652, 488, 9281, 145, 0x3006, 0x22, 2, 5},
                   Case{0x178A, 1548, 1040, 6750, 73, 0x300E, 0x23, 0, 0x0B}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        const auto cam = Open(c.productId);
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(cam->SetResolution(c.width, c.height, 2, IMAGE_8BIT));
        EXPECT_EQ(cam->m_fclk, c.clock);
        EXPECT_EQ(device->ClockKHz(), c.clock);
        EXPECT_EQ(MinLineLength(*cam), c.floor);
        EXPECT_EQ(device->SensorRegister(c.binningRegister), c.binningMode);
        EXPECT_EQ(device->FpgaRegister(2), c.fpga2);
        EXPECT_EQ(device->FpgaRegister(6), c.fpga6);
        // The sensor delivers the binned frame.
        EXPECT_EQ(device->FpgaRegister(8) | device->FpgaRegister(9) << 8, c.height);
        EXPECT_EQ(device->FpgaRegister(4) | device->FpgaRegister(5) << 8, c.width);
        // Under sensor binning, high-speed mode is only recorded: no register is written and the
        // clock stays.
        EXPECT_TRUE(WritesOf([&] { EXPECT_TRUE(cam->SetHighSpeedMode(true)); }).empty());
        EXPECT_TRUE(cam->m_highSpeedMode);
        EXPECT_EQ(cam->m_fclk, c.clock);
        // Hardware binning off: the host bins, the sensor reads the whole region.
        ASSERT_TRUE(cam->SetHardwareBin(false));
        EXPECT_EQ(device->SensorRegister(c.binningRegister), 0);
        // With the host binning, the FPGA is told twice the rows, 2 x 612 = 1224 for the S185.
        EXPECT_EQ(device->FpgaRegister(8) | device->FpgaRegister(9) << 8, 2 * c.height);
    }
}

// Full-size 8-bit frames at 100% bandwidth. For S185 and S224, high-speed mode doubles the clock
// against the 16-bit one (9280 to 18560, 18562 to 37124). The S178 keeps 27000 kHz but lowers the
// floor from 416 to 210.
TEST_F(FpgaTimedModel, HighSpeedEightBitModeTakesTheFastReadout) {
    struct Case {
        std::uint16_t productId;
        int clock, floor;
        std::uint16_t outputRegister;
        int outputMode;
        int normalClock, normalFloor;  // with 16-bit output
    };
    for (auto c : {Case{0x185A, 18560, 138, 0x3044, 0x60, 9280, 138},
                   Case{0x224A, 37124, 249, 0x3044, 0xE0, 18562, 292},
                   Case{0x178A, 27000, 210, 0x300D, 0, 27000, 416}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        const auto cam = Open(c.productId);
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(cam->SetResolution(cam->GetMaxWidth(), cam->GetMaxHeight(), 1, IMAGE_8BIT));
        ASSERT_TRUE(cam->SetFPSPerc(100, false));
        ASSERT_TRUE(cam->SetHighSpeedMode(true));
        EXPECT_EQ(cam->m_fclk, c.clock);
        EXPECT_EQ(device->ClockKHz(), c.clock);
        EXPECT_EQ(MinLineLength(*cam), c.floor);
        EXPECT_GE(cam->m_lineLength, c.floor);
        EXPECT_EQ(device->SensorRegister(c.outputRegister), c.outputMode);
        // FPGA register 10 reads 0 in high-speed 8-bit output and 0x11 once 16-bit output is set.
        EXPECT_EQ(device->FpgaRegister(10), 0);
        // 16-bit output leaves the high-speed readout.
        ASSERT_TRUE(cam->SetResolution(cam->GetMaxWidth(), cam->GetMaxHeight(), 1, IMAGE_16BIT));
        EXPECT_EQ(device->FpgaRegister(10), 0x11);
        EXPECT_EQ(cam->m_fclk, c.normalClock);
        EXPECT_EQ(MinLineLength(*cam), c.normalFloor);
    }
    // The S224's worked examples: HMAX 249 at the high-speed clock, 63.95 and 149.99 frames a
    // second.
    ResetLibraryAndBus();
    const auto s224 = Open(0x224A);
    ASSERT_NE(s224, nullptr);
    ASSERT_TRUE(s224->SetResolution(1304, 976, 1, IMAGE_8BIT));
    ASSERT_TRUE(s224->SetFPSPerc(100, false));
    // 63.95 matches (976 + 18) = 994 lines of 292 cycles at 18562 kHz: 18562000 / 290248 ≈ 63.95.
    EXPECT_EQ(s224->m_lineLength, 292);
    EXPECT_NEAR(s224->m_maxFps, 63.95f, 0.005f);
    ASSERT_TRUE(s224->SetHighSpeedMode(true));
    EXPECT_EQ(s224->m_lineLength, 249);
    // Likewise 994 lines of 249 cycles at 37124 kHz: 37124000 / 247506 ≈ 149.99.
    EXPECT_NEAR(s224->m_maxFps, 149.99f, 0.005f);
}

// Below each class's threshold, the bandwidth share changes the maximum frame rate. From the
// threshold on, SetFPSPerc leaves the figure where the last short exposure put it.
TEST_F(FpgaTimedModel, TheMaximumFrameRateIsLeftForLongExposures) {
    struct Case {
        std::uint16_t productId;
        std::uint64_t fromUs;  // figures kept from this exposure on
    };
    for (auto c : {Case{0x185A, 500000}, Case{0x224A, 100000}, Case{0x178A, 600000}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        const auto cam = Open(c.productId);
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(cam->SetResolution(cam->GetMaxWidth(), cam->GetMaxHeight(), 1, IMAGE_8BIT));
        ASSERT_TRUE(cam->SetExp(c.fromUs - 1, false));
        ASSERT_TRUE(cam->SetFPSPerc(100, false));
        const float fast = cam->m_maxFps;
        ASSERT_TRUE(cam->SetFPSPerc(40, false));
        const float slow = cam->m_maxFps;
        EXPECT_LT(slow, fast);
        ASSERT_TRUE(cam->SetExp(c.fromUs, false));
        ASSERT_TRUE(cam->SetFPSPerc(100, false));
        // The exact equality shows the value was not recomputed at 100% but kept from the 40%
        // step.
        EXPECT_EQ(cam->m_maxFps, slow);
    }
    // The S185's worked example: the whole sensor at 9280 kHz and HMAX 138.
    ResetLibraryAndBus();
    const auto s185 = Open(0x185A);
    ASSERT_NE(s185, nullptr);
    ASSERT_TRUE(s185->SetResolution(1944, 1224, 1, IMAGE_8BIT));
    ASSERT_TRUE(s185->SetFPSPerc(100, false));
    EXPECT_EQ(s185->m_fclk, 9280);
    EXPECT_EQ(s185->m_lineLength, 138);
    // 1224 + 21 = 1245 lines of 138 cycles at 9280 kHz: 9280000 / 171810 ≈ 54.01.
    EXPECT_NEAR(s185->m_maxFps, 54.01f, 0.005f);
}

// The start offsets centre the region's sensor area. 640 x 480 at bin 2 covers 1280 x 960 of the
// S185, so x = (1944 - 1280) / 2 = 332 and y = (1224 - 960) / 2 = 132. On the S224 at bin 1, (1304
// - 640) / 2 = 332 and (976 - 480) / 2 = 248.
TEST_F(FpgaTimedModel, RegionsInsideTheSensorAreCentred) {
    struct Case {
        std::uint16_t productId;
        int width, height, bin;
        bool fits;
        int x, y;
    };
    // Rejections: 1948 is wider than 1944; 614 rows at bin 2 need 1228 > 1224. The S178's 640 x
    // 481 is refused even though it lies inside the sensor, so size alone does not decide.
    for (auto c :
         {Case{0x185A, 1944, 1224, 1, true, 0, 0}, Case{0x185A, 640, 480, 2, true, 332, 132},
          Case{0x185A, 1948, 1224, 1, false, 0, 0}, Case{0x185A, 972, 614, 2, false, 0, 0},
          Case{0x224A, 1304, 976, 1, true, 0, 0}, Case{0x224A, 640, 480, 1, true, 332, 248},
          Case{0x224A, 1308, 976, 1, false, 0, 0}, Case{0x178A, 3096, 2080, 1, true, 0, 0},
          Case{0x178A, 3100, 2080, 1, false, 0, 0}, Case{0x178A, 640, 481, 1, false, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId << std::dec << " " << c.width
                                        << "x" << c.height << " bin " << c.bin);
        ResetLibraryAndBus();
        const auto cam = Open(c.productId);
        ASSERT_NE(cam, nullptr);
        EXPECT_EQ(cam->SetResolution(c.width, c.height, c.bin, IMAGE_8BIT), c.fits);
        // A refused region stops the case here; its start is not checked.
        if (!c.fits) continue;
        EXPECT_EQ(cam->m_startX, c.x);
        EXPECT_EQ(cam->m_startY, c.y);
        EXPECT_EQ(device->Window().x, c.x);
        EXPECT_EQ(device->Window().y, c.y);
    }
}

TEST_F(FpgaTimedModel, ImageTypes2And3AreTakenAs8And16BitOutput) {
    for (std::uint16_t productId : {0x185A, 0x224A, 0x178A}) {
        SCOPED_TRACE(testing::Message() << std::hex << productId);
        ResetLibraryAndBus();
        const auto cam = Open(productId);
        ASSERT_NE(cam, nullptr);
        ExpectImageTypes2And3Taken(*cam, *device);
    }
}

// A positive clock is stored and may write its sensor register. The S178's 13500 is taken with no
// write at all. Zero and negative clocks are refused, write nothing and keep the previous m_fclk.
TEST_F(FpgaTimedModel, AGivenClock) {
    struct Case {
        std::uint16_t productId;
        int clock;
        bool taken;
        Writes writes;
    };
    for (const Case& c :
         {Case{0x185A, 18560, true, {Sensor(0x3009, 0)}},
          Case{0x185A, 5000, true, {Sensor(0x3009, 2)}},
          Case{0x224A, 37124, true, {Sensor(0x3009, 0x10)}},
          Case{0x178A, 6750, true, {Sensor(0x3101, 0x32)}}, Case{0x178A, 13500, true, {}},
          // A clock of no cycles would make every line endless.
          Case{0x185A, 0, false, {}}, Case{0x178A, -27000, false, {}}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId << std::dec << " " << c.clock);
        ResetLibraryAndBus();
        auto cam = Open(c.productId);
        ASSERT_NE(cam, nullptr);
        const int before = cam->m_fclk;
        bool taken = false;
        const Writes writes = WritesOf([&] {
            // Only the uncooled instantiations are tried, which covers every case's product id.
            // The 0x224A case expects true, so that model casts to the S185 base instantiation.
            if (auto* s185 = dynamic_cast<CCameraS185<CCameraBase>*>(cam.get()))
                taken = s185->SetCMOSClk(c.clock);
            if (auto* s178 = dynamic_cast<CCameraS178<CCameraBase>*>(cam.get()))
                taken = s178->SetCMOSClk(c.clock);
        });
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(cam->m_fclk, c.taken ? c.clock : before);
    }
}

TEST_F(FpgaTimedModel, CloseClosesTheDevice) {
    for (std::uint16_t productId : {0x185A, 0x224B, 0x178A}) {
        SCOPED_TRACE(testing::Message() << std::hex << productId);
        ResetLibraryAndBus();
        const auto cam = Open(productId);
        ASSERT_NE(cam, nullptr);
        // After a close, the model is marked closed and its USB device is released.
        ASSERT_TRUE(cam->CloseCamera());
        EXPECT_FALSE(cam->m_isOpen);
        EXPECT_EQ(cam->m_usbDevice, nullptr);
        // A second close of a closed model returns false.
        EXPECT_FALSE(cam->CloseCamera());
    }
}

}  // namespace
