// The search's fused pass gives what DiffMask and the whole image's count table give, with
// every kernel the processor has, for any rectangle and level.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/change_pass.h"
#include "analysis/pixel_count_table.h"
#include "common/pixel_helpers.h"

namespace {

using change_pass::Kernel;

// Names each kernel in the failure trace.
struct Case {
    const char* name;
    Kernel kernel;
};
constexpr Case kKernels[] = {
    {"scalar", Kernel::kScalar}, {"sse2", Kernel::kSse2}, {"avx2", Kernel::kAvx2}};

// The search's frames: the change itself exceeds the level (or equals it) in patches, and B
// lies on both sides of the mask's brightness limit.
std::vector<unsigned char> Noise(std::mt19937& random, std::size_t bytes) {
    // Each pixel takes the low byte of the generator's raw output.
    std::vector<unsigned char> image(bytes);
    for (auto& pixel : image) pixel = static_cast<unsigned char>(random());
    return image;
}

TEST(ChangePass, GivesDiffMaskAndTheWholeImagesCountsOverItsRectangle) {
    // A fixed seed makes every run draw the same images and rectangles.
    std::mt19937 random(11);
    struct Size {
        int width, height;
    };
    // A large square, a width of 97 that is not a multiple of 16 or 32, and a single pixel.
    for (const Size size : {Size{320, 320}, Size{97, 33}, Size{1, 1}}) {
        const auto bytes = static_cast<std::size_t>(size.width) * size.height;
        std::vector<unsigned char> a = Noise(random, bytes);
        std::vector<unsigned char> b = Noise(random, bytes);
        // Every third pixel changes by exactly 15, wrapping past 255 (a 250 becomes 9), so level
        // 15 meets changes equal to it.
        for (std::size_t i = 0; i < bytes; i += 3) b[i] = static_cast<unsigned char>(a[i] + 15);
        // Every seventh pixel from 1 is the same in both images, 255 where i is odd and 0 where it
        // is even, overriding the loop above: i = 1 gives 255, i = 8 gives 0.
        for (std::size_t i = 1; i < bytes; i += 7)
            b[i] = a[i] = static_cast<unsigned char>(255 * (i & 1));
        // Both coordinates come from the width's range, so on the 97 x 33 image many rectangles
        // lie below it; extents run from -3, giving empty and negative sizes.
        std::uniform_int_distribution<int> edge(-20, size.width + 20);
        std::uniform_int_distribution<int> extent(-3, size.width + 40);
        // Levels from -1 to 300 cover the extremes of a byte and one beyond it.
        for (int level : {-1, 0, 15, 119, 254, 255, 300}) {
            for (int r = 0; r < 12; ++r) {
                const CRectT rect(edge(random), edge(random), extent(random), extent(random));
                // Before: both work frames zeroed, DiffMask, the whole mask's table.
                std::vector<unsigned char> mask(bytes, 0), difference(bytes, 0);
                DiffMask(level, mask.data(), difference.data(), a.data(), b.data(), rect,
                         size.width, size.height);
                std::vector<std::uint32_t> wholeStorage(
                    PixelCountTable::Entries(size.width, size.height));
                PixelCountTable whole(wholeStorage.data(), size.width, size.height);
                whole.Build(mask.data(), 0);

                for (const Case& kernel : kKernels) {
                    if (!change_pass::Available(kernel.kernel)) continue;
                    SCOPED_TRACE(testing::Message()
                                 << kernel.name << " " << size.width << "x" << size.height
                                 << " level " << level << " rect " << rect.m_x << "," << rect.m_y
                                 << " " << rect.m_width << "x" << rect.m_height);
                    std::vector<unsigned char> fastMask(bytes, 0), fastDifference(bytes, 0);
                    std::vector<std::uint32_t> storage(
                        PixelCountTable::Entries(size.width, size.height));
                    PixelCountTable table(storage.data(), size.width, size.height);
                    table.BuildChange(level, fastMask.data(), fastDifference.data(), a.data(),
                                      b.data(), rect, kernel.kernel);
                    ASSERT_EQ(fastMask, mask);
                    ASSERT_EQ(fastDifference, difference);
                    // Queries get a third of the drawn extent, from -1 up to 120 on the 320 image.
                    for (int k = 0; k < 400; ++k) {
                        const CRectT query(edge(random), edge(random), extent(random) / 3,
                                           extent(random) / 3);
                        ASSERT_EQ(table.Count(query), whole.Count(query))
                            << "query " << query.m_x << "," << query.m_y << " " << query.m_width
                            << "x" << query.m_height;
                    }
                }
            }
        }
    }
}

TEST(ChangePass, LeavesThePixelsOutsideItsRectangle) {
    constexpr int kSide = 40;
    // Every pixel changes by 200.
    std::vector<unsigned char> a(kSide * kSide, 0), b(kSide * kSide, 200);
    for (const Case& kernel : kKernels) {
        if (!change_pass::Available(kernel.kernel)) continue;
        SCOPED_TRACE(kernel.name);
        // Sentinels 7 and 9 show any write outside the rectangle.
        std::vector<unsigned char> mask(kSide * kSide, 7), difference(kSide * kSide, 9);
        std::vector<std::uint32_t> storage(PixelCountTable::Entries(kSide, kSide));
        PixelCountTable table(storage.data(), kSide, kSide);
        // The rectangle covers columns 3 to 35 and rows 5 to 24, as the inside test below checks.
        table.BuildChange(-1, mask.data(), difference.data(), a.data(), b.data(),
                          CRectT(3, 5, 33, 20), kernel.kernel);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool inside = x >= 3 && x < 36 && y >= 5 && y < 25;
                ASSERT_EQ(mask[y * kSide + x], inside ? 255 : 7) << x << "," << y;
                ASSERT_EQ(difference[y * kSide + x], inside ? 255 : 9) << x << "," << y;
            }
        // The counts know only the rectangle's pixels.
        EXPECT_EQ(table.Count(CRectT(0, 0, kSide, kSide)), 33 * 20);
        // Columns 0 to 2 lie left of the rectangle.
        EXPECT_EQ(table.Count(CRectT(0, 0, 3, kSide)), 0);
        // Columns 30 to 39 and rows 20 to 29 overlap it in columns 30 to 35 and rows 20 to 24.
        EXPECT_EQ(table.Count(CRectT(30, 20, 10, 10)), 6 * 5);
    }
}

}  // namespace
