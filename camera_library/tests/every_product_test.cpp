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
#include "simulator/usb/fpga_timed_camera.h"
#include "simulator/usb/s034_camera.h"
#include "simulator/usb/s035_camera.h"
#include "simulator/usb/s071_camera.h"
#include "simulator/usb/s120_camera.h"
#include "simulator/usb/s130_camera.h"
#include "simulator/usb/s136_camera.h"
#include "simulator/usb/s174_camera.h"
#include "support/library_reset.h"
#include "support/model_on_bus.h"

namespace {

using namespace simulator::usb;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// The simulated camera of a product id's model; none for a model the simulator lacks.
std::shared_ptr<SimDevice> PlugCameraOf(std::uint16_t productId) {
    Bus& bus = Bus::Instance();
    const DeviceInfo info(productId);
    switch (productId >> 4) {
        case 0x034:
            return bus.Add<S034Camera>(info, S034Camera::Options{.programmed = true});
        case 0x030:
        case 0x035:
            return bus.Add<S035Camera>(info);
        case 0x071:
        case 0x094:
        case 0x128:
            return bus.Add<S071Camera>(info);
        case 0x120:
            return bus.Add<S120Camera>(info);
        case 0x130:
            return bus.Add<S130Camera>(info, S130Camera::Options{.programmed = true});
        case 0x136:
            return bus.Add<S136Camera>(info);
        case 0x174:
            return bus.Add<S174Camera>(info);
        case 0x178:
        case 0x185:
        case 0x224:
        case 0x226:
        case 0x290:
            return bus.Add<FpgaTimedCamera>(info);
        default:
            return nullptr;
    }
}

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

}  // namespace
