// Colour conversions, bins, flips, gamma and dark subtraction.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "core/CAlgorithm.h"
#include "core/ColourTables.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Words = std::vector<unsigned short>;

// Fills n bytes from a Mersenne twister seeded with seed, keeping the low eight bits of each draw,
// so the same seed always yields the same frame.
Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

// Each entry i must equal i x thousandths / 1000 in 64-bit integer arithmetic, truncated; for kY0,
// entry 1 is 16842752 / 1000 = 16842.
TEST(ColourTables, EveryEntryIsTheExactFloor) {
    struct Case {
        const colour_tables::Table& table;
        std::int64_t thousandths;  // c x 65536 x 1000
    };
    using namespace colour_tables;
    const Case cases[] = {{kY0, 16842752},   {kY1, 33030144},  {kY2, 6422528},   {kC439, 28770304},
                          {kC368, 24117248}, {kC071, 4653056}, {kC148, 9699328}, {kC291, 19070976}};
    for (const Case& c : cases)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(c.table[i], i * c.thousandths / 1000) << c.thousandths << " entry " << i;
}

// Each case is one pixel, bytes in memory order. Black gives 0, so no luminance offset is added,
// and white's 219 is above the single-byte results 65 + 128 + 24 = 217, so white is not the sum of
// the other cases. y starts at 1 so that a call writing nothing fails the black case.
TEST(RGB2Y8, KnownValues) {
    struct Case {
        unsigned char b0, b1, b2;
        int y;
    };
    for (Case c : {Case{255, 0, 0, 65}, Case{0, 0, 255, 24}, Case{255, 255, 255, 219},
                   Case{0, 0, 0, 0}, Case{0, 255, 0, 128}}) {
        const unsigned char rgb[3] = {c.b0, c.b1, c.b2};
        unsigned char y = 1;
        CAlgorithm::RGB2Y8(rgb, &y, 1, 1);
        EXPECT_EQ(y, c.y) << int(c.b0) << "," << int(c.b1) << "," << int(c.b2);
    }
}

// Converting in place must not overwrite pixels before they are read.
TEST(RGB2Y8, InPlaceEqualsSeparateOutput) {
    const int width = 37, height = 11;
    const Bytes rgb = RandomBytes(width * height * 3, 3);
    Bytes separate(width * height);
    CAlgorithm::RGB2Y8(rgb.data(), separate.data(), width, height);
    Bytes inPlace = rgb;
    CAlgorithm::RGB2Y8(inPlace.data(), inPlace.data(), width, height);
    // The output plane is width x height bytes, so only the first third of the in-place buffer is
    // compared.
    inPlace.resize(separate.size());
    EXPECT_EQ(inPlace, separate);
}

TEST(RGB2R8, TakesByteZeroAlsoInPlace) {
    const int width = 9, height = 5;
    const Bytes rgb = RandomBytes(width * height * 3, 4);
    Bytes plane(width * height);
    CAlgorithm::RGB2R8(rgb.data(), plane.data(), width, height);
    // Byte 0 of each three-byte pixel becomes the plane's sample.
    for (int i = 0; i < width * height; ++i) ASSERT_EQ(plane[i], rgb[i * 3]) << i;
    Bytes inPlace = rgb;
    CAlgorithm::RGB2R8(inPlace.data(), inPlace.data(), width, height);
    inPlace.resize(plane.size());
    EXPECT_EQ(inPlace, plane);
}

