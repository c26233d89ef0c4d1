// The four 120-sensor classes on the simulated bus: the geometry each bus accepts, the start
// position and the window registers, the clock of the window and of the exposure (the device's
// pixel clock agrees with the camera's), long-exposure mode, the gain registers, the overclock,
// the bandwidth share and the temperature with its fallback.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "s120_support.h"

namespace {

using namespace s120_test;

// One model of each bus, opened on its device.
class S120Model : public S120Test {
  protected:
    // Plugs a device and opens the model class of its product id on it. The device is kept in
    // `device`, so after two calls Reg and the device checks read the second one. A null camera
    // only fails the expectation and is returned, so callers assert on it.
    std::unique_ptr<CCameraS120> Open(std::uint16_t productId, bool usb3Host = true) {
        device = Plug(productId, {}, usb3Host);
        auto camera = OpenModelOf(productId);
        EXPECT_NE(camera, nullptr);
        return camera;
    }
    // Reads the register from whichever device the last Plug or Open stored.
    std::uint16_t Reg(std::uint16_t reg) const { return device->Register(reg); }

    // The sleeps of clock changes pass at once.
    platform::testing::ManualClock clock;
    // Members are built in declaration order, so `clock` must stay above this member. The time
    // source lasts as long as the fixture.
    platform::clock::ScopedTimeSource time{clock};
    std::shared_ptr<S120Camera> device;
};

// An accepted window is centred and its start is rounded down to even. For 1024 x 5, the start row
// is (960 - 5) / 2 = 477, which becomes 476. For a width of 1002, the start column is 139, which
// becomes 138. Binning 2 accepts only the half-size 640 x 480 window.
TEST_F(S120Model, EachBusTakesItsOwnGeometryAndCentresTheWindow) {
    struct Case {
        int width, height, bin;
        bool usb2, usb3;
        int startX, startY;
    };
    const Case cases[] = {
        {1280, 960, 1, true, true, 0, 0},
        {1280, 960, 2, false, false, 0, 0},
        {640, 480, 2, true, true, 0, 0},
        {100, 100, 1, false, true, 590, 430},
        {64, 16, 1, true, true, 608, 472},
        {102, 100, 1, false, false, 0, 0},
        {100, 101, 1, false, false, 0, 0},
        {1024, 512, 1, true, true, 128, 224},
        // USB2 takes any shape of whole 1024-pixel blocks; USB3 even heights, widths by four.
        {1024, 5, 1, true, false, 128, 476},
        {1002, 512, 1, true, false, 138, 224},
        {2, 512, 1, true, false, 638, 224},
    };
    // After this second Open, `device` is the USB3 camera's. This test reads only the camera
    // fields.
    auto usb2 = Open(0x120A);
    auto usb3 = Open(0x120E);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " bin " << c.bin);
        for (auto [camera, accepted] :
             {std::pair<CCameraS120*, bool>{usb2.get(), c.usb2}, {usb3.get(), c.usb3}}) {
            SCOPED_TRACE(camera == usb2.get() ? "USB2" : "USB3");
            // Each case starts from a known 64-pixel width, so a refused geometry can be checked
            // as leaving that width unchanged.
            ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
            EXPECT_EQ(camera->SetResolution(c.width, c.height, c.bin, IMAGE_8BIT), accepted);
            if (!accepted) {
                EXPECT_EQ(camera->m_width, 64);
                continue;
            }
            EXPECT_EQ(camera->m_startX, c.startX);
            EXPECT_EQ(camera->m_startY, c.startY);
        }
    }
}

