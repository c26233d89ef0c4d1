// The frame snapshot: readers beside the capture thread always see one whole frame.
#include "camera/frame_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBytes = 320 * 320;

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

// A publisher's buffer of one frame, as the capture thread's buffers are.
std::unique_ptr<unsigned char[]> FrameOf(unsigned char value) {
    auto frame = std::make_unique<unsigned char[]>(kBytes);
    std::memset(frame.get(), value, kBytes);
    return frame;
}

TEST(FrameSnapshot, HandsTheReaderThePublishedBufferItselfUntilThePublisherWritesItAgain) {
    FrameSnapshot snapshot;
    ASSERT_TRUE(snapshot.Allocate(kBytes));
    auto published = FrameOf(1);
    auto other = FrameOf(5);
    const unsigned char* const first = published.get();
    snapshot.Publish(published.get());
    snapshot.Read([&](const unsigned char* latest) { EXPECT_EQ(latest, first); });  // no copy

    // A buffer no reader can see is left to the publisher; the latest one is exchanged, and
    // the readers keep it whole while the publisher writes what it got in its place.
    snapshot.PrepareWrite(other);
    EXPECT_EQ(other[0], 5);
    snapshot.PrepareWrite(published);
    ASSERT_NE(published.get(), first);
    std::memset(published.get(), 2, kBytes);
    std::vector<unsigned char> out(kBytes);
    ASSERT_TRUE(snapshot.CopyLatest(out.data()));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[kBytes - 1], 1);
    snapshot.Publish(published.get());
    ASSERT_TRUE(snapshot.CopyLatest(out.data()));
    EXPECT_EQ(out[kBytes - 1], 2);
    EXPECT_EQ(snapshot.PublishedCount(), 2u);
}

TEST(FrameSnapshot, AReaderGetsTheLatestFrameAndKeepsItWhileReading) {
    FrameSnapshot snapshot;
    ASSERT_TRUE(snapshot.Allocate(kBytes));
    auto frame = FrameOf(1);
    snapshot.Publish(frame.get());
    snapshot.PrepareWrite(frame);
    std::memset(frame.get(), 2, kBytes);
    snapshot.Publish(frame.get());
    snapshot.Read([&](const unsigned char* latest) {
        EXPECT_EQ(latest[100], 2);
        // Frames published meanwhile never land in the frame being read.
        for (unsigned char value = 3; value < 10; ++value) {
            snapshot.PrepareWrite(frame);
            std::memset(frame.get(), value, kBytes);
            snapshot.Publish(frame.get());
        }
        EXPECT_EQ(latest[100], 2);
        EXPECT_EQ(latest[kBytes - 1], 2);
    });
    std::vector<unsigned char> out(kBytes);
    snapshot.CopyLatest(out.data());
    EXPECT_EQ(out[100], 9);
    EXPECT_EQ(snapshot.PublishedCount(), 9u);
}

TEST(FrameSnapshot, ReadersOnOtherThreadsNeverSeeHalfAFrame) {
    FrameSnapshot snapshot;
    ASSERT_TRUE(snapshot.Allocate(kBytes));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};

    // Five buffers in turn, as the capture thread's current frame and its history.
    std::thread publisher([&] {
        std::vector<std::unique_ptr<unsigned char[]>> buffers;
        for (int k = 0; k < 5; ++k) buffers.push_back(FrameOf(0));
        for (int k = 1; !stop; ++k) {
            auto& frame = buffers[static_cast<std::size_t>(k) % buffers.size()];
            snapshot.PrepareWrite(frame);
            std::memset(frame.get(), k & 0xff, kBytes);
            snapshot.Publish(frame.get());
        }
    });
    auto reader = [&] {
        while (reads < 2000) {
            snapshot.Read([&](const unsigned char* latest) {
                const unsigned char first = latest[0];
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
    stop = true;
    publisher.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
