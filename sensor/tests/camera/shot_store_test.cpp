// The shot store keeps each image as the whole frame it was given, whatever its slot held
// before: a copy of the part that may differ from 0 leaves no pixel of an earlier image.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "camera/shot_store.h"

namespace {

constexpr int kW = 40, kH = 30;

// A frame of noise inside the rectangle and 0 outside it.
std::vector<unsigned char> ZeroOutside(std::mt19937& random, const CRectT& rect) {
    std::vector<unsigned char> frame(kW * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (x >= rect.m_x && x < rect.m_x + rect.m_width && y >= rect.m_y &&
                y < rect.m_y + rect.m_height)
                frame[y * kW + x] = static_cast<unsigned char>(1 + random() % 255);
    return frame;
}

TEST(ShotStore, ASlotHoldsExactlyTheLastImageCopiedIntoIt) {
    ShotStore store;
    ASSERT_TRUE(store.Make(kW * kH));
    std::mt19937 random(3);
    const CRectT whole(0, 0, kW, kH);
    // Each image in turn into the same slot: wider, narrower, overlapping, past the edges,
    // empty, the whole frame, and a smaller image of another shape.
    const CRectT rects[] = {{5, 4, 20, 10},  {8, 6, 10, 5},  {0, 0, kW, kH}, {30, 20, 30, 30},
                            {-5, -5, 12, 9}, {10, 10, 0, 5}, {2, 25, 36, 5}, {12, 1, 3, 28}};
    for (const CRectT& rect : rects) {
        SCOPED_TRACE(testing::Message()
                     << rect.m_x << "," << rect.m_y << " " << rect.m_width << "x" << rect.m_height);
        const std::vector<unsigned char> frame = ZeroOutside(random, rect);
        store.Copy(0, frame.data(), kW, kH, rect);
        ASSERT_EQ(std::vector<unsigned char>(store.pixels.get(), store.pixels.get() + kW * kH),
                  frame);
        // The same content given as a whole frame lands the same.
        store.Copy(1, frame.data(), kW, kH, whole);
        ASSERT_EQ(std::vector<unsigned char>(store.pixels.get() + kW * kH,
                                             store.pixels.get() + 2 * kW * kH),
                  frame);
    }
    // A smaller image of another shape in a slot that held a whole frame: nothing of the frame
    // before stays, and a copy of a part takes that part alone.
    const std::vector<unsigned char> small = ZeroOutside(random, CRectT(0, 0, 7, 5));
    store.Copy(1, small.data(), 7, 5, CRectT(0, 0, 7, 5));
    store.Copy(1, small.data(), 7, 5, CRectT(2, 1, 3, 3));
    std::vector<unsigned char> expected(kW * kH, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 5; ++x) expected[y * 7 + x] = small[y * 7 + x];
    EXPECT_EQ(
        std::vector<unsigned char>(store.pixels.get() + kW * kH, store.pixels.get() + 2 * kW * kH),
        expected);
}

}  // namespace