// The start is clamped so the 64 x 16 window stays inside 1280 x 960. That gives 1216 = 1280 - 64
// and 944 = 960 - 16. It is then made even: -5 becomes 0 and 7 becomes 6. The device's window
// register gets the same values.
TEST_F(S120Model, TheStartIsEvenInsideTheSensorAndProgramsTheWindow) {
    auto camera = Open(0x120B);
    ASSERT_TRUE(camera->SetResolution(64, 16, 1, IMAGE_8BIT));
    struct Case {
        int x, y, wantX, wantY;
    };
    for (auto c : {Case{-5, 7, 0, 6}, Case{1300, 1000, 1216, 944}, Case{101, 51, 100, 50}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ASSERT_TRUE(camera->SetStartPos(c.x, c.y));
        EXPECT_EQ(camera->m_startX, c.wantX);
        EXPECT_EQ(camera->m_startY, c.wantY);
        const auto window = device->Window();
        EXPECT_EQ(window.x, c.wantX);
        EXPECT_EQ(window.y, c.wantY);
        EXPECT_EQ(window.width, 64);
        EXPECT_EQ(window.height, 16);
    }
}

// Leaving high-speed mode halves the window's clock, so 50 becomes 25 and 40 becomes 20. Register
// 0x300A always holds the row count plus 26.
TEST_F(S120Model, TheUsb2ClockFollowsTheWindowAndHighSpeedMode) {
    struct Case {
        int width, height;
        IMAGE_TYPE type;
        bool highSpeed;
        int mhz;
    };
    for (auto c : {Case{1280, 960, IMAGE_8BIT, true, 50}, Case{1280, 960, IMAGE_8BIT, false, 25},
                   Case{640, 480, IMAGE_16BIT, true, 40}, Case{640, 480, IMAGE_16BIT, false, 20},
                   Case{64, 32, IMAGE_8BIT, true, 80}}) {
        SCOPED_TRACE(testing::Message() << c.width << (c.highSpeed ? " high speed" : ""));
        // A fresh bus and library for each case keep one case's high-speed mode from carrying into
        // the next.
        ResetLibraryAndBus();
        auto camera = Open(0x120B);
        ASSERT_TRUE(camera->SetHighSpeedMode(c.highSpeed));
        ASSERT_TRUE(camera->SetResolution(c.width, c.height, 1, c.type));
        EXPECT_EQ(camera->m_fclk, c.mhz);
        EXPECT_DOUBLE_EQ(device->ClockMHz(), c.mhz);
        EXPECT_EQ(device->SixteenBit(), c.type == IMAGE_16BIT);
        EXPECT_EQ(Reg(0x300A), c.height + 26);
    }
}

// At 100000 µs of exposure the clock drops to 24 MHz, and at 99999 µs it returns. The fast clock
// is 50 MHz for the USB2 full frame and 83 MHz for the USB3 overclock base. The exposure rows are
// then recomputed at the fast clock and the current line length.
TEST_F(S120Model, ExposuresFrom100MsRunAtTheSlowClockAndBackBelow) {
    struct Case {
        std::uint16_t productId;
        int fastMHz;  // the window's clock, or the overclock's
    };
    for (auto c : {Case{0x120A, 50}, Case{0x120D, 83}}) {
        SCOPED_TRACE(c.productId);
        ResetLibraryAndBus();
        auto model = Open(c.productId);
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(model->SetResolution(1280, 960, 1, IMAGE_8BIT));
        EXPECT_EQ(model->m_fclk, c.fastMHz);
        ASSERT_TRUE(model->SetExp(100000, false));
        EXPECT_EQ(model->m_fclk, 24);
        EXPECT_DOUBLE_EQ(device->ClockMHz(), 24.0);
        ASSERT_TRUE(model->SetExp(99999, false));
        EXPECT_EQ(model->m_fclk, c.fastMHz);
        EXPECT_DOUBLE_EQ(device->ClockMHz(), c.fastMHz);
        EXPECT_EQ(Reg(0x3012), s120::ExposureRows(c.fastMHz, 99999, model->m_lineLength));
    }
}

// At 5 s the camera enters long-exposure mode and register 0x3012 gets a fixed row count that
// depends on the model's bus.
TEST_F(S120Model, LongExposuresAndTheExposureLimits) {
    struct Case {
        std::uint16_t productId;
        std::uint16_t longRows;
    };
    for (auto c : {Case{0x120B, 12287}, Case{0x120E, 8191}}) {
        SCOPED_TRACE(c.productId);
        ResetLibraryAndBus();
        auto camera = Open(c.productId);
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->SetExp(3000000, false));
        EXPECT_FALSE(camera->m_longExposure);
        EXPECT_TRUE(camera->SetExp(5000000, false));
        EXPECT_TRUE(camera->m_longExposure);
        EXPECT_EQ(Reg(0x3012), c.longRows);
        // In the mode an exposure is only stored; the worker ends the mode after a frame.
        ASSERT_TRUE(camera->SetExp(10, false));
        // A 10 µs request is raised to 64 µs, and the mode stays on.
        EXPECT_EQ(camera->m_exposureUs, 64u);
        EXPECT_TRUE(camera->m_longExposure);
        // The return value is not checked. The stored exposure is capped at 999000000 µs.
        camera->SetExp(std::uint64_t{1} << 32, false);
        EXPECT_EQ(camera->m_exposureUs, 999000000u);
    }
}