// Each word carries Y in its low byte and chroma in its high byte; the first word of a pair holds
// V, the second U. Both pixels are equal, so both words share one Y: black gives 0x10 and white
// 0xEB, with neutral chroma 0x80.
TEST(RGB2YUV2, PairsCarryVThenU) {
    struct Case {
        unsigned char b0, b1, b2;
        unsigned short first, second;
    };
    // Black; white; a pure byte-0 pair, whose U needs the arithmetic shift of a negative sum.
    for (Case c : {Case{0, 0, 0, 0x8010, 0x8010}, Case{255, 255, 255, 0x80EB, 0x80EB},
                   Case{255, 0, 0, 0xEF51, 0x5A51}}) {
        SCOPED_TRACE(testing::Message() << int(c.b0) << "," << int(c.b1) << "," << int(c.b2));
        const unsigned char rgb[6] = {c.b0, c.b1, c.b2, c.b0, c.b1, c.b2};
        unsigned short yuv[2] = {};
        CAlgorithm::RGB2YUV2(rgb, yuv, 2, 1, false);
        EXPECT_EQ(yuv[0], c.first);
        EXPECT_EQ(yuv[1], c.second);
    }
}

// Only chroma is shared across the pair; black then white keeps the two Y values 0x10 and 0xEB in
// their own words.
TEST(RGB2YUV2, SecondPixelKeepsItsOwnLuminance) {
    const unsigned char rgb[6] = {0, 0, 0, 255, 255, 255};
    unsigned short yuv[2] = {};
    CAlgorithm::RGB2YUV2(rgb, yuv, 2, 1, false);
    EXPECT_EQ(yuv[0], 0x8010);  // V of the black first pixel
    EXPECT_EQ(yuv[1], 0x80EB);  // the pair's U (from black) with white's Y
}

// Rows are black then white; topDown keeps that order and bottomUp writes the white row first.
// With width 3 each row's third word starts a pair, yet all chroma is neutral, so every word is
// 0x8010 or 0x80EB.
TEST(RGB2YUV2, BottomUpFlipsRowsAndOddRowsEndWithV) {
    // Three pixels a row: the lone last one is the first of a pair.
    const Bytes black(9, 0), white(9, 255);
    Bytes rgb = black;
    rgb.insert(rgb.end(), white.begin(), white.end());
    Words topDown(6), bottomUp(6);
    CAlgorithm::RGB2YUV2(rgb.data(), topDown.data(), 3, 2, false);
    CAlgorithm::RGB2YUV2(rgb.data(), bottomUp.data(), 3, 2, true);
    EXPECT_EQ(topDown, (Words{0x8010, 0x8010, 0x8010, 0x80EB, 0x80EB, 0x80EB}));
    EXPECT_EQ(bottomUp, (Words{0x80EB, 0x80EB, 0x80EB, 0x8010, 0x8010, 0x8010}));
}

// The factors are clamped, not wrapped: on a flat mosaic of 200 the huge second factor drives byte
// 0 of every pixel to 255 and the negative first factor drives byte 2 to 0.
TEST(SetRGBWB, OutOfRangeFactorsSaturate) {
    CAlgorithm algorithm;
    algorithm.SetRGBWB(-10, 1000000000);
    const Bytes mosaic(16, 200);
    Bytes rgb(16 * 3);
    algorithm.Bayer2RGB24_RG(mosaic.data(), rgb.data(), 4, 4);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rgb[i * 3 + 0], 255) << i;
        EXPECT_EQ(rgb[i * 3 + 2], 0) << i;
    }
}

// width and height are the binned output size and the flag selects the 16-bit buffer, the other
// pointer being null. Four 8-bit samples of 100 sum to 400 and saturate at 255; 16-bit samples
// average to 1000.
TEST(MonoBin, EightBitSumsAndSixteenBitMeans) {
    Bytes four(4, 100);
    CAlgorithm::MonoBin(four.data(), nullptr, 1, 1, 2, false);
    EXPECT_EQ(four[0], 255);

    Words fourWords(4, 1000);
    CAlgorithm::MonoBin(nullptr, fourWords.data(), 1, 1, 2, true);
    EXPECT_EQ(fourWords[0], 1000);

    // 6 x 3 frame to 2 x 1 with bin 3; small samples so that sums stay below the cap.
    Bytes frame = {1, 2, 3, 10, 20, 30,  //
                   4, 5, 6, 40, 50, 60,  //
                   7, 8, 9, 1,  1,  1};
    CAlgorithm::MonoBin(frame.data(), nullptr, 2, 1, 3, false);
    // 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 = 45.
    EXPECT_EQ(frame[0], 45);
    // 10 + 20 + 30 + 40 + 50 + 60 + 1 + 1 + 1 = 213.
    EXPECT_EQ(frame[1], 213);
}

