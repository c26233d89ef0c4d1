// The three models of the S071 family through the C interface on the simulated bus: each one
// enumerates, tells its name and capabilities, opens by its open ordinal, streams a small
// region at the frame and line lengths its rules give, and closes with its cooler off. And a
// long exposure at the sensor's bin 3, on the bus's virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/CCameraCool.h"
#include "interface/CameraTable.h"
#include "s071_support.h"
#include "simulator/usb/testing/bus_clock.h"

namespace {

using namespace s071_test;
using namespace std::chrono_literals;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

TEST_F(S071Test, EachModelStreamsThroughTheInterface) {
    struct Case {
        std::uint16_t productId;
        const char* name;
        int width, height;
        double pixelSizeUm;
        int frameLines;  // of the region's rows
    };
    for (auto c : {Case{kS071, "Grelva Omk071MC COOL", 4944, 3284, 4.86, kHeight + 17},
                   Case{kS128, "Grelva Omk128MC COOL", 6036, 4032, 5.97, kHeight + 23},
                   Case{kS094, "Grelva Omk094MC COOL", 7380, 4928, 5.97, kHeight + 13}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        auto device = PlugSecondOfTwo(c.productId);
        const _Duvix_CAMERA_INFO info = Property(1);
        EXPECT_STREQ(info.Name, c.name);
        EXPECT_EQ(info.MaxWidth, c.width);
        EXPECT_EQ(info.MaxHeight, c.height);
        EXPECT_DOUBLE_EQ(info.PixelSizeUm, c.pixelSizeUm);
        EXPECT_EQ(info.IsColor, Duvix_TRUE);
        EXPECT_EQ(info.BayerPattern, BAYER_RG);
        EXPECT_EQ(info.IsCooled, Duvix_TRUE);
        EXPECT_EQ(std::vector<int>(info.SupportedBins, info.SupportedBins + 4),
                  (std::vector<int>{1, 2, 3, 0}));

        const auto camera = OpenThroughInterface(1, c.productId, 2);
        ASSERT_NE(camera, nullptr);
        auto* cooled = dynamic_cast<CCameraCool*>(camera.get());
        ASSERT_NE(cooled, nullptr);
        EXPECT_TRUE(cooled->IsAutoTempWorking());
        int controls = 0;
        ASSERT_EQ(DuvixGetNumOfControls(1, &controls), Duvix_OK);
        EXPECT_EQ(controls, 16);

        ASSERT_EQ(DuvixSetROIFormat(1, kWidth, kHeight, 1, IMG_RAW8), Duvix_OK);
        ASSERT_EQ(DuvixSetControlValue(1, Duvix_EXPOSURE, 200, Duvix_FALSE), Duvix_OK);
        ASSERT_EQ(DuvixStartVideoCapture(1), Duvix_OK);
        std::vector<unsigned char> frame(kWidth * kHeight);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(DuvixGetVideoData(1, frame.data(), kWidth * kHeight, 10000), Duvix_OK);
        // A short exposure's frame is its lines and one; the line is the model's HMAX.
        EXPECT_EQ(device->FrameLength(), c.frameLines + 1);
        EXPECT_EQ(device->LineLength(), camera->m_lineLength);
        ASSERT_EQ(DuvixStopVideoCapture(1), Duvix_OK);
        EXPECT_FALSE(device->Streaming());
        ASSERT_EQ(DuvixCloseCamera(1), Duvix_OK);
        EXPECT_EQ(CameraTable::Instance().Camera(1), nullptr);
        EXPECT_EQ(device->Cooler().Drive(), 255);
    }
}

TEST_F(S071Test, ALongExposureInBin3OnTheVirtualClock) {
    Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    simulator::usb::testing::BusClock clock;
    platform::clock::ScopedTimeSource time{clock};
    auto device = Plug(kS071);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    ASSERT_EQ(DuvixSetROIFormat(0, kWidth, kHeight, 3, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixSetControlValue(0, Duvix_EXPOSURE, 2000000, Duvix_FALSE), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    std::vector<unsigned char> frame(kWidth * kHeight);
    ASSERT_EQ(DuvixGetVideoData(0, frame.data(), kWidth * kHeight, 10000), Duvix_OK);
    EXPECT_TRUE(device->LongExposureMode());
    EXPECT_EQ(device->SensorBinNow(), 3);
    // The cooler and auto-exposure threads' pauses move the clock as well: at least the
    // gate's second and the 1.8 s hold.
    EXPECT_GE(device->GatedExposure(), 2800ms);
    ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
    ASSERT_EQ(DuvixCloseCamera(0), Duvix_OK);
}

}  // namespace
