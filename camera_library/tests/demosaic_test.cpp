// The fast demosaics against the per-pixel reference, bit for bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/CAlgorithm.h"
#include "core/Demosaic.h"
#include "reference_demosaic.h"

namespace {

using Demosaic = void (CAlgorithm::*)(const unsigned char*, unsigned char*, int, int) const;

// One Bayer order with the two member functions that turn it into 24-bit colour and into 8-bit
// luminance; both take mosaic, output, width and height and are called through a CAlgorithm
// object.
struct Phase {
    BayerPattern pattern;
    const char* name;
    Demosaic toRgb24;
    Demosaic toY8;
};

// The four orders, so every check below runs each kernel once per order.
const Phase kPhases[] = {
    {BAYER_RG, "RG", &CAlgorithm::Bayer2RGB24_RG, &CAlgorithm::Bayer2Y8_RG},
    {BAYER_BG, "BG", &CAlgorithm::Bayer2RGB24_BG, &CAlgorithm::Bayer2Y8_BG},
    {BAYER_GR, "GR", &CAlgorithm::Bayer2RGB24_GR, &CAlgorithm::Bayer2Y8_GR},
    {BAYER_GB, "GB", &CAlgorithm::Bayer2RGB24_GB, &CAlgorithm::Bayer2Y8_GB},
};

// Red and blue factors as passed to SetRGBWB; the expectations in BalanceScalesRedAndBlueOnly show
// 50 as the identity, a sample scaled by factor / 50.
struct Balance {
    int red, blue;
};

// Identity, both extremes, an uneven pair, and factors too large for the vectorised balance.
const Balance kBalances[] = {{50, 50}, {99, 1}, {1, 99}, {73, 38}, {0, 257}, {300, 50}};

struct Size {
    int width, height;
};

// Fills a width x height mosaic, one byte per pixel, from a seeded generator, so a seed always
// gives the same frame; each byte keeps the low 8 bits of one 32-bit draw.
std::vector<unsigned char> RandomMosaic(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> mosaic(static_cast<size_t>(width) * height);
    for (auto& s : mosaic) s = static_cast<unsigned char>(random());
    return mosaic;
}

constexpr unsigned char kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// Output buffer with guard bytes behind the frame, to catch writes past its end.
std::vector<unsigned char> GuardedOutput(size_t frameBytes) {
    return std::vector<unsigned char>(frameBytes + kGuardBytes, kGuard);
}

// Fails on any changed byte from frameBytes to the end, that is, in the guard bytes that follow
// the frame.
bool GuardIntact(const std::vector<unsigned char>& out, size_t frameBytes) {
    for (size_t i = frameBytes; i < out.size(); ++i)
        if (out[i] != kGuard) return false;
    return true;
}

// Runs a check with the vectorised kernels (where the processor has them) and without.
template <class Check>
void InBothKernels(const Check& check) {
    for (bool vectorised : {true, false}) {
        SCOPED_TRACE(vectorised ? "vectorised" : "scalar");
        demosaic::SetVectorised(vectorised);
        check();
    }
    // Leaves the switch on afterwards, whatever it was before, so later tests run with it set.
    demosaic::SetVectorised(true);
}

void ExpectMatchesReference(Size size, unsigned seed) {
    InBothKernels([&] {
        const auto [width, height] = size;
        const auto mosaic = RandomMosaic(width, height, seed);
        const size_t pixels = static_cast<size_t>(width) * height;
        for (const Phase& phase : kPhases) {
            for (const Balance& balance : kBalances) {
                SCOPED_TRACE(testing::Message()
                             << width << "x" << height << " " << phase.name << " balance "
                             << balance.red << "/" << balance.blue);
                // A fresh object per case, so one case's balance cannot carry into the next.
                CAlgorithm algorithm;
                algorithm.SetRGBWB(balance.red, balance.blue);
                const auto want = reference::Demosaic(mosaic, width, height, phase.pattern,
                                                      balance.red, balance.blue);

                // Colour output is 3 bytes a pixel; the guard follows pixels x 3 bytes and is cut
                // off before the comparison, so only the frame is compared.
                auto rgb = GuardedOutput(pixels * 3);
                (algorithm.*phase.toRgb24)(mosaic.data(), rgb.data(), width, height);
                EXPECT_TRUE(GuardIntact(rgb, pixels * 3));
                rgb.resize(pixels * 3);
                EXPECT_EQ(rgb, want);

                std::vector<unsigned char> wantY(pixels);
                // Expected luminance is derived from the reference colour output pixel by pixel,
                // so Y8 is held to the same numbers as RGB24 followed by the reference luma.
                for (size_t i = 0; i < pixels; ++i) wantY[i] = reference::Luma(&want[i * 3]);
                auto y = GuardedOutput(pixels);
                (algorithm.*phase.toY8)(mosaic.data(), y.data(), width, height);
                EXPECT_TRUE(GuardIntact(y, pixels));
                y.resize(pixels);
                EXPECT_EQ(y, wantY);
            }
        }
    });
}

TEST(Demosaic, MatchesReferenceOnRandomMosaics) {
    unsigned seed = 1;
    // Each size gets its own seed, counting up from 1, so no two sizes share a mosaic.
    for (Size size : {Size{4, 4}, Size{6, 8}, Size{8, 6}, Size{320, 320}, Size{38, 22}, Size{66, 6},
                      Size{100, 8}})
        ExpectMatchesReference(size, seed++);
}

// Odd sizes: an odd last column repeats its left neighbour, an odd last row the row above.
TEST(Demosaic, MatchesReferenceOnOddSizes) {
    unsigned seed = 100;
    for (Size size : {Size{5, 7}, Size{7, 5}, Size{5, 4}, Size{4, 5}, Size{3, 3}, Size{2, 3},
                      Size{33, 17}, Size{71, 9}, Size{321, 241}})
        ExpectMatchesReference(size, seed++);
}

// The copy rule covers the whole frame when it is only one or two cells wide or high.
TEST(Demosaic, MatchesReferenceOnNarrowFrames) {
    unsigned seed = 200;
    for (Size size : {Size{2, 2}, Size{2, 10}, Size{10, 2}, Size{4, 12}, Size{12, 4}})
        ExpectMatchesReference(size, seed++);
}

TEST(Demosaic, FramesBelowOneCellAreLeftUnwritten) {
    CAlgorithm algorithm;
    // Each size is narrower than one 2x2 cell in some direction, or not positive; the output has
    // no frame bytes, so any write at all lands in the guard. An RGB24 and a Y8 kernel are both
    // tried on the same buffer.
    for (Size size : {Size{1, 1}, Size{1, 6}, Size{6, 1}, Size{0, 4}, Size{-2, 4}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        std::vector<unsigned char> mosaic(8, 77);
        auto rgb = GuardedOutput(0);
        algorithm.Bayer2RGB24_RG(mosaic.data(), rgb.data(), size.width, size.height);
        algorithm.Bayer2Y8_GB(mosaic.data(), rgb.data(), size.width, size.height);
        EXPECT_TRUE(GuardIntact(rgb, 0));
    }
}

TEST(Demosaic, UniformGreyStaysGrey) {
    CAlgorithm algorithm;
    const int width = 16, height = 12;
    // With every sample 100 and a fresh object, each order is expected to give 100 in all three
    // channels: interpolation must not shift a flat field, and the default balance changes
    // nothing.
    const std::vector<unsigned char> mosaic(width * height, 100);
    for (const Phase& phase : kPhases) {
        SCOPED_TRACE(phase.name);
        std::vector<unsigned char> rgb(width * height * 3);
        (algorithm.*phase.toRgb24)(mosaic.data(), rgb.data(), width, height);
        EXPECT_EQ(rgb, std::vector<unsigned char>(rgb.size(), 100));
    }
}

TEST(Demosaic, BalanceScalesRedAndBlueOnly) {
    CAlgorithm algorithm;
    algorithm.SetRGBWB(99, 1);
    const int width = 8, height = 8;
    const std::vector<unsigned char> mosaic(width * height, 200);
    std::vector<unsigned char> rgb(width * height * 3);
    // The expectations show the output order: byte 0 of each pixel is blue and byte 2 is red.
    algorithm.Bayer2RGB24_BG(mosaic.data(), rgb.data(), width, height);
    for (int i = 0; i < width * height; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rgb[i * 3 + 0], 4);    // W_blue[200] = 200 x 1 / 50
        EXPECT_EQ(rgb[i * 3 + 1], 200);  // green is never balanced
        EXPECT_EQ(rgb[i * 3 + 2], 255);  // W_red[200] = 200 x 99 / 50, capped
    }
    // RGBYUV_Init brings the identity back.
    algorithm.RGBYUV_Init();
    // Run again on the same all-200 mosaic, every byte is expected to be 200.
    algorithm.Bayer2RGB24_BG(mosaic.data(), rgb.data(), width, height);
    EXPECT_EQ(rgb, std::vector<unsigned char>(rgb.size(), 200));
}

// Each camera has its own balance: setting one leaves the other's frames alone.
TEST(Demosaic, BalanceBelongsToEachObject) {
    CAlgorithm first, second;
    first.SetRGBWB(99, 1);
    const std::vector<unsigned char> mosaic(64, 200);
    std::vector<unsigned char> rgb(64 * 3);
    // Only first had its balance set; second, left at its default, is expected to keep a flat 200
    // unchanged.
    second.Bayer2RGB24_RG(mosaic.data(), rgb.data(), 8, 8);
    EXPECT_EQ(rgb, std::vector<unsigned char>(rgb.size(), 200));
}

// The fused path must give exactly what the two steps give, including through the balance.
TEST(Demosaic, FusedLuminanceEqualsTwoSteps) {
    InBothKernels([] {
        const int width = 64, height = 48;
        const auto mosaic = RandomMosaic(width, height, 7);
        for (const Phase& phase : kPhases) {
            for (const Balance& balance : kBalances) {
                SCOPED_TRACE(testing::Message() << phase.name << " " << balance.red);
                CAlgorithm algorithm;
                algorithm.SetRGBWB(balance.red, balance.blue);
                std::vector<unsigned char> rgb(width * height * 3), twoSteps(width * height),
                    fused(width * height);
                (algorithm.*phase.toRgb24)(mosaic.data(), rgb.data(), width, height);
                // RGB2Y8 is called through the class with no object, so the balance reaches
                // twoSteps only through rgb; the fused Y8 kernel must match that byte for byte, in
                // both kernel modes.
                CAlgorithm::RGB2Y8(rgb.data(), twoSteps.data(), width, height);
                (algorithm.*phase.toY8)(mosaic.data(), fused.data(), width, height);
                EXPECT_EQ(fused, twoSteps);
            }
        }
    });
}

}  // namespace
