// Frame post-processing of the camera base: hot-pixel repair, demosaic after flips, the time
// mark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "support/offline_camera.h"

namespace {

// A frame of the camera's region in m_workFrame, addressed by (x, y).
class HotPixels : public ::testing::Test {
  protected:
    // Sets the region, bin, colour and depth the repair reads. The unbinned frame is full
    // resolution, so its row stride is width * bin. The clear covers the whole 64 x 32 buffer at
    // two bytes a pixel.
    void Region(int width, int height, int bin, bool colour, bool sixteenBit = false) {
        cam.m_width = width;
        cam.m_height = height;
        cam.m_bin = bin;
        cam.m_isColor = colour;
        cam.m_output16Bits = sixteenBit;
        frameWidth = width * bin;
        std::memset(cam.m_workFrame, 0, 2 * 64 * 32);
    }
    // Frame width for the binned case, where the frame is the region itself.
    void BinnedFrameWidth() { frameWidth = cam.m_width; }
    // Byte at (x, y) with the current frame stride.
    unsigned char& At(int x, int y) { return cam.m_workFrame[y * frameWidth + x]; }
    // Same addressing as At, for 16-bit samples.
    unsigned short& At16(int x, int y) {
        return reinterpret_cast<unsigned short*>(cam.m_workFrame.get())[y * frameWidth + x];
    }
    // Loads the region hot list and its count, and switches region correction on; HandleHotPixels
    // does nothing without the switch.
    void RegionList(std::initializer_list<std::uint32_t> indices) {
        int n = 0;
        for (auto i : indices) cam.m_hpcListRoi[n++] = i;
        cam.m_hpcCountRoi = n;
        cam.m_hpcEnabled = true;
    }
    // Loads the dark hot list and switches dark subtraction on.
    void DarkList(std::initializer_list<std::uint32_t> indices) {
        int n = 0;
        for (auto i : indices) cam.m_darkHotList[n++] = i;
        cam.m_darkHotCount = n;
        cam.m_darkSubtract = true;
    }
    // List entries are full-resolution region positions, y * (width * bin) + x, even when the
    // frame being repaired is binned.
    std::uint32_t Index(int x, int y) const {
        return static_cast<std::uint32_t>(y * cam.m_width * cam.m_bin + x);
    }

