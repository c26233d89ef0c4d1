// Every product id of the camera table, through the C interface on the simulated bus: it
// enumerates with its name, opens, streams frames and closes. Every model of the table is
// built: no product id is left to enumeration only.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "interface/CameraFactory.h"
#include "interface/CameraTable.h"
#include "ocellan/Ocellan.h"
#include "simulator/usb/bus.h"
#include "support/library_reset.h"
#include "support/model_on_bus.h"
#include "support/plug_camera.h"

namespace {

using namespace simulator::usb;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// Devices of every personality: PlugCameraOf picks the one of a product id.
using EveryProduct = ModelOnBusTest<SimDevice>;

TEST_F(EveryProduct, EnumeratesOpensStreamsAndCloses) {
    std::vector<std::uint16_t> productIds;
    for (const FactoryModel& model : FactoryModels())
        productIds.insert(productIds.end(), model.productIds.begin(), model.productIds.end());
    ASSERT_FALSE(productIds.empty());
    for (std::uint16_t productId : productIds) {
        SCOPED_TRACE(testing::Message() << std::hex << productId);
        ResetLibraryAndBus();
        const auto device = PlugCameraOf(productId);
        ASSERT_NE(device, nullptr) << "no simulated camera for this product";
        ASSERT_NE(MakeCameraForProductId(productId).camera, nullptr) << "a model not built";
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
        _Duvix_CAMERA_INFO info{};
        ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
        EXPECT_STRNE(info.Name, "");
        ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
        ASSERT_EQ(DuvixSetROIFormat(0, kWidth, kHeight, 1, IMG_RAW8), Duvix_OK);
        ASSERT_EQ(DuvixSetControlValue(0, Duvix_EXPOSURE, 1000, Duvix_FALSE), Duvix_OK);
        ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
        std::vector<unsigned char> frame(kWidth * kHeight);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(DuvixGetVideoData(0, frame.data(), kWidth * kHeight, 10000), Duvix_OK);
        ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
        EXPECT_FALSE(device->Streaming());
        ASSERT_EQ(DuvixCloseCamera(0), Duvix_OK);
        EXPECT_EQ(CameraTable::Instance().Camera(0), nullptr);
    }
}

// The image types between the library's own, which the C interface does not pass, set on the
// camera object: 2 streams 8-bit frames and reads back as IMG_RAW8 (raw output), 3 streams
// 16-bit ones and reads back as IMG_RAW16.
TEST_F(EveryProduct, TypesTwoAndThreeStreamAsEightAndSixteenBits) {
    for (const FactoryModel& model : FactoryModels()) {
        const std::uint16_t productId = model.productIds.front();
        SCOPED_TRACE(testing::Message() << std::hex << productId);
        ResetLibraryAndBus();
        ASSERT_NE(PlugCameraOf(productId), nullptr);
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
        ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
        const auto camera = CameraTable::Instance().Camera(0);
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(DuvixSetControlValue(0, Duvix_EXPOSURE, 1000, Duvix_FALSE), Duvix_OK);
        for (const int type : {2, 3}) {
            SCOPED_TRACE(type);
            const bool sixteenBit = type == 3;
            // The interface's frame size of that depth, and raw output.
            ASSERT_EQ(DuvixSetROIFormat(0, kWidth, kHeight, 1, sixteenBit ? IMG_RAW16 : IMG_RAW8),
                      Duvix_OK);
            ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 1, static_cast<IMAGE_TYPE>(type)));
            EXPECT_EQ(camera->m_imageType, sixteenBit ? IMAGE_16BIT : IMAGE_8BIT);
            EXPECT_EQ(camera->m_output16Bits, sixteenBit);
            int width = 0, height = 0, bin = 0, format = IMG_END;
            ASSERT_EQ(DuvixGetROIFormat(0, &width, &height, &bin, &format), Duvix_OK);
            EXPECT_EQ(format, sixteenBit ? IMG_RAW16 : IMG_RAW8);
            const int bytes = kWidth * kHeight * (sixteenBit ? 2 : 1);
            ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
            std::vector<unsigned char> frame(static_cast<std::size_t>(bytes));
            EXPECT_EQ(DuvixGetVideoData(0, frame.data(), bytes, 10000), Duvix_OK);
            ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
        }
        ASSERT_EQ(DuvixCloseCamera(0), Duvix_OK);
    }
}

}  // namespace
