// The public header's records: the same layout in C and C++.
#include <gtest/gtest.h>

#include "ocellan/Ocellan.h"

extern "C" int OcellanCameraInfoSizeInC(void);
extern "C" int OcellanPixelSizeOffsetInC(void);

namespace {

TEST(PublicHeader, CameraInfoLayoutIsTheSameInC) {
    EXPECT_EQ(OcellanCameraInfoSizeInC(), 212);
    EXPECT_EQ(OcellanPixelSizeOffsetInC(), 184);
    EXPECT_EQ(alignof(_Duvix_CAMERA_INFO), 4u);
}

}  // namespace
