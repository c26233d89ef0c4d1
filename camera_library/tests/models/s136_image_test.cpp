// GetImage of the S136: a frame queued as the capture worker leaves it (marks zeroed) comes
// out in the caller's format, step by step as the pipeline orders them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../reference_demosaic.h"
#include "s136_support.h"

namespace {

using namespace s136_test;
using Bytes = std::vector<unsigned char>;

// Timeout passed to GetImage. Each test queues its frame before reading, so there is nothing to
// wait for.
constexpr std::uint32_t kNoWait = 0;

// The camera is built but never opened. Frames are written straight into its frame ring, so
// GetImage runs its pipeline without a capture worker.
class S136Image : public S136Test {
  protected:
    void SetUp() override {
        S136Test::SetUp();
        camera = std::make_unique<CCameraS136MC>(nullptr);
    }

    // A raw frame of cols x rows samples as the worker queues it: distinct pixel values, the
    // four mark words zeroed.
    static Bytes RawFrame(int cols, int rows, int bytesPerPixel = 1) {
        // Byte i holds i x 7 + i / 13, cut to 8 bits; byte 20, for example, holds 141.
        // Neighbouring samples therefore differ, and a moved or swapped byte shows. The first and
        // last four bytes are zeroed as the marks.
        Bytes frame(std::size_t(cols) * rows * bytesPerPixel);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<unsigned char>(i * 7 + i / 13);
        std::fill_n(frame.begin(), 4, 0);
        std::fill_n(frame.end() - 4, 4, 0);
        return frame;
    }

    // The frame with its marks replaced from two rows away, as the pipeline's first step.
    static Bytes Repaired(Bytes frame, int rowBytes) {
        // The head marks are copied from 2 x rowBytes further on and the tail marks from 2 x
        // rowBytes back. In a frame with 16-byte rows, bytes 32..35 fill 0..3 and bytes 92..95
        // fill 124..127.
        std::copy_n(frame.begin() + 2 * rowBytes, 4, frame.begin());
        std::copy_n(frame.end() - 4 - 2 * rowBytes, 4, frame.end() - 4);
        return frame;
    }

    // With raw output set, 8-bit output is the mosaic itself. Without it, 8-bit output is the
    // luminance of the demosaic, as the tests below expect.
    void Format(int width, int height, int bin, IMAGE_TYPE type, bool raw = false) {
        camera->m_rawOutput = raw;
        ASSERT_TRUE(camera->SetResolution(width, height, bin, type));
    }

    void Queue(const Bytes& frame) {
        // A refused write fails the test here, not later as a frame that never arrives.
        ASSERT_TRUE(camera->m_frameRing->WriteFrame(frame.data(), static_cast<int>(frame.size())));
    }

    Bytes Get(std::size_t bytes) {
        // Pre-filled with 0xEE so that any byte GetImage leaves alone stays visible.
        Bytes out(bytes, 0xEE);
        EXPECT_TRUE(camera->GetImage(out.data(), static_cast<int>(out.size()), kNoWait));
        return out;
    }