// For gain 50 the analog step 0x30 is added to the 50 MHz base 0x1300. Red and blue scale the
// green value by balance / 55. For example, 36 x 52 / 55 = 34.03 gives 34, and 36 x 95 / 55 =
// 62.18 gives 62.
TEST_F(S120Model, TheGainsAnalogStepAndDigitalValues) {
    auto colour = Open(0x120B);
    ASSERT_TRUE(colour->SetResolution(64, 32, 1, IMAGE_8BIT));
    colour->SetRGBBalance(52, 95, false);
    ASSERT_TRUE(colour->SetGain(50, false));
    EXPECT_EQ(Reg(0x30B0), 0x1300 + 0x30);
    EXPECT_EQ(Reg(0x3056), 36);
    EXPECT_EQ(Reg(0x305C), 36);
    EXPECT_EQ(Reg(0x305A), 34);
    EXPECT_EQ(Reg(0x3058), 62);
    // White balance moves the red and blue gains only; 55 is the green gain.
    colour->SetRGBBalance(55, 101, false);
    // Blue 101 is stored as 100, so register 0x3058 gets 36 x 100 / 55 = 65.45, which becomes 65.
    // Red at 55 equals the green value, 36.
    EXPECT_EQ(colour->m_wbBlue, 100);
    EXPECT_EQ(Reg(0x305A), 36);
    EXPECT_EQ(Reg(0x3058), 65);
    // At the slow clock the analog gain keeps the PLL bypassed.
    ASSERT_TRUE(colour->SetExp(200000, false));
    ASSERT_TRUE(colour->SetGain(10, false));
    // The 200 ms exposure has put the clock at 24 MHz, so the base is 0x5300. Gain 10 adds analog
    // step 0.
    EXPECT_EQ(Reg(0x30B0), 0x5300);
    EXPECT_EQ(Reg(0x3056), 52);

    ResetLibraryAndBus();
    auto mono = Open(0x120A);
    ASSERT_TRUE(mono->SetGain(100, false));
    EXPECT_EQ(Reg(0x305E), 248);
    // Gain 101 is stored as 100, so the digital register does not change.
    ASSERT_TRUE(mono->SetGain(101, false));
    EXPECT_EQ(mono->m_gain, 100);
    EXPECT_EQ(Reg(0x305E), 248);
    // A mono camera has no white balance.
    mono->SetRGBBalance(10, 20, true);
    EXPECT_FALSE(mono->m_autoWB);
}

// Asking for 31 % stores 30 % and gives 107 MHz. Leaving high-speed mode halves this to 53 MHz. At
// 0 % outside high-speed mode the clock is 83 / 2, which gives 41 MHz.
TEST_F(S120Model, TheUsb3OverclockSetsTheClock) {
    auto camera = Open(0x120D);
    ASSERT_TRUE(camera->SetResolution(1280, 960, 1, IMAGE_8BIT));
    ASSERT_TRUE(camera->SetOverCLKPerc(31));
    EXPECT_EQ(camera->m_overclockPerc, 30);
    EXPECT_EQ(camera->m_fclk, 107);
    EXPECT_DOUBLE_EQ(device->ClockMHz(), 107.0);
    ASSERT_TRUE(camera->SetHighSpeedMode(false));
    EXPECT_EQ(camera->m_fclk, 53);
    ASSERT_TRUE(camera->SetOverCLKPerc(0));
    EXPECT_EQ(camera->m_fclk, 41);
    // The maximum frame rate at the clock, and the share's scale from it.
    EXPECT_EQ(camera->m_maxFps, 29.0f);
    // The scale comes from the 29 fps maximum at 41 MHz.
    EXPECT_EQ(camera->BandwidthScale(), 35);
    // Not from 100 ms of exposure on, nor on USB2.
    ASSERT_TRUE(camera->SetExp(100000, false));
    EXPECT_FALSE(camera->SetOverCLKPerc(10));
    EXPECT_FALSE(camera->SetHighSpeedMode(true));
    EXPECT_EQ(camera->m_overclockPerc, 0);
    // This model object is never opened. It refuses the overclock on its class alone.
    CCameraS120MC usb2(nullptr);
    EXPECT_FALSE(usb2.SetOverCLKPerc(10));
}

