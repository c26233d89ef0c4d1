/*
 * Checks the record types and the pixel helpers used by detection: rectangle clamping and copying,
 * the defaults of ball, light and white-number records, per-role defaults, integer percentages,
 * counts of pixels above a level inside a window, window brightness, clearing, difference masks,
 * and the speed order of balls. Windows may reach past any image edge, and the counting and
 * clearing helpers count or write only the part inside.
 */
#include "common/sensor_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/pixel_helpers.h"
#include "common/sensor_types.h"

namespace {

// Clamp pulls the origin into the range 0 to the limit and cuts the size at the far edge: x 315
// with width 22 on a 320 image leaves width 5. A negative origin moves to 0 without changing the
// size, and a huge width is cut to 310 without overflowing.
TEST(CRectT, ClampPullsTheOriginInAndCutsTheSizeAtTheFarEdges) {
    struct Case {
        CRectT in;
        CRectT want;
    };
    const Case cases[] = {
        {{315, 10, 22, 22}, {315, 10, 5, 22}},   // reaches past the right edge
        {{-3, 10, 22, 22}, {0, 10, 22, 22}},     // left of the image: size kept
        {{10, -8, 5, 400}, {10, 0, 5, 320}},     // top and bottom
        {{400, 500, 10, 10}, {320, 320, 0, 0}},  // wholly outside
        {{0, 0, 320, 320}, {0, 0, 320, 320}},
        {{300, 0, 20, 10}, {300, 0, 20, 10}},  // ends exactly at the edge
        {{10, 10, 0x7fffffff, 5}, {10, 10, 310, 5}},
    };
    for (const Case& c : cases) {
        CRectT rect = c.in;
        // m_state is set so the loop can check that Clamp leaves it alone.
        rect.m_state = 2;
        rect.Clamp(320, 320);
        SCOPED_TRACE(testing::Message()
                     << c.in.m_x << "," << c.in.m_y << " " << c.in.m_width << "x" << c.in.m_height);
        EXPECT_EQ(rect.m_x, c.want.m_x);
        EXPECT_EQ(rect.m_y, c.want.m_y);
        EXPECT_EQ(rect.m_width, c.want.m_width);
        EXPECT_EQ(rect.m_height, c.want.m_height);
        EXPECT_EQ(rect.m_state, 2);
    }
}

// CopyTo copies the geometry but keeps the target's own edit state.
TEST(CRectT, CopyToLeavesTheEditStateOfTheTarget) {
    CRectT from(1, 2, 3, 4);
    from.m_state = 2;
    CRectT to;
    to.m_state = 1;
    from.CopyTo(to);
    EXPECT_EQ(to.m_x, 1);
    EXPECT_EQ(to.m_height, 4);
    EXPECT_EQ(to.m_state, 1);
}

// Ball measurements start at SHOT_NO_VALUE with an empty area; a light starts enabled, unlit, at 0
// percent.
TEST(SensorRecords, ConstructedRecordsHoldTheirDefaults) {
    CBall ball;
    EXPECT_EQ(ball.m_speed, SHOT_NO_VALUE);
    EXPECT_EQ(ball.m_VAngle, SHOT_NO_VALUE);
    EXPECT_EQ(ball.m_HAngle, SHOT_NO_VALUE);
    EXPECT_EQ(ball.m_ballArea.m_width, 0);
    CCheckLight light;
    EXPECT_EQ(light.m_percent, 0);
    EXPECT_EQ(light.m_isLit, 0);
    EXPECT_EQ(light.m_enabled, 1);
}

TEST(CWhiteNum, DefaultsPerRole) {
    struct Case {
        int type;
        int side, roiX, roiY;
    };
    // The two top roles share a 320 square at (812, 452), and the check view gets 480 at (732,
    // 372). The ROI size is the side squared.
    for (const Case c : {Case{SENSOR_TOP_MAIN, 320, 812, 452}, Case{SENSOR_TOP_SIDE, 320, 812, 452},
                         Case{SENSOR_CHECK_VIEW, 480, 732, 372}}) {
        SCOPED_TRACE(c.type);
        CWhiteNum block;
        block.SetDefaults(c.type);
        EXPECT_EQ(block.m_roiWidth, c.side);
        EXPECT_EQ(block.m_roiHeight, c.side);
        EXPECT_EQ(block.m_roiSize, c.side * c.side);
        EXPECT_EQ(block.m_roiX, c.roiX);
        EXPECT_EQ(block.m_roiY, c.roiY);
        EXPECT_EQ(block.m_defaultExposure, 1000);
        EXPECT_EQ(block.m_defaultGamma, 0);
        EXPECT_EQ(block.m_whiteLevel, 110);
        EXPECT_EQ(block.m_triggerLevelBunker, 160);
        EXPECT_EQ(block.m_diffPercent2, 4);
        EXPECT_EQ(block.m_edgeProbeOffset, 6);
        EXPECT_EQ(block.m_pointWidth, 22);
        EXPECT_EQ(block.m_shaftRangeY, 66);
        EXPECT_EQ(block.m_trackThreshold, 404);
        EXPECT_EQ(block.m_minFps, 380);
        EXPECT_EQ(block.m_putterCheckHeight, 140);
    }
}

TEST(CWhiteNum, AnUnknownRoleLeavesTheBlockAsItWas) {
    CWhiteNum block;
    block.SetDefaults(SENSOR_CHECK_VIEW);
    // Unknown roles leave an earlier setup untouched, and a fresh block given one stays at zero.
    for (int type : {-1, 3, 1000}) {
        SCOPED_TRACE(type);
        block.SetDefaults(type);
        EXPECT_EQ(block.m_roiWidth, 480);
    }
    CWhiteNum fresh;
    fresh.SetDefaults(7);
    EXPECT_EQ(fresh.m_roiWidth, 0);
}

TEST(PercentOf, TruncatesTowardZero) {
    struct Case {
        int a, b, c, want;
    };
    // PercentOf is a times b times c over 100, truncated toward zero. For example, 22*22*58 =
    // 28072 gives 280, 70*17*17 = 20230 gives 202, and -70*3*5 = -1050 gives -10, not -11.
    for (const Case c : {Case{22, 22, 58, 280}, Case{6, 6, 70, 25}, Case{2, 17, 50, 17},
                         Case{70, 17, 17, 202}, Case{-7, 3, 5, -1}, Case{-70, 3, 5, -10}}) {
        EXPECT_EQ(PercentOf(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
    }
}

// A 10 x 4 image whose pixel value is its column x 20 (0 .. 180), so counts above a level show
// which columns a window covered.
std::vector<unsigned char> Columns() {
    std::vector<unsigned char> image(40);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) image[y * 10 + x] = static_cast<unsigned char>(x * 20);
    return image;
}

TEST(CountPixelsAbove, CountsOnlyTheInsideOfTheImage) {
    const auto image = Columns();
    struct Case {
        CRectT rect;
        int level;
        int want;
    };
    // A window partly outside counts only its inside part. For example, (-3,-2) sized 5 x 4 covers
    // columns 0 and 1 of rows 0 and 1, four pixels, all above -1.
    const Case cases[] = {
        {{0, 0, 10, 4}, 100, 16},  // columns 6..9 above 100, 4 rows
        {{0, 0, 10, 4}, 180, 0},   // strictly above
        {{0, 0, 10, 4}, 179, 4},
        {{5, 1, 0, 3}, 0, 0},   // width 0
        {{5, 1, 3, 0}, 0, 0},   // height 0
        {{5, 1, -3, 2}, 0, 0},  // negative width
        // Past the right edge: only columns 8 and 9 count, nothing wraps into the next row,
        // whose first columns are dark but above -1.
        {{8, 0, 6, 2}, -1, 4},
        {{8, 0, 6, 2}, 150, 4},
        {{-3, -2, 5, 4}, -1, 4},  // above and left of the image
        {{0, 3, 10, 5}, 100, 4},  // past the bottom
        {{20, 0, 5, 5}, -1, 0},   // wholly outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.m_x << "," << c.rect.m_y << " " << c.rect.m_width
                                        << "x" << c.rect.m_height << " > " << c.level);
        EXPECT_EQ(CountPixelsAbove(c.rect, 10, 4, image.data(), c.level), c.want);
    }
}

// The counts the detection makes many times per frame, against a plain pixel-by-pixel count,
// on windows of every width (the fast count works in blocks of 16) and at the level limits.
TEST(CountPixelsAbove, MatchesAPlainCountAndCountExceedsAgreesWithIt) {
    // Pseudo-random pixels from a fixed-seed linear congruential generator keep runs repeatable.
    // The plain count skips pixels outside the image.
    constexpr int kWidth = 70, kHeight = 40;
    std::vector<unsigned char> image(kWidth * kHeight);
    unsigned seed = 12345;
    for (auto& pixel : image) {
        seed = seed * 1103515245u + 12345u;
        pixel = static_cast<unsigned char>(seed >> 16);
    }
    auto plain = [&](const CRectT& r, int level) {
        int count = 0;
        for (int y = r.m_y; y < r.m_y + r.m_height; ++y)
            for (int x = r.m_x; x < r.m_x + r.m_width; ++x)
                if (x >= 0 && x < kWidth && y >= 0 && y < kHeight)
                    count += image[y * kWidth + x] > level;
        return count;
    };
    // Widths straddle multiples of 16, and levels lie below 0, at the byte ends and above 255. The
    // three windows sit inside, past the left and bottom edges, and past the right edge.
    for (int width : {0, 1, 15, 16, 17, 31, 33, 60, 75}) {
        for (int level : {-5, 0, 1, 127, 254, 255, 300}) {
            for (const CRectT& rect : {CRectT(3, 2, width, 17), CRectT(-4, 30, width, 17),
                                       CRectT(kWidth - 10, 5, width, 6)}) {
                SCOPED_TRACE(testing::Message()
                             << rect.m_x << "," << rect.m_y << " " << width << " > " << level);
                const int want = plain(rect, level);
                ASSERT_EQ(CountPixelsAbove(rect, kWidth, kHeight, image.data(), level), want);
                // CountExceeds must agree with whether the plain count is strictly above each
                // threshold, checked just around the true count.
                for (int threshold : {-1, 0, want - 1, want, want + 1})
                    ASSERT_EQ(CountExceeds(rect, kWidth, kHeight, image.data(), level, threshold),
                              want > threshold)
                        << threshold;
            }
        }
    }
}

TEST(IsWindowBright, ComparesWithThePercentOfTheClampedWindow) {
    // 20 x 20, every pixel bright: a window cut to 5 x 20 by the right edge is bright.
    std::vector<unsigned char> image(400, 200);
    EXPECT_TRUE(IsWindowBright(CRectT(15, 0, 22, 20), 20, 20, image.data(), 110, 70));
    image.assign(400, 0);
    for (int y = 0; y < 20; ++y) image[y * 20 + 19] = 200;  // one bright column of the five
    // The clamped window is 5 x 20, 100 pixels, and the bright column gives 20 of them: 20 is not
    // above 20 percent, but is above 19.
    EXPECT_FALSE(IsWindowBright(CRectT(15, 0, 22, 20), 20, 20, image.data(), 110, 20));
    EXPECT_TRUE(IsWindowBright(CRectT(15, 0, 22, 20), 20, 20, image.data(), 110, 19));
}

TEST(ClearRect, ClearsTheInsidePartOnly) {
    auto image = Columns();
    // The window reaches past the right edge. Only columns 8 and 9 of rows 1 and 2 are zeroed,
    // nothing wraps into the next row, and the call returns 1.
    EXPECT_EQ(ClearRect(CRectT(8, 1, 6, 2), image.data(), 10, 4), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool cleared = x >= 8 && (y == 1 || y == 2);
            EXPECT_EQ(image[y * 10 + x], cleared ? 0 : x * 20) << x << "," << y;
        }
}

TEST(DiffMask, MarksLargeDifferencesOverBrightPixelsInsideTheRectangle) {
    // Row 0: differences 15 and 16 (level -1 means 15); row 1: a large difference over a pixel
    // of B below 120 and one at 120.
    std::vector<unsigned char> a = {100, 100, 7, 7, 0, 250, 250, 7};
    std::vector<unsigned char> b = {115, 116, 7, 7, 0, 110, 120, 7};
    std::vector<unsigned char> mask(8, 7);
    std::vector<unsigned char> difference(8, 7);
    // Inside the 3 x 2 rectangle, a difference above 15 becomes 255 and smaller ones are stored as
    // they are. The mask is 255 only where the difference is marked and B's pixel is at least 120,
    // so 250 against 110 is marked but unmasked. Column 3 lies outside and keeps 7.
    DiffMask(-1, mask.data(), difference.data(), a.data(), b.data(), CRectT(0, 0, 3, 2), 4, 2);
    EXPECT_EQ(difference, (std::vector<unsigned char>{15, 255, 0, 7, 0, 255, 255, 7}));
    EXPECT_EQ(mask, (std::vector<unsigned char>{0, 0, 0, 7, 0, 0, 255, 7}));
    // A level of 150 keeps differences of 140 and 130 as they are, and so unmasked.
    DiffMask(150, mask.data(), difference.data(), a.data(), b.data(), CRectT(0, 1, 3, 1), 4, 2);
    EXPECT_EQ(difference, (std::vector<unsigned char>{15, 255, 0, 7, 0, 140, 130, 7}));
    EXPECT_EQ(mask, (std::vector<unsigned char>{0, 0, 0, 7, 0, 0, 0, 7}));
}

TEST(CompareBalls, OrdersBySpeedAscending) {
    std::vector<CBall> balls(4);
    balls[0].m_speed = 30.0f;
    balls[1].m_speed = 10.0f;
    balls[2].m_speed = 20.0f;
    balls[3].m_speed = 10.0f;
    // CompareBalls returns -1, 1 or 0 from the speeds, with equal speeds giving 0, and as a sort
    // predicate it orders ascending.
    EXPECT_EQ(CompareBalls(&balls[1], &balls[0]), -1);
    EXPECT_EQ(CompareBalls(&balls[0], &balls[1]), 1);
    EXPECT_EQ(CompareBalls(&balls[1], &balls[3]), 0);
    std::sort(balls.begin(), balls.end(),
              [](const CBall& x, const CBall& y) { return CompareBalls(&x, &y) < 0; });
    EXPECT_EQ(balls.front().m_speed, 10.0f);
    EXPECT_EQ(balls.back().m_speed, 30.0f);
}

}  // namespace
