// The four 120-sensor product ids through the C interface on the simulated bus: each one
// enumerates with its name, colour and sensor size, opens by its open ordinal, streams frames
// in 8-bit and 16-bit output whose sync words the library has replaced with pixels, and closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "interface/CameraTable.h"
#include "s120_support.h"

namespace {

using namespace s120_test;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr std::int32_t kExposureUs = 100;  // shorter than a frame of the region

TEST_F(S120Test, EachOfTheFourModelsStreamsThroughTheInterface) {
    struct Case {
        std::uint16_t productId;
        const char* name;
        bool colour, usb3;
        int controls;  // white balance on the colour models, the overclock on USB3
    };
    for (auto c : {Case{0x120B, "Grelva Omk120MC", true, false, 13},
                   Case{0x120A, "Grelva Omk120MM", false, false, 11},
                   Case{0x120E, "Grelva Omk120MC-S", true, true, 14},
                   Case{0x120D, "Grelva Omk120MM-S", false, true, 12}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        // Another camera of the same model before it: the open ordinal is 2.
        auto device = PlugSecondOfTwo(c.productId);
        const _Duvix_CAMERA_INFO info = Property(1);
        EXPECT_STREQ(info.Name, c.name);
        EXPECT_EQ(info.IsColor, c.colour ? Duvix_TRUE : Duvix_FALSE);
        EXPECT_EQ(info.IsUSB3Camera, c.usb3 ? Duvix_TRUE : Duvix_FALSE);
        EXPECT_EQ(info.MaxWidth, 1280);
        EXPECT_EQ(info.MaxHeight, 960);

        const auto camera = OpenThroughInterface(1, c.productId, 2);
        ASSERT_NE(camera, nullptr);
        int controls = 0;
        ASSERT_EQ(DuvixGetNumOfControls(1, &controls), Duvix_OK);
        ASSERT_EQ(controls, c.controls);
        std::vector<Duvix_CONTROL_TYPE> types;
        for (int i = 0; i < controls; ++i) {
            _Duvix_CONTROL_CAPS caps{};
            ASSERT_EQ(DuvixGetControlCaps(1, i, &caps), Duvix_OK);
            types.push_back(caps.ControlType);
        }
        const auto flip = std::find(types.begin(), types.end(), Duvix_FLIP);
        ASSERT_NE(flip, types.end());
        EXPECT_EQ(flip + 1 != types.end() && flip[1] == Duvix_OVERCLK, c.usb3);
        EXPECT_EQ(std::count(types.begin(), types.end(), Duvix_WB_R), c.colour ? 1 : 0);
        ASSERT_EQ(DuvixSetControlValue(1, Duvix_EXPOSURE, kExposureUs, Duvix_FALSE), Duvix_OK);

        struct Output {
            IMG_TYPE type;
            int bytesPerPixel;
        };
        for (auto output : {Output{IMG_RAW8, 1}, Output{IMG_RAW16, 2}}) {
            SCOPED_TRACE(output.bytesPerPixel);
            ASSERT_EQ(DuvixSetROIFormat(1, kWidth, kHeight, 1, output.type), Duvix_OK);
            EXPECT_EQ(device->SixteenBit(), output.bytesPerPixel == 2);
            ASSERT_EQ(DuvixStartVideoCapture(1), Duvix_OK);
            const int size = kWidth * kHeight * output.bytesPerPixel;
            std::vector<unsigned char> frame(size);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(testing::Message() << "frame " << i);
                ASSERT_EQ(DuvixGetVideoData(1, frame.data(), size, 10000), Duvix_OK);
                // The grey card everywhere: the start word's place holds pixels again.
                EXPECT_EQ(frame[0], frame[2 * kWidth * output.bytesPerPixel]);
                EXPECT_EQ(frame[3], frame[2 * kWidth * output.bytesPerPixel + 3]);
                EXPECT_EQ(frame[size - 1], frame[size - 1 - 2 * kWidth * output.bytesPerPixel]);
            }
            ASSERT_EQ(DuvixStopVideoCapture(1), Duvix_OK);
            EXPECT_FALSE(device->Streaming());
        }
        ASSERT_EQ(DuvixCloseCamera(1), Duvix_OK);
        EXPECT_EQ(CameraTable::Instance().Camera(1), nullptr);
    }
}

}  // namespace