    // 64 x 32 sets the buffer size that Region clears and StaleIndices compares.
    OfflineCamera cam{64, 32};
    int frameWidth = 0;
};

TEST_F(HotPixels, EdgePixelsTakeASameColourNeighbourAlongTheRow) {
    // With colour on, the same-colour neighbour sits two columns away. Each pixel holds 10 * x +
    // y, so the repaired value names its source: 23 is (2, 3).
    Region(8, 6, 1, true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) At(x, y) = static_cast<unsigned char>(10 * x + y);
    RegionList({Index(0, 3), Index(3, 0), Index(7, 3), Index(3, 5), Index(7, 0)});
    cam.HandleHotPixels(0, false);
    EXPECT_EQ(At(0, 3), 23);  // left edge: two columns to its right
    EXPECT_EQ(At(3, 0), 50);  // top edge: two columns to its right
    EXPECT_EQ(At(7, 3), 53);  // right edge: two columns to its left
    EXPECT_EQ(At(3, 5), 15);  // bottom edge: two columns to its left
    EXPECT_EQ(At(7, 0), 50);  // top right: no right neighbour, so the left one
}

// The same-colour neighbours two away are set to 10, 20, 30 and 40. Traced: 30 is kept, 31 and 255
// become the mean 25, and 0 is kept, since only values above the mean are replaced.
TEST_F(HotPixels, InteriorPixelsAreReplacedOnlyWhenTheyStandOut) {
    Region(8, 6, 1, true);
    At(4, 0) = 10, At(4, 4) = 20, At(2, 2) = 30, At(6, 2) = 40;  // mean 25
    struct Case {
        unsigned char value, repaired;
    };
    for (auto c : {Case{30, 30}, Case{31, 25}, Case{255, 25}, Case{0, 0}}) {
        SCOPED_TRACE(int{c.value});
        At(4, 2) = c.value;
        RegionList({Index(4, 2)});
        cam.HandleHotPixels(0, false);
        EXPECT_EQ(At(4, 2), c.repaired);
    }
}

// With all four neighbours at 1000, the boundary lies between 2280 (kept) and 2281 (replaced by
// 1000).
TEST_F(HotPixels, SixteenBitFramesUseTheirOwnThreshold) {
    Region(8, 6, 1, true, true);
    At16(4, 0) = 1000, At16(4, 4) = 1000, At16(2, 2) = 1000, At16(6, 2) = 1000;
    At16(4, 2) = 2280;
    RegionList({Index(4, 2)});
    cam.HandleHotPixels(0, false);
    EXPECT_EQ(At16(4, 2), 2280);
    At16(4, 2) = 2281;
    cam.HandleHotPixels(0, false);
    EXPECT_EQ(At16(4, 2), 1000);
}

// Mono frames use the adjacent pixels: (0, 3) takes (1, 3) = 1. (5, 3) becomes (4 + 6 + 0 + 0) / 4
// = 2 from its left, right, upper and lower neighbours.
TEST_F(HotPixels, MonoSensorsUseTheNextPixel) {
    Region(8, 6, 1, false);
    for (int x = 0; x < 8; ++x) At(x, 3) = static_cast<unsigned char>(x);
    At(4, 2) = 0, At(4, 4) = 0;
    At(5, 3) = 200;
    RegionList({Index(0, 3), Index(5, 3)});
    cam.HandleHotPixels(0, false);
    EXPECT_EQ(At(0, 3), 1);
    EXPECT_EQ(At(5, 3), (4 + 6 + 0 + 0) / 4);
}

// Every index lies past the 8 x 6 frame (row 6, row 200, the largest uint32) though some still
// fall inside the buffer. The whole buffer must stay unchanged.
TEST_F(HotPixels, StaleIndicesOutsideTheFrameAreSkipped) {
    Region(8, 6, 1, true);
    std::vector<unsigned char> before(cam.m_workFrame.get(), cam.m_workFrame.get() + 2 * 64 * 32);
    RegionList({Index(0, 6), Index(0, 200), 0xFFFFFFFFu});
    DarkList({Index(3, 6)});
    cam.HandleHotPixels(0, false);
    EXPECT_EQ(std::memcmp(before.data(), cam.m_workFrame, before.size()), 0);
}

// The mean of the same-colour pixels two columns left and right is (10 + 21) / 2 = 15, truncated.
// The zero pixels above and below play no part.
TEST_F(HotPixels, DarkHotPixelsTakeTheMeanOfLeftAndRight) {
    Region(8, 6, 1, true);
    At(2, 2) = 10, At(6, 2) = 21, At(4, 0) = 0, At(4, 4) = 0;
    At(4, 2) = 100;
    DarkList({Index(4, 2)});
    cam.HandleHotPixels(0, false);
    EXPECT_EQ(At(4, 2), 15);  // always, however little it stands out
}

// The region list is repaired before the dark list. (6, 2) first becomes 25, and the dark repair
// of (4, 2) then averages 10 with that 25 to get 17. The region is 12 wide so that (8, 2) exists.
TEST_F(HotPixels, TheDarkPassSeesTheRegionPassesRepairs) {
    Region(12, 6, 1, true);
    At(2, 2) = 10;
    At(4, 2) = 100;  // dark hot pixel
    At(6, 2) = 200;  // region hot pixel; its other neighbours are 0
    RegionList({Index(6, 2)});
    DarkList({Index(4, 2)});
    cam.HandleHotPixels(0, false);
    EXPECT_EQ(At(6, 2), 25);             // (0 + 0 + 100 + 0) / 4
    EXPECT_EQ(At(4, 2), (10 + 25) / 2);  // averaged with the repaired right neighbour
}

// The lists are loaded directly, without RegionList or DarkList, so both switches stay off.
TEST_F(HotPixels, NothingHappensWhileBothCorrectionsAreOff) {
    Region(8, 6, 1, true);
    At(4, 2) = 200;
    cam.m_hpcListRoi[0] = Index(4, 2);
    cam.m_hpcCountRoi = 1;
    cam.m_darkHotList[0] = Index(4, 2);
    cam.m_darkHotCount = 1;
    cam.HandleHotPixels(0, false);
    EXPECT_EQ(At(4, 2), 200);
}

TEST_F(HotPixels, BinnedFramesKeepTheColourPhase) {
    // A 4 x 3 binned frame of an 8 x 6 region at bin 2.
    Region(4, 3, 2, true);
    BinnedFrameWidth();
    // Row 0 holds 100 to 103, so each repaired value names the column it came from.
    for (int x = 0; x < 4; ++x) At(x, 0) = static_cast<unsigned char>(100 + x);
    // Region pixel (5, 2): cell column 5 / 4 = 1, phase 1 -> binned column 3, row 0.
    RegionList({Index(5, 2)});
    // The first argument shifts region columns before mapping; the second marks the frame as
    // binned.
    cam.HandleHotPixels(0, true);
    EXPECT_EQ(At(3, 0), 101);  // top edge, no room to the right: the left neighbour
    // Shifted by two columns it lands on column 1, which takes column 3.
    At(3, 0) = 103;
    cam.HandleHotPixels(2, true);
    EXPECT_EQ(At(1, 0), 103);
    // Shifted past the left edge it is skipped.
    At(1, 0) = 101;
    cam.HandleHotPixels(4, true);
    // The whole row must be unchanged, so the skipped index wrote nowhere.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(x, 0), 100 + x);
}

// The demosaic each sensor phase needs after the flips: none, row, column, both.
TEST(Bayer2RGB24, UsesThePhaseTheFlipsLeave) {
    // Rows follow the pattern enum in the order the cast uses; columns are the flip combinations.
    // Read from the table: RG with only the row flag set demosaics as GR, and with both flags set
    // as BG.
    const BayerPattern after[4][4] = {
        {BAYER_RG, BAYER_GR, BAYER_GB, BAYER_BG},
        {BAYER_BG, BAYER_GB, BAYER_GR, BAYER_RG},
        {BAYER_GR, BAYER_RG, BAYER_BG, BAYER_GB},
        {BAYER_GB, BAYER_BG, BAYER_RG, BAYER_GR},
    };
    constexpr int w = 8, h = 6;
    std::vector<unsigned char> mosaic(w * h);
    // A deterministic, varied mosaic, so different demosaic phases give different outputs.
    for (int i = 0; i < w * h; ++i) mosaic[i] = static_cast<unsigned char>(i * 37 % 251);
    for (int p = 0; p < 4; ++p) {
        for (int flips = 0; flips < 4; ++flips) {
            SCOPED_TRACE(testing::Message() << "pattern " << p << " flips " << flips);
            OfflineCamera cam;
            cam.m_bayerPattern = static_cast<BayerPattern>(p);
            cam.SetMisc((flips & 1) != 0, (flips & 2) != 0);
            // The two buffers start with different fills, so a buffer left unwritten by either
            // side cannot match.
            std::vector<unsigned char> got(w * h * 3, 0), want(w * h * 3, 1);
            cam.Bayer2RGB24(mosaic.data(), got.data(), w, h);
            std::vector<unsigned char> gotY(w * h, 0), wantY(w * h, 1);
            cam.Bayer2Y8(mosaic.data(), gotY.data(), w, h);
            // The expected output comes from calling the matching phase routine of m_algorithm
            // directly on the same mosaic.
            switch (after[p][flips]) {
                case BAYER_RG:
                    cam.m_algorithm.Bayer2RGB24_RG(mosaic.data(), want.data(), w, h);
                    cam.m_algorithm.Bayer2Y8_RG(mosaic.data(), wantY.data(), w, h);
                    break;
                case BAYER_BG:
                    cam.m_algorithm.Bayer2RGB24_BG(mosaic.data(), want.data(), w, h);
                    cam.m_algorithm.Bayer2Y8_BG(mosaic.data(), wantY.data(), w, h);
                    break;
                case BAYER_GR:
                    cam.m_algorithm.Bayer2RGB24_GR(mosaic.data(), want.data(), w, h);
                    cam.m_algorithm.Bayer2Y8_GR(mosaic.data(), wantY.data(), w, h);
                    break;
                case BAYER_GB:
                    cam.m_algorithm.Bayer2RGB24_GB(mosaic.data(), want.data(), w, h);
                    cam.m_algorithm.Bayer2Y8_GB(mosaic.data(), wantY.data(), w, h);
                    break;
            }
            EXPECT_EQ(got, want);
            EXPECT_EQ(gotY, wantY);
        }
    }
}

// Glyphs "0"-"9" and ":" of the time mark, one byte a row from the top, bit 0 leftmost.
constexpr unsigned char kFont[11][16] = {
    {0, 0, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0, 0, 0},
    {0, 0, 0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1E, 0x18, 0, 0, 0},
    {0, 0, 0xFE, 0xC6, 0x0C, 0x18, 0x30, 0x60, 0x60, 0xC6, 0xC6, 0xC6, 0x7C, 0, 0, 0},
    {0, 0, 0x3C, 0x66, 0xC6, 0xC0, 0xC0, 0x60, 0x38, 0x60, 0xC6, 0xC6, 0x7C, 0, 0, 0},
    {0, 0, 0xF8, 0x60, 0x60, 0xFE, 0x66, 0x66, 0x6C, 0x6C, 0x78, 0x70, 0x60, 0, 0, 0},
    {0, 0, 0x3C, 0x66, 0xC6, 0xC0, 0xC0, 0x6E, 0x3E, 0x06, 0x06, 0x06, 0xFE, 0, 0, 0},
    {0, 0, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0x6E, 0x3E, 0x06, 0x06, 0x6C, 0x78, 0, 0, 0},
    {0, 0, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x30, 0x30, 0x66, 0x66, 0xFE, 0, 0, 0},
    {0, 0, 0x7C, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0x7C, 0, 0, 0},
    {0, 0, 0x3C, 0x6C, 0xC0, 0xC0, 0xF8, 0xEC, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0, 0, 0},
    {0, 0, 0x38, 0x38, 0, 0, 0, 0, 0x38, 0x38, 0, 0, 0, 0, 0, 0},
};

class TimeMark : public ::testing::Test {
  protected:
    // The manual clock is fixed, and the expected digits are read back through LocalNow, so they
    // match whatever zone the mark uses.
    void SetUp() override {
        // 2025-03-07 18:04:09.321 (UTC); the digits checked come from the same local time.
        clock.SetWall(platform::clock::WallTime(std::chrono::milliseconds(1741370649321LL)));
        now = platform::clock::LocalNow();
    }