TEST(MonoBin, BinBelowTwoOrNoRowsDoesNothing) {
    Bytes frame = {1, 2, 3, 4};
    // A bin of 1 and a height of 0 each leave the frame untouched.
    CAlgorithm::MonoBin(frame.data(), nullptr, 2, 2, 1, false);
    CAlgorithm::MonoBin(frame.data(), nullptr, 1, 0, 2, false);
    EXPECT_EQ(frame, (Bytes{1, 2, 3, 4}));
}

// Straight from the rule, out of place, with reads beyond the frame moved back onto the last
// sample of their colour.
template <class Sample>
std::vector<Sample> ReferenceColourBin(const std::vector<Sample>& src, int width, int height,
                                       int bin) {
    const int sw = width * bin, sh = height * bin;
    // Folds an index past the end back by whole colour periods onto the last index of the same
    // parity below n: with n = 6, both 6 and 8 map to 4 and 7 maps to 5.
    auto inside = [](int v, int n) { return v < n ? v : v - 2 * ((v - n) / 2 + 1); };
    std::vector<Sample> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Keeps the output's colour phase x % 2 and starts each output colour pair 2 x bin
            // source columns further on; for bin 3, x = 3 starts at 1 + 6 = 7 and reads 7, 9 and
            // 11.
            const int ox = x % 2 + x / 2 * 2 * bin, oy = y % 2 + y / 2 * 2 * bin;
            std::uint64_t sum = 0;
            for (int j = 0; j < bin; ++j)
                for (int i = 0; i < bin; ++i) {
                    const unsigned s =
                        src[size_t(inside(oy + 2 * j, sh)) * sw + inside(ox + 2 * i, sw)];
                    // 8-bit samples are summed whole; 16-bit samples are each divided by bin
                    // squared before adding, so truncation happens per sample rather than once on
                    // the total.
                    sum += sizeof(Sample) == 1 ? s : s / bin / bin;
                }
            // The sum is 64-bit, so no total wraps before the cap of 255 or 65535 is applied.
            out[size_t(y) * width + x] = static_cast<Sample>(
                std::min<std::uint64_t>(sum, sizeof(Sample) == 1 ? 255 : 65535));
        }
    return out;
}

TEST(ColorRAWBin, KeepsThePhase) {
    // 4 x 4 mosaic binned by 2 to 2 x 2: each output sums the four samples of its colour.
    Bytes frame = {1,  10, 2,  20,  //
                   30, 3,  40, 4,   //
                   5,  50, 6,  60,  //
                   70, 7,  80, 8};
    CAlgorithm::ColorRAWBin(frame.data(), nullptr, 2, 2, 2, false);
    frame.resize(4);
    // Output (0, 0) takes the even columns of the even rows, output (1, 0) the odd columns of the
    // even rows, and so on for the odd rows.
    EXPECT_EQ(frame, (Bytes{1 + 2 + 5 + 6, 10 + 20 + 50 + 60, 30 + 40 + 70 + 80, 3 + 4 + 7 + 8}));

    Words words = {400, 4000, 400, 4000,  //
                   40,  4,    40,  4,     //
                   400, 4000, 400, 4000,  //
                   40,  4,    40,  4};
    CAlgorithm::ColorRAWBin(nullptr, words.data(), 2, 2, 2, true);
    words.resize(4);
    // 16-bit outputs are means: four 400s give 4 x (400 / 4) = 400.
    EXPECT_EQ(words, (Words{400, 4000, 40, 4}));
}

