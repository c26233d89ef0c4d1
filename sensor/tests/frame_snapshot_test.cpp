// The frame snapshot: readers beside the capture thread always see one whole frame.
#include "camera/frame_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBytes = 320 * 320;

// Before Allocate there is no buffer, so CopyLatest reports false and the Publish has nowhere to
// go. After Allocate the buffer reads as zeros and the count stays at 0, which shows that the
// earlier Publish left no trace.
TEST(FrameSnapshot, IsEmptyUntilAllocatedAndZeroUntilTheFirstPublication) {
    FrameSnapshot snapshot;
    std::vector<unsigned char> out(kBytes, 7);
    EXPECT_FALSE(snapshot.CopyLatest(out.data()));
    snapshot.Publish(out.data());  // nowhere to go: ignored
    ASSERT_TRUE(snapshot.Allocate(kBytes));
    ASSERT_TRUE(snapshot.CopyLatest(out.data()));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[kBytes - 1], 0);
    EXPECT_EQ(snapshot.PublishedCount(), 0u);
}

TEST(FrameSnapshot, AReaderGetsTheLatestFrameAndKeepsItWhileReading) {
    FrameSnapshot snapshot;
    ASSERT_TRUE(snapshot.Allocate(kBytes));
    std::vector<unsigned char> frame(kBytes, 1);
    snapshot.Publish(frame.data());
    frame.assign(kBytes, 2);
    snapshot.Publish(frame.data());
    // Read hands the callback the latest frame, which holds 2s. The publishes made inside the
    // callback must land in another buffer, because the same pointer still shows 2 at both ends of
    // the frame afterwards.
    snapshot.Read([&](const unsigned char* latest) {
        EXPECT_EQ(latest[100], 2);
        // Frames published meanwhile never land in the frame being read.
        for (unsigned char value = 3; value < 10; ++value) {
            frame.assign(kBytes, value);
            snapshot.Publish(frame.data());
        }
        EXPECT_EQ(latest[100], 2);
        EXPECT_EQ(latest[kBytes - 1], 2);
    });
    std::vector<unsigned char> out(kBytes);
    snapshot.CopyLatest(out.data());
    // Two publishes before Read and seven inside it (values 3 to 9) make nine in all. The last of
    // them, 9, is what a later copy returns.
    EXPECT_EQ(out[100], 9);
    EXPECT_EQ(snapshot.PublishedCount(), 9u);
}

TEST(FrameSnapshot, ReadersOnOtherThreadsNeverSeeHalfAFrame) {
    FrameSnapshot snapshot;
    ASSERT_TRUE(snapshot.Allocate(kBytes));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};

    // Each published frame is filled with a single value, k & 0xff, so a reader that sees two
    // different values inside one frame has caught a torn frame.
    std::thread publisher([&] {
        std::vector<unsigned char> frame(kBytes);
        for (int k = 1; !stop; ++k) {
            std::memset(frame.data(), k & 0xff, kBytes);
            snapshot.Publish(frame.data());
        }
    });
    auto reader = [&] {
        while (reads < 2000) {
            snapshot.Read([&](const unsigned char* latest) {
                const unsigned char first = latest[0];
                // Every 97th byte and the last byte are checked against the first byte. A mismatch
                // means the frame changed while it was being read.
                for (std::size_t i = 0; i < kBytes; i += 97)
                    if (latest[i] != first) ++torn;
                if (latest[kBytes - 1] != first) ++torn;
            });
            ++reads;
        }
    };
    std::thread firstReader(reader);
    std::thread secondReader(reader);
    firstReader.join();
    secondReader.join();
    // The publisher is stopped only after both readers have made their 2000 reads, so frames keep
    // being written for the whole time the readers run.
    stop = true;
    publisher.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
