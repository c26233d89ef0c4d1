#pragma once
// A model's camera through the C interface on the simulated bus, as a host meets it: found by
// the enumeration behind another camera of the same model (so its open ordinal is 2), its
// property record, the open, a small 8-bit region at a short exposure, a few frames, the stop
// and the close. The caller plugs both devices in first and checks its device while the
// camera streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/CCameraCool.h"
#include "interface/CameraTable.h"
#include "ocellan/Ocellan.h"

struct InterfaceCamera {
    std::uint16_t productId;
    const char* name;
    bool colour, cooled;
    int maxWidth;
};

inline constexpr int kInterfaceRunWidth = 64;
inline constexpr int kInterfaceRunHeight = 32;

// `streaming` runs after the frames, before the stop, with the interface's camera object.
inline void RunThroughInterface(const InterfaceCamera& c, std::int32_t exposureUs,
                                const std::function<void(CCameraBase&)>& streaming) {
    constexpr int kWidth = kInterfaceRunWidth;
    constexpr int kHeight = kInterfaceRunHeight;
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 2);
    _Duvix_CAMERA_INFO info{};
    ASSERT_EQ(DuvixGetCameraProperty(&info, 1), Duvix_OK);
    EXPECT_STREQ(info.Name, c.name);
    EXPECT_EQ(info.IsColor, c.colour ? Duvix_TRUE : Duvix_FALSE);
    EXPECT_EQ(info.IsCooled, c.cooled ? Duvix_TRUE : Duvix_FALSE);
    EXPECT_EQ(info.MaxWidth, c.maxWidth);
    EXPECT_EQ(CameraTable::Instance().Camera(1), nullptr);  // the query's object is gone

    ASSERT_EQ(DuvixOpenCamera(1), Duvix_OK);
    const auto camera = CameraTable::Instance().Camera(1);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_openOrdinal, 2);
    EXPECT_EQ(camera->m_usbDevice->ProductId(), c.productId);
    if (c.cooled) {
        auto* cooled = dynamic_cast<CCameraCool*>(camera.get());
        ASSERT_NE(cooled, nullptr);
        EXPECT_TRUE(cooled->IsAutoTempWorking());
    }
    ASSERT_EQ(DuvixSetROIFormat(1, kWidth, kHeight, 1, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixSetControlValue(1, Duvix_EXPOSURE, exposureUs, Duvix_FALSE), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(1), Duvix_OK);
    std::vector<unsigned char> frame(kWidth * kHeight);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(DuvixGetVideoData(1, frame.data(), kWidth * kHeight, 10000), Duvix_OK);
    streaming(*camera);
    ASSERT_EQ(DuvixStopVideoCapture(1), Duvix_OK);
    ASSERT_EQ(DuvixCloseCamera(1), Duvix_OK);
    EXPECT_EQ(CameraTable::Instance().Camera(1), nullptr);
}