    // Reduces each RGB triple to one byte with the reference luma, the form that non-raw 8-bit
    // output takes.
    static Bytes Luminance(const Bytes& rgb) {
        Bytes y(rgb.size() / 3);
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<unsigned char>(reference::Luma(&rgb[3 * i]));
        return y;
    }
};

TEST_F(S136Image, RawFramesGetTheirMarkedBytesFromTwoRowsIn) {
    Format(16, 8, 1, IMAGE_8BIT, true);
    const Bytes frame = RawFrame(16, 8);
    Queue(frame);
    const Bytes out = Get(16 * 8);
    EXPECT_EQ(out, Repaired(frame, 16));
    EXPECT_EQ(out[0], frame[32]);
    EXPECT_EQ(out[127], frame[127 - 32]);
}

TEST_F(S136Image, LuminanceAndColourAreTheGBDemosaic) {
    for (IMAGE_TYPE type : {IMAGE_8BIT, IMAGE_RGB24}) {
        SCOPED_TRACE(type);
        Format(32, 16, 1, type);
        const Bytes frame = RawFrame(32, 16);
        Queue(frame);
        // The expected image is the repaired frame through the reference demosaic in GB phase.
        // 8-bit output is a third of its size.
        const Bytes rgb = reference::Demosaic(Repaired(frame, 32), 32, 16, BAYER_GB, 50, 50);
        EXPECT_EQ(Get(type == IMAGE_RGB24 ? rgb.size() : rgb.size() / 3),
                  type == IMAGE_RGB24 ? rgb : Luminance(rgb));
    }
}

TEST_F(S136Image, BothFlipsTurnTheFrameAndTheDemosaicPhase) {
    Format(32, 16, 1, IMAGE_RGB24);
    camera->SetMisc(true, true);
    const Bytes frame = RawFrame(32, 16);
    Queue(frame);
    Bytes turned = Repaired(frame, 32);
    // Reversing the whole buffer turns the frame by 180 degrees. With even width and height, the
    // last row is an R G row, and read backwards it starts G R; hence BAYER_GR.
    std::reverse(turned.begin(), turned.end());
    EXPECT_EQ(Get(32 * 16 * 3), reference::Demosaic(turned, 32, 16, BAYER_GR, 50, 50));
}

TEST_F(S136Image, SoftwareBinningKeepsThePhase) {
    Format(16, 8, 2, IMAGE_RGB24);
    const Bytes frame = RawFrame(32, 16);
    Queue(frame);
    Bytes binned = Repaired(frame, 32);
    // The 32 x 16 region is binned in place to 16 x 8 and cut to its first 16 x 8 bytes. It is
    // still demosaiced as GB.
    CAlgorithm::ColorRAWBin(binned.data(), nullptr, 16, 8, 2, false);
    binned.resize(16 * 8);
    EXPECT_EQ(Get(16 * 8 * 3), reference::Demosaic(binned, 16, 8, BAYER_GB, 50, 50));
}

TEST_F(S136Image, GammaBeforeEverythingElse) {
    Format(16, 8, 1, IMAGE_8BIT, true);
    camera->SetGamma(80);
    const Bytes frame = RawFrame(16, 8);
    Queue(frame);
    // Gamma is looked up on the repaired raw bytes, so it comes after the marks' repair and before
    // every other step.
    Bytes want = Repaired(frame, 16);
    for (auto& v : want) v = camera->m_gamma8[v];
    EXPECT_EQ(Get(16 * 8), want);
}

TEST_F(S136Image, SixteenBitFramesGetGammaButNoTimeMark) {
    Format(200, 24, 1, IMAGE_16BIT, true);
    camera->m_timeMark = true;
    const Bytes frame = RawFrame(200, 24, 2);
    Queue(frame);
    // Rows are 400 bytes for 200 two-byte samples. The time mark leaves 16-bit output unchanged.
    EXPECT_EQ(Get(frame.size()), Repaired(frame, 400));
    camera->SetGamma(30);
    Queue(frame);
    Bytes want = Repaired(frame, 400);
    for (std::size_t i = 0; i < want.size(); i += 2) {
        // Samples are little-endian: the low byte comes first, goes through m_gamma16, and is
        // written back in the same order.
        const unsigned short v = camera->m_gamma16[want[i] | want[i + 1] << 8];
        want[i] = static_cast<unsigned char>(v & 0xFF);
        want[i + 1] = static_cast<unsigned char>(v >> 8);
    }
    EXPECT_EQ(Get(frame.size()), want);
}

TEST_F(S136Image, EightBitFramesCarryTheTimeMarkWhenAsked) {
    Format(200, 24, 1, IMAGE_8BIT, true);
    const Bytes frame = RawFrame(200, 24);
    camera->m_timeMark = true;
    Queue(frame);
    const Bytes marked = Get(frame.size());
    // Rows from 23 on match the repaired frame, so the text lies within rows 0 to 22.
    EXPECT_NE(marked, Repaired(frame, 200));
    // Only the text's rows change.
    EXPECT_TRUE(std::equal(marked.begin() + 23 * 200, marked.end(),
                           Repaired(frame, 200).begin() + 23 * 200));
}

TEST_F(S136Image, ListedHotPixelsAreRepaired) {
    Format(16, 8, 1, IMAGE_8BIT, true);
    Bytes frame(16 * 8, 10);
    frame[3 * 16 + 5] = 250;
    camera->m_hpcEnabled = true;
    // The list holds offsets within the region: row 3, column 5 of a 16-wide frame is 53.
    camera->m_hpcListRoi[0] = 3 * 16 + 5;
    camera->m_hpcCountRoi = 1;
    Queue(frame);
    EXPECT_EQ(Get(16 * 8)[3 * 16 + 5], 10);
}

TEST_F(S136Image, ADarkCaptureAveragesFramesIntoItsPlaceOnTheSensor) {
    Format(16, 8, 1, IMAGE_8BIT, true);
    // The region is centred: (1944 - 16) / 2 = 964 and (1224 - 8) / 2 = 608.
    ASSERT_EQ(camera->m_startX, 964);
    ASSERT_EQ(camera->m_startY, 608);
    ASSERT_EQ(camera->GettingDark(true, 0), 5);  // 10 ms of exposure: five frames
    for (int n = 0; n < 5; ++n) {
        Bytes frame(16 * 8, static_cast<unsigned char>(10 + 2 * n));
        frame[3 * 16 + 5] = 200;  // one hot dark pixel
        Queue(frame);
        // Each GetImage during the dark capture adds its frame to the average.
        Get(16 * 8);
    }
    EXPECT_FALSE(camera->m_darkCapturing);
    const int maxWidth = CCameraS136MC::kMaxWidth;
    // Sensor pixel (970, 610) is region row 2, column 6. m_darkFull is indexed over the full
    // sensor width.
    EXPECT_EQ(camera->m_darkFull[maxWidth * 610 + 970], 14);  // (10 + 12 + ... + 18) / 5
    EXPECT_EQ(camera->m_darkFull[maxWidth * (608 + 3) + 964 + 5], 200);
    EXPECT_EQ(camera->m_darkFull[0], 0);  // outside the region: untouched
    EXPECT_EQ(camera->m_darkHotCount, 1);
    // Subtraction then takes the dark frame out, around its mean.
    camera->UsingDark(true);
    Queue(Bytes(16 * 8, 30));
    const Bytes out = Get(16 * 8);
    // Region pixel (8, 2) has a dark value of 14, so the output is 30 plus the dark frame's mean
    // minus 14.
    EXPECT_EQ(out[2 * 16 + 8], 30 + camera->m_darkMean - 14);
}

TEST_F(S136Image, ABufferTooSmallTakesNoFrame) {
    Format(16, 8, 1, IMAGE_RGB24);
    Queue(RawFrame(16, 8));
    Bytes small(16 * 8 * 3 - 1, 0xEE);
    // A buffer one byte short is refused and left unwritten. The frame stays queued, as the reads
    // after it show.
    EXPECT_FALSE(camera->GetImage(small.data(), static_cast<int>(small.size()), kNoWait));
    EXPECT_EQ(small, Bytes(small.size(), 0xEE));
    EXPECT_FALSE(camera->GetImage(nullptr, 16 * 8 * 3, kNoWait));
    // The frame is still there for a buffer that holds it.
    Bytes right(16 * 8 * 3);
    EXPECT_TRUE(camera->GetImage(right.data(), static_cast<int>(right.size()), kNoWait));
}

TEST_F(S136Image, NoFrameInTimeLeavesTheBufferAlone) {
    Format(16, 8, 1, IMAGE_8BIT);
    Bytes out(16 * 8, 0xEE);
    // Nothing is queued, so after 20 ms GetImage fails and the buffer keeps its fill.
    EXPECT_FALSE(camera->GetImage(out.data(), static_cast<int>(out.size()), 20));
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
}

}  // namespace
