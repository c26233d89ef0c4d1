// The four S174 classes on simulated cameras: identity and defaults, open by ordinal, the
// region, the setters that differ between mono and colour, long-exposure mode, the clock rule,
// the class values and the cooled twins' cooler.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "s174_support.h"
#include "support/stored_setting.h"

namespace {

using namespace s174_test;

using Maker = std::function<std::unique_ptr<CCameraBase>()>;
// Each call of the returned factory builds a fresh object of the class with a null argument, so a
// test can construct the same class twice and see what it reads when it is constructed.
template <class Model>
Maker MakerOf() {
    return [] { return std::make_unique<Model>(nullptr); };
}

// Copies the image types up to and including the first IMG_END, so whatever the array holds after
// the terminator stays out of the comparison; the expected vectors therefore end in IMG_END too.
std::vector<int> ImageTypes(const _Duvix_CAMERA_INFO& info) {
    std::vector<int> types;
    for (int t : info.SupportedImageTypes) {
        types.push_back(t);
        if (t == IMG_END) break;
    }
    return types;
}

TEST_F(S174Test, EachClassItsIdentityCapabilitiesAndDefaults) {
    // One row per product id: the class that serves it, what the class reports before opening, and
    // what it reads from its settings key.
    struct Case {
        const char* model;
        Maker make;
        std::uint16_t productId;
        const char* name;  // once opened on the product
        const wchar_t* key;
        bool colour, cooled;
        // The count GetNumOfControls reports: 11 for mono, 13 for colour, and three more for each
        // cooled twin (14 and 16).
        int controls;
        std::vector<int> imageTypes;
        int wbRed, wbBlue;
    };
    const std::vector<int> mono{IMG_RAW8, IMG_RAW16, IMG_END};
    const std::vector<int> colour{IMG_RAW8, IMG_RGB24, IMG_Y8, IMG_RAW16, IMG_END};
    // The three mono ids share the MM class and its key; each cooled twin has a class and a "-C"
    // key of its own.
    const Case cases[] = {
        {"MM", MakerOf<CCameraS174MM>(), 0x174B, "Grelva Omk174MM", L"SOFTWARE\\Omk174MM", false,
         false, 11, mono, 52, 95},
        {"MM", MakerOf<CCameraS174MM>(), 0x174E, "Grelva Omk174MM-A", L"SOFTWARE\\Omk174MM", false,
         false, 11, mono, 52, 95},
        {"MM", MakerOf<CCameraS174MM>(), 0x174F, "Grelva Omk174MM-B", L"SOFTWARE\\Omk174MM", false,
         false, 11, mono, 52, 95},
        {"MM_C", MakerOf<CCameraS174MM_C>(), 0x174D, "Grelva Omk174MM COOL",
         L"SOFTWARE\\Omk174MM-C", false, true, 14, mono, 52, 95},
        {"MC", MakerOf<CCameraS174MC>(), 0x174A, "Grelva Omk174MC", L"SOFTWARE\\Omk174MC", true,
         false, 13, colour, 60, 99},
        {"MC_C", MakerOf<CCameraS174MC_C>(), 0x174C, "Grelva Omk174MC COOL",
         L"SOFTWARE\\Omk174MC-C", true, true, 16, colour, 60, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " on " << std::hex << c.productId);
        // Each case starts from an empty bus with only its own device plugged, so ordinal 1 in
        // OpenCamera can only be that device.
        ResetLibraryAndBus();
        auto device = Plug(c.productId);
        {
            // The block ends this camera's life before the stored gain is written and a second
            // object is made from the same factory.
            const auto cam = c.make();
            EXPECT_EQ(cam->m_isColor, c.colour);
            // A mono class still carries a pattern: BAYER_GR, where the colour classes carry
            // BAYER_RG.
            EXPECT_EQ(cam->m_bayerPattern, c.colour ? BAYER_RG : BAYER_GR);
            EXPECT_EQ(cam->m_isCooled, c.cooled);
            EXPECT_EQ(cam->GetNumOfControls(), c.controls);
            EXPECT_EQ(cam->m_hasWbRed, c.colour);
            EXPECT_FALSE(cam->m_hasHardwareBin);
            EXPECT_FALSE(cam->m_hasOverclock);
            EXPECT_TRUE(cam->m_hasHighSpeedMode);
            EXPECT_EQ(cam->m_wbRed, c.wbRed);
            EXPECT_EQ(cam->m_wbBlue, c.wbBlue);
            EXPECT_EQ(cam->m_gain, 200);
            EXPECT_EQ(cam->m_gainMax, 400);
            // Microseconds, so 1000 s; an exposure asked above it is clamped to this, as the 5000
            // s case of the long-exposure test shows.
            EXPECT_EQ(cam->m_expMax, 1000000000);
            EXPECT_EQ(cam->m_exposureUs, 10000u);
            // Before opening the clock is 74250; after an open with the 10 ms exposure it is
            // 297000.
            EXPECT_EQ(cam->m_fclk, 74250);
            EXPECT_EQ(cam->m_lineLength, 360);
            EXPECT_EQ(cam->m_bandwidthPerc, 80);
            EXPECT_TRUE(cam->m_autoBandwidth);
            EXPECT_EQ(cam->m_autoMaxGain, 200);
            EXPECT_EQ(cam->m_autoMaxExpSec, 30);
            // Zero-initialised so the 0 after bins 1 and 2 marks the list's end rather than
            // leftover memory.
            _Duvix_CAMERA_INFO info{};
            cam->GetCameraProperty(&info);
            EXPECT_EQ(info.MaxWidth, 1936);
            EXPECT_EQ(info.MaxHeight, 1216);
            EXPECT_DOUBLE_EQ(info.PixelSizeUm, 5.86);
            EXPECT_EQ(info.SupportedBins[0], 1);
            EXPECT_EQ(info.SupportedBins[1], 2);
            EXPECT_EQ(info.SupportedBins[2], 0);
            EXPECT_EQ(ImageTypes(info), c.imageTypes);
            EXPECT_EQ(info.IsCooled, c.cooled ? Duvix_TRUE : Duvix_FALSE);
            ASSERT_TRUE(cam->OpenCamera(1));
            // The name is only known once a device is open, hence the check after OpenCamera.
            EXPECT_STREQ(cam->m_modelName, c.name);
            EXPECT_EQ(cam->m_usbDevice->ProductId(), c.productId);
        }
        // The class's own settings key.
        StoreDword(c.key, L"Gain", 123);
        // The class reads its gain from its own key when constructed.
        EXPECT_EQ(c.make()->m_gain, 123);
        // Put back to 200 because the three MM cases share one key; otherwise the next case's
        // default gain check would see 123.
        StoreDword(c.key, L"Gain", 200);
    }
}

TEST_F(S174Test, EachClassOpensOnlyItsOwnProducts) {
    // Plugged in an order that puts a mono camera before the colour one, so an ordinal that
    // counted every device would open the wrong one.
    Plug(0x174E);  // a mono camera first
    Plug(0x174A);
    Plug(0x174D);
    // Ordinal 1 opens 0x174A although it was plugged second: the count runs over this class's
    // products only.
    auto colour = OpenModel<CCameraS174MC>(1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->m_usbDevice->ProductId(), 0x174A);
    EXPECT_EQ(OpenModel<CCameraS174MC>(2), nullptr);
    auto mono = OpenModel<CCameraS174MM>(1);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->m_usbDevice->ProductId(), 0x174E);
    EXPECT_EQ(OpenModel<CCameraS174MM>(2), nullptr);  // the cooled twin is a class of its own
    auto cooled = OpenModel<CCameraS174MM_C>(1);
    ASSERT_NE(cooled, nullptr);
    EXPECT_EQ(cooled->m_usbDevice->ProductId(), 0x174D);
    // No 0x174C is plugged, so the colour cooled class finds nothing even with two other S174
    // cameras present.
    EXPECT_EQ(OpenModel<CCameraS174MC_C>(1), nullptr);
}