TEST(ColorRAWBin, InPlaceMatchesReferenceAlsoOnOddSizes) {
    struct Case {
        int width, height, bin;
    };
    unsigned seed = 10;
    // Odd sizes force folded reads: for 5 x 3 with bin 2 the source is 10 columns wide, and output
    // column 4 starts at 8 and would read column 10, which folds back to 8.
    for (Case c : {Case{8, 6, 2}, Case{6, 4, 3}, Case{5, 3, 2}, Case{3, 5, 4}, Case{7, 7, 3},
                   Case{1, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bin " << c.bin);
        const size_t n = size_t(c.width) * c.bin * c.height * c.bin;
        // Small samples keep most 8-bit sums below the cap, so positions matter.
        Bytes frame = RandomBytes(n, seed++);
        for (auto& s : frame) s %= 16;
        const Bytes want = ReferenceColourBin(frame, c.width, c.height, c.bin);
        CAlgorithm::ColorRAWBin(frame.data(), nullptr, c.width, c.height, c.bin, false);
        frame.resize(want.size());
        EXPECT_EQ(frame, want);

        Words words(n);
        // A separate seed keeps the 16-bit frame independent of the 8-bit one.
        std::mt19937 random(seed++);
        for (auto& s : words) s = static_cast<unsigned short>(random());
        const Words wantWords = ReferenceColourBin(words, c.width, c.height, c.bin);
        CAlgorithm::ColorRAWBin(nullptr, words.data(), c.width, c.height, c.bin, true);
        words.resize(wantWords.size());
        EXPECT_EQ(words, wantWords);
    }
}

// The expected frames show flipColumn swapping the rows, flipRow mirroring each row, and both
// together reversing the whole frame; 8-bit and 16-bit results must agree.
TEST(SoftMisc, Flips) {
    struct Case {
        bool flipColumn, flipRow;
        Bytes want;
    };
    // 3 x 2 frame 1 2 3 / 4 5 6.
    for (const Case& c :
         {Case{false, false, {1, 2, 3, 4, 5, 6}}, Case{false, true, {3, 2, 1, 6, 5, 4}},
          Case{true, false, {4, 5, 6, 1, 2, 3}}, Case{true, true, {6, 5, 4, 3, 2, 1}}}) {
        SCOPED_TRACE(testing::Message() << c.flipColumn << c.flipRow);
        Bytes frame = {1, 2, 3, 4, 5, 6};
        CAlgorithm::SoftMisc(frame.data(), 3, 2, 1, false, c.flipColumn, c.flipRow);
        EXPECT_EQ(frame, c.want);
        Words words = {1, 2, 3, 4, 5, 6};
        CAlgorithm::SoftMisc(words.data(), 3, 2, 1, true, c.flipColumn, c.flipRow);
        EXPECT_EQ(words, Words(c.want.begin(), c.want.end()));
    }
    // A single-row frame with both flags set can only mirror its row.
    Bytes pair = {1, 2};
    CAlgorithm::SoftMisc(pair.data(), 2, 1, 1, false, true, true);
    EXPECT_EQ(pair, (Bytes{2, 1}));
}

TEST(SoftMisc, FrameIsBinTimesTheSize) {
    // 1 x 1 binned by 2: a 2 x 2 frame whose rows swap.
    Words frame = {1, 2, 3, 4};
    // Only flipColumn is set, so the two rows swap and each keeps its own order.
    CAlgorithm::SoftMisc(frame.data(), 1, 1, 2, true, true, false);
    EXPECT_EQ(frame, (Words{3, 4, 1, 2}));
}

TEST(Gamma, LooksUpEverySample) {
    // A reversing table makes every lookup visible: 7 becomes 248 and 9 becomes 246.
    Bytes table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(255 - i);
    Bytes frame = {0, 1, 128, 255, 7, 9};
    CAlgorithm::Gamma(frame.data(), table.data(), 3, 2);
    EXPECT_EQ(frame, (Bytes{255, 254, 127, 0, 248, 246}));

    // The 16-bit table spans all 65536 indices; only entry 4095 differs from identity, and sample
    // 65535 checks that the last entry is read.
    Words table16(65536);
    std::iota(table16.begin(), table16.end(), 0);
    table16[4095] = 1;
    Words words = {4095, 65535};
    CAlgorithm::Gamma(words.data(), table16.data(), 2, 1);
    EXPECT_EQ(words, (Words{1, 65535}));
}

TEST(SubtractDark, FullResolution) {
    struct Case {
        unsigned char p;
        unsigned short d;
        unsigned long mean;
        unsigned char want;
    };
    // The expected values fit p - d + mean clamped to 0..255: 50 - 30 + 20 = 40, 10 - 29 + 20 = 1,
    // 10 - 30 + 20 = 0, 250 + 20 = 270 saturating to 255, and a mean of 5000000000 still saturates
    // instead of wrapping.
    for (Case c : {Case{10, 30, 20, 0}, Case{50, 30, 20, 40}, Case{10, 29, 20, 1},
                   Case{250, 0, 20, 255}, Case{0, 65535, 5000000000UL, 255}}) {
        unsigned char p = c.p;
        CAlgorithm::SubtractDark(&p, 1, 1, c.mean, &c.d, false, 0);
        EXPECT_EQ(p, c.want) << int(c.p) << " " << c.d << " " << c.mean;
    }
}

// Binned: each output pixel subtracts a weighted mean of the four dark samples of its colour.
TEST(SubtractDark, BinnedWeightsTheFirstHotSample) {
    const int width = 4, height = 4;
    std::vector<unsigned short> dark(width * height, 20);
    // Output (0, 0) reads (0, 0), (0, 2), (2, 0), (2, 2): make the second and third hot.
    dark[2 * width + 0] = 200;
    dark[0 * width + 2] = 100;
    // The image is the 2 x 2 binned output of the 4 x 4 dark frame, with 20 as the dark mean.
    Bytes image = {200, 200, 200, 200};
    CAlgorithm::SubtractDark(image.data(), width, height, 20, dark.data(), true, 0);
    // 0.1 x 20 + 0.7 x 200 + 0.1 x 100 + 0.1 x 20 = 154 against 200 + 20.
    EXPECT_EQ(image[0], 66);
    // Nothing hot: all four weigh 0.25.
    EXPECT_EQ(image[1], 200);
    EXPECT_EQ(image[2], 200);
    EXPECT_EQ(image[3], 200);
}

TEST(SubtractDark, BinnedNeverReadsPastTheLastSameColourSample) {
    // 6 x 6 dark frame: output column 2 and row 2 would read column and row 6; with a shift
    // of 2 binned columns, outputs 1 and 2 would read up to column 11. Exact-size buffers let
    // the address sanitizer see any read outside.
    struct Case {
        int columnShift;
    };
    // Shifts of 0, 2 and -3 binned columns move the dark reads in both directions.
    for (Case c : {Case{0}, Case{2}, Case{-3}}) {
        SCOPED_TRACE(c.columnShift);
        const int width = 6, height = 6;
        std::vector<unsigned short> dark(width * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                dark[y * width + x] = static_cast<unsigned short>(10 + x + y);
        Bytes image(9, 100);
        CAlgorithm::SubtractDark(image.data(), width, height, 20, dark.data(), true, c.columnShift);
        // Each result is 100 + 20 minus a weighted dark, so a result above 100 means every
        // weighted dark stayed below 20.
        for (unsigned char p : image) EXPECT_GT(p, 100);
    }
    // Output (2, 2): rows 4 and (6 ->) 4, columns 4 and (6 ->) 4: all four samples are 18.
    const int width = 6, height = 6;
    std::vector<unsigned short> dark(width * height, 0);
    dark[4 * width + 4] = 18;
    Bytes image(9, 100);
    CAlgorithm::SubtractDark(image.data(), width, height, 20, dark.data(), true, 0);
    // Only sample (4, 4) is nonzero, so 102 = 100 + 20 - 18 shows every read landed on it; a read
    // anywhere else in the frame would weigh in a zero and give more.
    EXPECT_EQ(image[8], 102);
}

}  // namespace
