// The summed-area counts must give exactly what the pixel-by-pixel count gives, with every
// kernel the processor has.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/pixel_count_table.h"
#include "common/pixel_helpers.h"

namespace {

TEST(PixelCountTable, MatchesCountPixelsAboveForAnyRectangleAndLevel) {
    struct Size {
        int width, height;
    };
    std::mt19937 random(7);
    for (const Size size : {Size{320, 320}, Size{37, 11}, Size{1, 1}}) {
        std::vector<unsigned char> image(static_cast<std::size_t>(size.width) * size.height);
        for (auto& pixel : image) pixel = static_cast<unsigned char>(random());
        // Rows of nothing bright, whose counts repeat the row above's.
        for (int y = 0; y < size.height; y += 3)
            for (int x = 0; x < size.width; ++x) image[y * size.width + x] = 0;
        std::vector<std::uint32_t> storage(PixelCountTable::Entries(size.width, size.height));
        PixelCountTable table(storage.data(), size.width, size.height);
        for (int level : {-1, 0, 60, 130, 254, 255})
            for (change_pass::Kernel kernel :
                 {change_pass::Kernel::kScalar, change_pass::Kernel::kSse2,
                  change_pass::Kernel::kAvx2}) {
                if (!change_pass::Available(kernel)) continue;
                table.Build(image.data(), level, kernel);
                std::uniform_int_distribution<int> edge(-40, size.width + 40);
                std::uniform_int_distribution<int> extent(-5, size.width + 60);
                for (int k = 0; k < 2000; ++k) {
                    const CRectT rect(edge(random), edge(random), extent(random), extent(random));
                    ASSERT_EQ(table.Count(rect),
                              CountPixelsAbove(rect, size.width, size.height, image.data(), level))
                        << size.width << "x" << size.height << " level " << level << " rect "
                        << rect.m_x << "," << rect.m_y << " " << rect.m_width << "x"
                        << rect.m_height << " kernel " << static_cast<int>(kernel);
                }
            }
    }
}

TEST(PixelCountTable, BrightWindowsAreClampedFirst) {
    std::vector<unsigned char> image(10 * 10, 0);
    for (int y = 0; y < 10; ++y) image[y * 10 + 9] = 200;  // the last column
    std::vector<std::uint32_t> storage(PixelCountTable::Entries(10, 10));
    PixelCountTable table(storage.data(), 10, 10);
    table.Build(image.data(), 100);
    // {9, 0, 4, 10} clamps to one column of 10 bright pixels: 10 > 50 % of 10.
    EXPECT_TRUE(table.IsBright(CRectT(9, 0, 4, 10), 50));
    // A window past the right edge clamps to width 0: nothing is bright.
    EXPECT_FALSE(table.IsBright(CRectT(12, 0, 4, 10), 0));
    EXPECT_FALSE(table.IsBright(CRectT(8, 0, 2, 10), 50));  // exactly half: not more
}

}  // namespace