    // The text the mark should show, as characters at their first column.
    std::vector<std::pair<int, char>> Expected(int width) const {
        // Date is eight digits starting 200 columns from the right edge; time is twelve characters
        // starting 128 from it, each cell 8 columns wide.
        char date[16], time[24];
        std::snprintf(date, sizeof date, "%4d%02d%02d", now.year, now.month, now.day);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d:%03d", now.hour, now.minute, now.second,
                      now.milliseconds);
        std::vector<std::pair<int, char>> text;
        for (int k = 0; k < 8; ++k) text.push_back({width - 200 + 8 * k, date[k]});
        for (int k = 0; k < 12; ++k) text.push_back({width - 128 + 8 * k, time[k]});
        return text;
    }

    // Checks every pixel of the 8 x 16 cells: painted where the glyph has a bit, else the
    // background.
    void ExpectMark(const std::vector<unsigned char>& image, int width, int bytesPerPixel,
                    unsigned char background, unsigned char colour) {
        // ':' is glyph 10 and digits use their value. Text rows run from 7 to 22, so a frame needs
        // at least 23 rows.
        for (auto [left, c] : Expected(width)) {
            const int glyph = c == ':' ? 10 : c - '0';
            for (int r = 0; r < 16; ++r)
                for (int bit = 0; bit < 8; ++bit)
                    for (int b = 0; b < bytesPerPixel; ++b) {
                        const bool set = (kFont[glyph][r] >> bit & 1) != 0;
                        const std::size_t at =
                            (static_cast<std::size_t>(7 + r) * width + left + bit) * bytesPerPixel +
                            b;
                        ASSERT_EQ(image[at], set ? colour : background)
                            << "char " << c << " row " << r << " bit " << bit;
                    }
        }
    }