TEST_F(S174Test, RegionsInsideTheSensorAreCentred) {
    Plug(0x174B);
    auto cam = OpenModel<CCameraS174MM>();
    ASSERT_NE(cam, nullptr);
    struct Case {
        int width, height, bin;
        bool fits;
        int x, y;
    };
    // 640x480 at bin 2 covers 1280x960 sensor pixels, centred at (1936 - 1280) / 2 = 328 and (1216
    // - 960) / 2 = 128. 968x612 at bin 2 needs 1224 rows of 1216. 642x480 and 640x481 fit inside
    // the sensor yet are refused, so size alone does not decide.
    for (auto c : {Case{1936, 1216, 1, true, 0, 0}, Case{640, 480, 2, true, 328, 128},
                   Case{1940, 1216, 1, false, 0, 0}, Case{968, 612, 2, false, 0, 0},
                   Case{642, 480, 1, false, 0, 0}, Case{640, 481, 1, false, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bin " << c.bin);
        const int widthBefore = cam->m_width;
        EXPECT_EQ(cam->SetResolution(c.width, c.height, c.bin, IMAGE_8BIT), c.fits);
        if (c.fits) {
            EXPECT_EQ(cam->m_startX, c.x);
            EXPECT_EQ(cam->m_startY, c.y);
        } else {
            // A refused region leaves the previous one in place.
            EXPECT_EQ(cam->m_width, widthBefore);
        }
    }
}

TEST_F(S174Test, GainIsHeldAndClampedTo400) {
    auto device = Plug(0x174B);
    auto cam = OpenModel<CCameraS174MM>();
    ASSERT_NE(cam, nullptr);
    device->ClearRequestLog();
    // 401 is taken, not refused: clamped to 400, written as 0x90 then 0x01, the low and high bytes
    // of 0x190, which is 400.
    EXPECT_TRUE(cam->SetGain(401, false));
    EXPECT_EQ(cam->m_gain, 400);
    EXPECT_EQ(RegisterWrites(*device), Held({Sensor(0x404, 0x90), Sensor(0x405, 0x01)}));
    EXPECT_EQ(device->SensorRegister(0x404), 0x90);
    // A negative gain clamps to 0; the auto flag is set all the same.
    cam->SetGain(-1, true);
    EXPECT_EQ(cam->m_gain, 0);
    EXPECT_TRUE(cam->m_autoGain);
}

TEST_F(S174Test, OnlyTheColourClassesBalanceWhite) {
    auto mono = Plug(0x174B);
    auto colourDevice = Plug(0x174A);
    auto grey = OpenModel<CCameraS174MM>();
    auto colour = OpenModel<CCameraS174MC>();
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(colour, nullptr);
    mono->ClearRequestLog();
    colourDevice->ClearRequestLog();
    // A mono camera writes nothing, keeps its defaults and leaves auto white balance off even
    // though it was asked for.
    grey->SetRGBBalance(50, 50, true);
    EXPECT_TRUE(RegisterWrites(*mono).empty());
    EXPECT_EQ(grey->m_wbRed, 52);
    EXPECT_EQ(grey->m_wbBlue, 95);
    EXPECT_FALSE(grey->m_autoWB);
    colour->SetRGBBalance(50, 50, true);
    // 50 on the 1..99 scale is written as 128 to FPGA registers 12 and 15.
    EXPECT_EQ(RegisterWrites(*colourDevice), (Writes{Fpga(12, 128), Fpga(15, 128)}));
    EXPECT_TRUE(colour->m_autoWB);
    // Out-of-range values clamp into 1..99: 0 becomes 1, 100 becomes 99.
    colour->SetRGBBalance(0, 100, false);
    EXPECT_EQ(colour->m_wbRed, 1);
    EXPECT_EQ(colour->m_wbBlue, 99);
}

TEST_F(S174Test, LongExposureModeFrom400Ms) {
    auto device = Plug(0x174B);
    auto cam = OpenModel<CCameraS174MM>();
    ASSERT_NE(cam, nullptr);
    const auto modeWrites = [&] {
        std::vector<int> values;
        for (const RegisterWrite& w : RegisterWrites(*device))
            if (w.request == 0xB6 && w.reg == 0x213) values.push_back(w.value);
        return values;
    };
    const auto clockStarts = [&] {
        const auto commands = Commands(*device);
        return std::count(commands.begin(), commands.end(), 0xAF);
    };
    struct Case {
        std::uint64_t exposureUs;
        bool longMode;
        std::vector<int> mode;  // what the step wrote to 0x213
        long clockStarts;
    };
    // 0x213 is written only when the mode changes: 400 ms enters long mode, 500 ms is already in
    // it, and the second 399999 leaves it. Each entry starts the clock once (0xAF). The 5000 s
    // case is clamped to the 1000 s maximum checked after the loop.
    for (auto c :
         {Case{399999, false, {}, 0}, Case{400000, true, {1}, 1}, Case{500000, true, {}, 0},
          Case{399999, false, {0}, 0}, Case{5000000000ULL, true, {1}, 1}}) {
        SCOPED_TRACE(c.exposureUs);
        device->ClearRequestLog();
        EXPECT_TRUE(cam->SetExp(c.exposureUs, false));
        EXPECT_EQ(cam->m_longExposure, c.longMode);
        EXPECT_EQ(modeWrites(), c.mode);
        EXPECT_EQ(clockStarts(), c.clockStarts);
        EXPECT_EQ(device->LongExposureMode(), c.longMode);
    }
    EXPECT_EQ(cam->m_exposureUs, 1000000000u);
}

TEST_F(S174Test, LongFramesGetTheirWindowFrom500Ms) {
    auto device = Plug(0x174B);
    auto cam = OpenModel<CCameraS174MM>();
    ASSERT_NE(cam, nullptr);
    ASSERT_TRUE(cam->SetResolution(1936, 1216, 1, IMAGE_8BIT));
    ASSERT_TRUE(cam->SetFPSPerc(100, false));
    const int hmax = cam->m_lineLength;
    // The checked writes rely on this line length; a different port or clock would change them.
    ASSERT_EQ(hmax, 463);  // normal mode on a USB3 port at the fast clock
    device->ClearRequestLog();
    ASSERT_TRUE(cam->SetExp(600000, false));
    // 600 ms is 96227 lines of 463 cycles of 74.25 MHz: more than the register holds.
    const std::uint32_t clamped = 0xFFFF;
    // In the long frame, 0x244 and 0x247 are written as well, 0x247 as 18 below the clamped 0x217.
    EXPECT_EQ(RegisterWrites(*device), Join({{Sensor(0x213, 1)},
                                             Held(Join({SensorBytes(0x217, clamped, 2),
                                                        SensorBytes(0x244, 1216 + 37, 3),
                                                        SensorBytes(0x247, clamped - 18, 3),
                                                        {Sensor(0x22A, 1)},
                                                        SensorBytes(0x29A, 10, 2)}))}));
    device->ClearRequestLog();
    ASSERT_TRUE(cam->SetExp(1000, false));
    // At 1 ms the frame is 1254 lines, the region's 1216 rows plus 38, and 0x29A gets 1254 - 158;
    // 0x244 and 0x247 are not written.
    EXPECT_EQ(RegisterWrites(*device), Join({{Sensor(0x213, 0)},
                                             Held(Join({SensorBytes(0x217, 1254, 2),
                                                        {Sensor(0x22A, 0)},
                                                        SensorBytes(0x29A, 1254 - 158, 2)}))}));
    // The window starts at 500 ms exactly.
    for (auto [exposureUs, longFrame] : {std::pair{499999u, 0}, std::pair{500000u, 1}}) {
        SCOPED_TRACE(exposureUs);
        device->ClearRequestLog();
        ASSERT_TRUE(cam->SetExp(exposureUs, false));
        const auto writes = RegisterWrites(*device);
        // Exactly one value reaches 0x22A: 0 at 499999 us, 1 at 500000 us, never both.
        EXPECT_NE(std::find(writes.begin(), writes.end(), Sensor(0x22A, longFrame)), writes.end());
        EXPECT_EQ(std::find(writes.begin(), writes.end(), Sensor(0x22A, 1 - longFrame)),
                  writes.end());
    }
}

TEST_F(S174Test, TheClockFollowsTheExposureOnlyAtInitAndHighSpeedMode) {
    auto device = Plug(0x174B);
    auto cam = OpenModel<CCameraS174MM>();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->m_fclk, 297000);  // initialised with 10 ms
    EXPECT_EQ(device->ClockKHz(), 297000);
    // A later exposure change leaves the clock alone; only the open and the high-speed switch set
    // it.
    cam->SetExp(2000000, false);
    EXPECT_EQ(cam->m_fclk, 297000);
    cam->SetHighSpeedMode(true);
    EXPECT_EQ(cam->m_fclk, 74250);
    EXPECT_EQ(device->ClockKHz(), 74250);
    // High-speed mode also lowers the minimum line length, from 1848 to 1440.
    EXPECT_EQ(cam->MinLineLength(), 1440);  // high-speed 8-bit mode
    cam->SetExp(1000, false);
    EXPECT_EQ(cam->m_fclk, 74250);
    cam->SetHighSpeedMode(false);
    EXPECT_EQ(cam->m_fclk, 297000);
    EXPECT_EQ(cam->MinLineLength(), 1848);
}

TEST_F(S174Test, AGivenClockIsOneOfTheSensorsTwo) {
    auto device = Plug(0x174B);
    auto cam = OpenModel<CCameraS174MM>();
    ASSERT_NE(cam, nullptr);
    struct Case {
        int clock;
        bool taken;
        int want;
    };
    // Only 74250 and 297000 are taken; any other value returns false, writes nothing and keeps
    // 297000.
    for (auto c : {Case{74250, true, 74250}, Case{297000, true, 297000}, Case{0, false, 297000},
                   Case{37125, false, 297000}, Case{148500, false, 297000}}) {
        SCOPED_TRACE(c.clock);
        device->ClearRequestLog();
        EXPECT_EQ(cam->SetCMOSClk(c.clock), c.taken);
        EXPECT_EQ(cam->m_fclk, c.want);
        if (c.taken) {
            // The clock, then the exposure set again on it.
            const Writes clockWrites = RegisterWrites(*device);
            device->ClearRequestLog();
            ASSERT_TRUE(cam->SetExp(cam->m_exposureUs, false));
            // A taken clock writes 0x221 (2 for 74250, 0 for 297000) and then exactly the writes a
            // SetExp of the current exposure makes.
            EXPECT_EQ(clockWrites, Join({Writes{Sensor(0x221, c.clock == 74250 ? 2 : 0)},
                                         RegisterWrites(*device)}));
        } else {
            EXPECT_TRUE(RegisterWrites(*device).empty());
        }
    }
    cam->CloseCamera();
    // Once the camera is closed, even a valid clock is refused.
    EXPECT_FALSE(cam->SetCMOSClk(74250));
}

TEST_F(S174Test, AStoredClockOutsideTheSensorsTwoIsIgnored) {
    struct Case {
        std::int32_t stored, want;
    };
    // Any stored value but 297000 gives the class's 74250.
    for (auto c : {Case{0, 74250}, Case{37125, 74250}, Case{-297000, 74250}, Case{297000, 297000},
                   Case{74250, 74250}}) {
        SCOPED_TRACE(c.stored);
        StoreDword(L"SOFTWARE\\Omk174MC", L"Fclk", c.stored);
        CCameraS174MC cam(nullptr);
        EXPECT_EQ(cam.m_fclk, c.want);
    }
}

TEST_F(S174Test, OutputModesSetTheClassValues) {
    struct Case {
        bool usb3, highSpeed, sixteenBit;
        int floor, scale, fpga10;
    };
    // The 1440 floor only comes with USB3, high speed and 8-bit output together; the scale is 392
    // on USB3 and 43 on USB2, and FPGA register 10 follows the 16-bit flag.
    for (auto c : {Case{true, true, false, 1440, 392, 0}, Case{true, true, true, 1848, 392, 1},
                   Case{true, false, false, 1848, 392, 0}, Case{false, false, true, 1848, 43, 1}}) {
        SCOPED_TRACE(testing::Message() << c.usb3 << c.highSpeed << c.sixteenBit);
        ResetLibraryAndBus();
        auto device = Plug(0x174A, c.usb3);
        auto cam = OpenModel<CCameraS174MC>();
        ASSERT_NE(cam, nullptr);
        cam->SetHighSpeedMode(c.highSpeed);
        cam->SetOutput16Bits(c.sixteenBit);
        EXPECT_EQ(cam->MinLineLength(), c.floor);
        EXPECT_EQ(cam->BandwidthScale(), c.scale);
        EXPECT_EQ(device->FpgaRegister(10), c.fpga10);
        // Sensor register 0x214 is 0 only in the 1440-floor mode.
        EXPECT_EQ(device->SensorRegister(0x214), c.floor == 1440 ? 0 : 1);
    }
}

TEST_F(S174Test, ClosingKeepsTheDeviceObjectForTheNextOpen) {
    Plug(0x174B);
    auto cam = OpenModel<CCameraS174MM>();
    ASSERT_NE(cam, nullptr);
    const platform::usb::Device* device = cam->m_usbDevice.get();
    ASSERT_TRUE(cam->CloseCamera());
    EXPECT_FALSE(cam->m_isOpen);
    // Closing keeps the same device object, which the next OpenCamera reuses.
    EXPECT_EQ(cam->m_usbDevice.get(), device);
    EXPECT_TRUE(cam->OpenCamera(1));
    EXPECT_TRUE(cam->m_isOpen);
}

TEST_F(S174Test, ACooledTwinRunsItsCoolerFromInitToClose) {
    auto device = Plug(0x174D);
    auto cam = OpenModel<CCameraS174MM_C>();
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(cam->IsAutoTempWorking());
    EXPECT_FALSE(cam->m_coolerOn);
    // A drive of 255 is power 0; a stronger drive is a lower value.
    EXPECT_EQ(device->CoolerDrive(), 255);  // power 0
    cam->SetPowerPerc(50.0f);
    EXPECT_LT(device->CoolerDrive(), 255);
    ASSERT_TRUE(cam->CloseCamera());
    EXPECT_FALSE(cam->IsAutoTempWorking());
    EXPECT_EQ(device->CoolerDrive(), 255);
    // Destroyed while the cooler runs: it ends before the camera does.
    auto again = OpenModel<CCameraS174MM_C>();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsAutoTempWorking());
    // Destroying an open cooled camera must end its cooler thread first.
    again.reset();
}

}  // namespace
