// The camera base: construction, gamma, the exposure wrappers and the accessors.
#include <gtest/gtest.h>

#include <cmath>

#include "support/offline_camera.h"

namespace {

// Sizes start at the full sensor without binning, and each ring slot holds two bytes a sample of
// the full sensor.
TEST(CCameraBase, StartsWithTheFullSensorAndNeutralSettings) {
    OfflineCamera cam(40, 20);
    EXPECT_EQ(cam.m_width, 40);
    EXPECT_EQ(cam.m_height, 20);
    EXPECT_EQ(cam.GetMaxWidth(), 40);
    EXPECT_EQ(cam.GetMaxHeight(), 20);
    EXPECT_EQ(cam.m_bin, 1);
    EXPECT_EQ(cam.m_autoMaxExpSec, 30);
    EXPECT_EQ(cam.m_autoMaxGain, 50);
    EXPECT_EQ(cam.m_autoTargetBrightness, 100);
    EXPECT_TRUE(cam.m_isUSB3Camera);
    EXPECT_FALSE(cam.m_isCooled);
    EXPECT_EQ(cam.m_supportedBins[0], 1);
    EXPECT_EQ(cam.m_supportedBins[1], 0);
    EXPECT_EQ(cam.m_darkFramesToAverage, 1);
    EXPECT_EQ(cam.m_frameRing->SlotSize(), 2 * 40 * 20);
    // The buffers are zeroed, so a first frame read before any dark frame or map is harmless.
    for (int i = 0; i < 40 * 20; ++i) {
        ASSERT_EQ(cam.m_darkRoi[i], 0);
        ASSERT_EQ(cam.m_hpcListRoi[i], 0u);
    }
}

// One row a Bayer pattern, one entry a cell of its 2 x 2 block in row order; every row has index 1
// at two cells.
TEST(CCameraBase, BayerColourIndexNamesTheCellColours) {
    OfflineCamera cam;
    const unsigned char expected[4][4] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(cam.m_bayerColorIndex[p][c], expected[p][c]);
}

TEST(CCameraBaseGamma, TablesAreTheIdentityBeforeAnySetGamma) {
    OfflineCamera cam;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(cam.m_gamma8[i], i);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(cam.m_gamma16[i], i);
}

// SetGamma reports success even when it clamps: 0 and -7 store 1, 150 stores 100.
TEST(CCameraBaseGamma, ClampsTheValueIntoOneToHundred) {
    struct Case {
        int set, stored;
    };
    for (auto c : {Case{0, 1}, Case{-7, 1}, Case{150, 100}, Case{73, 73}}) {
        SCOPED_TRACE(c.set);
        OfflineCamera cam;
        EXPECT_TRUE(cam.SetGamma(c.set));
        EXPECT_EQ(cam.GetGamma(), c.stored);
    }
}

// Setting 50 after 80 must rebuild both tables to the identity, leaving nothing of the earlier
// curve.
TEST(CCameraBaseGamma, FiftyIsExactlyLinear) {
    OfflineCamera cam;
    cam.SetGamma(80);
    cam.SetGamma(50);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(cam.m_gamma8[i], i);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(cam.m_gamma16[i], i) << i;
}

// The expected exponents fit 2 - g / 50 up to 50 and 1 - (g - 50) / 100 above, so 25 gives 1.5 and
// 70 gives 0.8. The reference is computed in float and truncated, and must match the tables
// exactly.
TEST(CCameraBaseGamma, CurvesFollowTheExponentInSinglePrecision) {
    struct Case {
        int gamma;
        float exponent;
    };
    for (auto c : {Case{1, 1.98f}, Case{25, 1.5f}, Case{100, 0.5f}, Case{70, 0.8f}}) {
        SCOPED_TRACE(c.gamma);
        OfflineCamera cam;
        cam.SetGamma(c.gamma);
        for (int i : {0, 1, 17, 128, 200, 255}) {
            const float y = std::pow(static_cast<float>(i) / 255.0f, c.exponent) * 255.0f;
            EXPECT_EQ(cam.m_gamma8[i], static_cast<unsigned char>(std::fmin(y, 255.0f))) << i;
        }
        for (int i : {0, 1, 1000, 32768, 65534, 65535}) {
            const float y = std::pow(static_cast<float>(i) / 65535.0f, c.exponent) * 65535.0f;
            EXPECT_EQ(cam.m_gamma16[i], static_cast<unsigned short>(std::fmin(y, 65535.0f))) << i;
        }
        // A gamma below 50 darkens the mid-tones, above 50 lightens them.
        if (c.gamma < 50) {
            EXPECT_LT(cam.m_gamma8[128], 128);
        } else {
            EXPECT_GT(cam.m_gamma8[128], 128);
        }
    }
}

// The frame's element type selects the 8-bit or 16-bit table; each frame is checked against its
// own table.
TEST(CCameraBaseGamma, GammaFrameAppliesTheTables) {
    OfflineCamera cam;
    cam.SetGamma(100);
    const unsigned char before[4] = {0, 64, 128, 255};
    unsigned char frame8[4] = {0, 64, 128, 255};
    cam.GammaFrame(frame8, 2, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame8[i], cam.m_gamma8[before[i]]);
    unsigned short frame16[2] = {1000, 40000};
    cam.GammaFrame(frame16, 2, 1);
    EXPECT_EQ(frame16[0], cam.m_gamma16[1000]);
    EXPECT_EQ(frame16[1], cam.m_gamma16[40000]);
}

// Calling through CCameraBase:: bypasses OfflineCamera's overrides and reaches the base bodies.
TEST(CCameraBase, BaseBodiesOfTheOptionalOperationsRefuse) {
    OfflineCamera cam;
    int percent = 7;
    bool autoBandwidth = true;
    EXPECT_FALSE(cam.CCameraBase::SetBrightness(3));
    EXPECT_FALSE(cam.CCameraBase::SetHighSpeedMode(true));
    EXPECT_FALSE(cam.CCameraBase::SetHardwareBin(true));
    EXPECT_FALSE(cam.CCameraBase::SetFPSPerc(50, false));
    EXPECT_FALSE(cam.CCameraBase::GetFPSPerc(&percent, &autoBandwidth));
    EXPECT_FALSE(cam.CCameraBase::SetOverCLKPerc(10));
    EXPECT_EQ(cam.CCameraBase::GetSensorTemp(), 0.0f);
    cam.m_gain = 123;
    cam.m_autoGain = true;
    bool autoGain = false;
    EXPECT_EQ(cam.GetGain(&autoGain), 123);
    EXPECT_TRUE(autoGain);
}

// With the cooler thread flag clear GetTemp returns sensorTemp; once it is set, m_sensorTemp.
TEST(CCameraBase, TemperatureIsTheCachedOneWhileTheCoolerThreadRuns) {
    OfflineCamera cam;
    cam.sensorTemp = 21.5f;
    cam.m_sensorTemp = -3.0f;
    EXPECT_EQ(cam.GetTemp(), 21.5f);
    cam.m_coolerThreadRunning = true;
    EXPECT_EQ(cam.GetTemp(), -3.0f);
}

// StartExposure enters snap mode; StopExposure clears capturing and resets the status from 2 to 0.
TEST(CCameraBase, StopExposureStopsAndGoesIdle) {
    OfflineCamera cam;
    EXPECT_TRUE(cam.StartExposure());
    EXPECT_TRUE(cam.m_snapMode);
    cam.m_expStatus = 2;
    EXPECT_TRUE(cam.StopExposure());
    EXPECT_FALSE(cam.m_isCapturing);
    EXPECT_EQ(cam.m_expStatus, 0);
}

TEST(CCameraBase, AccessorsReadTheirFields) {
    OfflineCamera cam;
    cam.m_exposureUs = 0x1'0000'0010ULL;
    cam.m_autoExp = true;
    bool autoExp = false;
    EXPECT_EQ(cam.GetExp(&autoExp), 0x10u);  // the low 32 bits
    EXPECT_TRUE(autoExp);
    // SetMisc's first argument comes back through GetMisc's first pointer, the second through the
    // second.
    cam.SetMisc(true, false);
    bool row = false, column = true;
    cam.GetMisc(&row, &column);
    EXPECT_TRUE(row);
    EXPECT_FALSE(column);
    cam.m_maxDataRate = 12.5f;
    cam.m_maxFps = 99.0f;
    float rate = 0, fps = 0;
    EXPECT_TRUE(cam.GetMaxFPS(&rate, &fps));
    EXPECT_EQ(rate, 12.5f);
    EXPECT_EQ(fps, 99.0f);
    cam.m_darkFramesTaken = 2;
    cam.m_darkFramesToAverage = 5;
    int taken = 0, toAverage = 0;
    cam.GetDarkCount(&taken, &toAverage);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(toAverage, 5);
    cam.UsingDark(true);
    EXPECT_TRUE(cam.m_darkSubtract);
    EXPECT_EQ(cam.GetBMPPath(), cam.m_darkBmpPath);
}

// The bin does not scale the size: 10 x 6 with bin 2 still gives 60 samples times the bytes a
// sample.
TEST(CCameraBase, OutputFrameBytesFollowTheImageType) {
    OfflineCamera cam;
    struct Case {
        IMAGE_TYPE type;
        int bytes;
    };
    for (auto c : {Case{IMAGE_8BIT, 1}, Case{IMAGE_RGB24, 3}, Case{IMAGE_16BIT, 2}}) {
        SCOPED_TRACE(c.bytes);
        cam.SetResolution(10, 6, 2, c.type);
        EXPECT_EQ(cam.OutputFrameBytes(), 10 * 6 * c.bytes);
    }
}

// Support follows the model flags set here, and IMG_END reports false.
TEST(CCameraBase, IsImgTypeSupportedReadsTheModelsFlags) {
    OfflineCamera cam;
    cam.m_supportsRaw8 = true;
    cam.m_supportsY8 = true;
    EXPECT_TRUE(cam.isImgTypeSupported(IMG_RAW8));
    EXPECT_FALSE(cam.isImgTypeSupported(IMG_RGB24));
    EXPECT_FALSE(cam.isImgTypeSupported(IMG_RAW16));
    EXPECT_TRUE(cam.isImgTypeSupported(IMG_Y8));
    EXPECT_FALSE(cam.isImgTypeSupported(IMG_END));
}

}  // namespace