    platform::testing::ManualClock clock;
    // Declared after clock because it holds it; it is built after the clock and undone before the
    // clock is destroyed.
    platform::clock::ScopedTimeSource source{clock};
    platform::clock::LocalTime now{};
};

// The colour picks contrast with the background: below 130 gives 180, 130 to 179 gives 220, 180
// and above gives 120. The boundary values on each side are checked.
TEST_F(TimeMark, ColourStandsOutFromTheBackground) {
    struct Case {
        unsigned char background, colour;
    };
    for (auto c : {Case{0, 180}, Case{129, 180}, Case{130, 220}, Case{179, 220}, Case{180, 120},
                   Case{255, 120}}) {
        SCOPED_TRACE(int{c.background});
        OfflineCamera cam(320, 40);
        std::vector<unsigned char> image(320 * 40, c.background);
        cam.AddTimeMark(image.data(), 320, IMAGE_8BIT);
        ExpectMark(image, 320, 1, c.background, c.colour);
        // Nothing outside the text rows changes.
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(image[6 * 320 + x], c.background);
            ASSERT_EQ(image[23 * 320 + x], c.background);
        }
    }
}

TEST_F(TimeMark, RgbFramesPaintAllThreeBytes) {
    OfflineCamera cam(256, 24);
    std::vector<unsigned char> image(256 * 24 * 3);
    // Mean of each pixel's three bytes: (90 + 200 + 250) / 3 = 180 -> colour 120.
    for (std::size_t i = 0; i < image.size(); i += 3)
        image[i] = 90, image[i + 1] = 200, image[i + 2] = 250;
    // With IMAGE_RGB24, painted pixels get the same colour in all three bytes.
    cam.AddTimeMark(image.data(), 256, IMAGE_RGB24);
    int painted = 0;
    for (std::size_t i = 0; i < image.size(); i += 3) {
        if (image[i] == 120) {
            ++painted;
            EXPECT_EQ(image[i + 1], 120);
            EXPECT_EQ(image[i + 2], 120);
        }
    }
    // A loose lower bound: enough pixels to show the text was drawn.
    EXPECT_GT(painted, 100);
}

