#include "common/side_shot_block.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/testing/eventually.h"

TEST(SideShotBlock, IsTakenOnlyWhenAllFourValuesAreSet) {
    struct Case {
        float speed, HAngle;
        int x, y;
        bool taken;
    };
    for (auto c : {Case{40.f, 2.5f, 10, 20, true}, Case{SHOT_NO_VALUE, 2.5f, 10, 20, false},
                   Case{40.f, SHOT_NO_VALUE, 10, 20, false}, Case{40.f, 2.5f, 0, 20, false},
                   Case{40.f, 2.5f, 10, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.speed << " " << c.HAngle << " " << c.x << "," << c.y);
        SideShotBlock block;
        block.Publish({c.speed, c.HAngle, CRectT(c.x, c.y, 18, 19)});
        SideShotValues values;
        EXPECT_EQ(block.TakeIfComplete(values), c.taken);
        if (c.taken) {
            EXPECT_EQ(values.speed, c.speed);
            EXPECT_EQ(values.ballArea.m_width, 18);
            EXPECT_FALSE(block.Peek().IsComplete());  // taking empties it
        } else {
            EXPECT_EQ(values.speed, SHOT_NO_VALUE);  // the caller's copy is left alone
            EXPECT_EQ(block.Peek().speed, c.speed);  // and so is the block
        }
    }
}

// Empty, and the empty result that a left-handed putt's side camera publishes.
TEST(SideShotBlock, EmptyAndAnEmptyPublicationClearEveryField) {
    for (const bool byPublication : {false, true}) {
        SCOPED_TRACE(byPublication ? "an empty publication" : "Empty");
        SideShotBlock block;
        block.Publish({40.f, 2.5f, CRectT(10, 20, 18, 19)});
        if (byPublication)
            block.Publish(SideShotValues{});
        else
            block.Empty();
        SideShotValues v = block.Peek();
        EXPECT_EQ(v.speed, SHOT_NO_VALUE);
        EXPECT_EQ(v.HAngle, SHOT_NO_VALUE);
        EXPECT_EQ(v.ballArea.m_x + v.ballArea.m_y + v.ballArea.m_width + v.ballArea.m_height, 0);
    }
}

// The main camera never sees a mix of two publications: the side camera publishes without a
// pause until the reader has taken and checked enough results.
TEST(SideShotBlock, AReaderNeverTakesAHalfWrittenResult) {
    constexpr int kResults = 2000;
    SideShotBlock block;
    std::atomic<bool> stop{false};
    std::thread side([&] {
        for (int i = 1; !stop; i = i % 100000 + 1)
            block.Publish({float(i), float(i), CRectT(i, i, i, i)});
    });
    int taken = 0;
    int mixed = 0;
    const bool tookEnough = platform::testing::Eventually(
        [&] {
            SideShotValues v;
            if (block.TakeIfComplete(v)) {
                ++taken;
                if (v.HAngle != v.speed || float(v.ballArea.m_x) != v.speed ||
                    v.ballArea.m_height != v.ballArea.m_x)
                    ++mixed;
            }
            return taken >= kResults;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(0));
    stop = true;
    side.join();
    EXPECT_TRUE(tookEnough) << taken << " results taken";
    EXPECT_EQ(mixed, 0);
}

// The main camera's wait for the side camera ends with the publication, not with its time.
TEST(SideShotBlock, AWaitEndsWhenTheSideCameraPublishes) {
    SideShotBlock block;
    EXPECT_FALSE(block.WaitUntilComplete(std::chrono::microseconds(100)));
    std::atomic<bool> waiting{false};
    std::thread side([&] {
        while (!waiting) std::this_thread::yield();
        block.Publish({40.f, 2.5f, CRectT(10, 20, 18, 19)});
    });
    waiting = true;
    // Bounded: a publication that did not wake the wait would end it only after a minute.
    EXPECT_TRUE(block.WaitUntilComplete(std::chrono::minutes(1)));
    side.join();
    SideShotValues v;
    EXPECT_TRUE(block.TakeIfComplete(v));  // the wait left the values in the block
    EXPECT_EQ(v.speed, 40.f);
    // A block emptied again is not complete: the wait runs out.
    EXPECT_FALSE(block.WaitUntilComplete(std::chrono::microseconds(100)));
}