// The share is stored as 40 when 39 is asked for. Register 0x300C follows the computed line
// length. The first automatic call jumps to a start value that depends on the model and the host
// port. A repeated call with automatic on then keeps the 55 it was given.
TEST_F(S120Model, TheBandwidthShareAndItsAutomaticStart) {
    struct Case {
        std::uint16_t productId;
        bool usb3Host;
        int autoStart;
    };
    for (auto c : {Case{0x120B, true, 80}, Case{0x120E, true, 100}, Case{0x120E, false, 86}}) {
        SCOPED_TRACE(testing::Message() << c.productId << (c.usb3Host ? " USB3 host" : ""));
        ResetLibraryAndBus();
        auto camera = Open(c.productId, c.usb3Host);
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->SetResolution(1280, 960, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetFPSPerc(39, false));
        EXPECT_EQ(camera->m_bandwidthPerc, 40);
        EXPECT_EQ(Reg(0x300C), camera->m_lineLength);
        ASSERT_TRUE(camera->SetFPSPerc(55, true));
        EXPECT_EQ(camera->m_bandwidthPerc, c.autoStart);
        ASSERT_TRUE(camera->SetFPSPerc(55, true));
        EXPECT_EQ(camera->m_bandwidthPerc, 55);
        // Above 100 ms of exposure the share is stored, the line kept.
        const auto line = camera->m_lineLength.load();
        ASSERT_TRUE(camera->SetExp(200000, false));
        // From 100 ms of exposure on, the call reports failure. The share is still stored, but the
        // line register and field keep their value.
        EXPECT_FALSE(camera->SetFPSPerc(100, false));
        EXPECT_EQ(camera->m_bandwidthPerc, 100);
        EXPECT_EQ(camera->m_lineLength, line);
    }
}

// Calibration values 420 and 400 give a slope of 15 / 20 = 0.75 °C per count. A reading of 400
// maps to 55 °C, and 360 maps to 55 - 40 x 0.75 = 25 °C. A reading of 0 returns the previous 55
// °C.
TEST_F(S120Model, TheTemperatureFromTheCalibrationOrTheLastGoodReading) {
    device = Plug(0x120D);
    device->SetCalibration(420, 400);
    device->SetTemperatureReading(400);
    auto camera = OpenModel<CCameraS120MM_S>();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetSensorTemp(), 55.0f);
    device->SetTemperatureReading(0);
    EXPECT_FLOAT_EQ(camera->GetSensorTemp(), 55.0f);
    device->SetTemperatureReading(360);
    EXPECT_FLOAT_EQ(camera->GetSensorTemp(), 25.0f);
    EXPECT_FLOAT_EQ(camera->m_sensorTemp, 25.0f);

    // Equal calibration values: the fallback, for this camera alone.
    ResetLibraryAndBus();
    device = Plug(0x120D);
    device->SetCalibration(400, 400);
    device->SetTemperatureReading(400);
    auto other = OpenModel<CCameraS120MM_S>();
    ASSERT_NE(other, nullptr);
    // The fallback gives 0.75 x 400 - 280 = 20 °C.
    EXPECT_FLOAT_EQ(other->GetSensorTemp(), 0.75f * 400 - 280);
    // Closed, the last good reading.
    ASSERT_TRUE(other->CloseCamera());
    // The closed camera returns its last good reading instead of reading the device.
    EXPECT_FLOAT_EQ(other->GetSensorTemp(), 20.0f);
}

}  // namespace
