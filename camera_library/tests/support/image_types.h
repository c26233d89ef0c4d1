#pragma once
// The image types between the library's own, on a model whose table takes them: 3 as 16-bit
// output, 2 as 8-bit, anything above 4 or below 0 refused with nothing changed.
#include <gtest/gtest.h>

#include "core/CCameraBase.h"

template <class Device>
void ExpectImageTypes2And3Taken(CCameraBase& camera, const Device& device) {
    struct Case {
        int type;
        bool taken, sixteenBit;
    };
    for (auto c : {Case{3, true, true}, Case{2, true, false}, Case{5, false, false},
                   Case{-1, false, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        ASSERT_TRUE(camera.SetResolution(64, 32, 1, IMAGE_8BIT));
        EXPECT_EQ(camera.SetResolution(640, 480, 1, static_cast<IMAGE_TYPE>(c.type)), c.taken);
        EXPECT_EQ(camera.m_width, c.taken ? 640 : 64);
        EXPECT_EQ(camera.m_output16Bits, c.sixteenBit);
        EXPECT_EQ(device.SixteenBit(), c.sixteenBit);
        EXPECT_EQ(camera.m_imageType, c.sixteenBit ? IMAGE_16BIT : IMAGE_8BIT);
    }
}