TEST_F(TimeMark, SixteenBitFramesAndSmallFramesAreLeftAlone) {
    struct Case {
        int width, height;
        IMAGE_TYPE type;
    };
    // 16-bit frames are skipped. 199 columns cannot fit text that starts 200 from the right, and
    // 22 rows cannot reach row 22.
    for (auto c : {Case{320, 40, IMAGE_16BIT}, Case{199, 40, IMAGE_8BIT}, Case{320, 22, IMAGE_8BIT},
                   Case{100, 10, IMAGE_RGB24}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        OfflineCamera cam(c.width, c.height);
        // Sized for three bytes a pixel, so every case has room whatever its type.
        std::vector<unsigned char> image(static_cast<std::size_t>(c.width) * c.height * 3, 0);
        cam.AddTimeMark(image.data(), c.width, c.type);
        for (unsigned char b : image) ASSERT_EQ(b, 0);
    }
}

// At 200 x 23, the date starts at column 0 and the text's last row is the frame's last row.
TEST_F(TimeMark, SmallestFrameWithRoomGetsTheWholeText) {
    OfflineCamera cam(200, 23);
    std::vector<unsigned char> image(200 * 23, 0);
    cam.AddTimeMark(image.data(), 200, IMAGE_8BIT);
    ExpectMark(image, 200, 1, 0, 180);
}

}  // namespace
