// The two-slot frame ring between a capture worker and a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/CFrameRing.h"
#include "core/ZeroedBuffer.h"
#include "platform/testing/manual_clock.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Frame(int length, unsigned char value) {
    return Bytes(length, value);
}

// Waits (without a time limit: the test's own timeout bounds it) until `count` readers are
// inside.
void AwaitReader(const CFrameRing& ring, int count = 1) {
    while (ring.ReadersInside() < count) std::this_thread::yield();
}

TEST(CFrameRing, ThirdFrameIsDroppedAndTheOlderTwoReadInOrder) {
    CFrameRing ring(16);
    EXPECT_TRUE(ring.WriteFrame(Frame(16, 1).data(), 16));
    EXPECT_TRUE(ring.WriteFrame(Frame(16, 2).data(), 16));
    EXPECT_FALSE(ring.WriteFrame(Frame(16, 3).data(), 16));
    Bytes out(16);
    ASSERT_TRUE(ring.ReadFrame(out.data(), 16, 0));
    EXPECT_EQ(out, Frame(16, 1));
    ASSERT_TRUE(ring.ReadFrame(out.data(), 16, 0));
    EXPECT_EQ(out, Frame(16, 2));
    EXPECT_FALSE(ring.ReadFrame(out.data(), 16, 0));
    // Both slots are free again, and the order continues.
    EXPECT_TRUE(ring.WriteFrame(Frame(16, 4).data(), 16));
    ASSERT_TRUE(ring.ReadFrame(out.data(), 16, 0));
    EXPECT_EQ(out, Frame(16, 4));
}

// Buffers of the slots' size move through the ring without a copy: the writer's buffer takes
// the free slot's memory, the reader's the frame's. A refused write leaves its buffer alone,
// and a buffer of another size is copied as a pointer would be.
TEST(CFrameRing, BuffersOfTheSlotSizeAreExchangedNotCopied) {
    CFrameRing ring(16);
    ZeroedBuffer<unsigned char> first(16), second(16), third(16), reader(16);
    std::memset(first, 1, 16);
    std::memset(second, 2, 16);
    std::memset(third, 3, 16);
    unsigned char* const firstMemory = first.get();
    unsigned char* const thirdMemory = third.get();
    ASSERT_TRUE(ring.WriteFrame(first, 16));
    EXPECT_NE(first.get(), firstMemory);
    ASSERT_TRUE(ring.WriteFrame(second, 16));
    EXPECT_FALSE(ring.WriteFrame(third, 16));
    EXPECT_EQ(third.get(), thirdMemory);
    EXPECT_EQ(Bytes(third.get(), third.get() + 16), Frame(16, 3));

    ASSERT_TRUE(ring.ReadFrame(reader, 16, 0));
    EXPECT_EQ(reader.get(), firstMemory);
    EXPECT_EQ(Bytes(reader.get(), reader.get() + 16), Frame(16, 1));
    Bytes out(16);
    ASSERT_TRUE(ring.ReadFrame(out.data(), 16, 0));
    EXPECT_EQ(out, Frame(16, 2));
    EXPECT_FALSE(ring.ReadFrame(reader, 16, 0));
    EXPECT_EQ(reader.get(), firstMemory);  // no frame: the buffer stays

    // A short frame in an exchanged buffer: its first bytes are the frame.
    std::memset(third, 4, 16);
    ASSERT_TRUE(ring.WriteFrame(third, 8));
    ASSERT_TRUE(ring.ReadFrame(reader, 8, 0));
    EXPECT_EQ(Bytes(reader.get(), reader.get() + 8), Frame(8, 4));

    ZeroedBuffer<unsigned char> small(8), large(32);
    std::memset(small, 5, 8);
    unsigned char* const smallMemory = small.get();
    unsigned char* const largeMemory = large.get();
    ASSERT_TRUE(ring.WriteFrame(small, 8));
    EXPECT_EQ(small.get(), smallMemory);
    ASSERT_TRUE(ring.ReadFrame(large, 8, 0));
    EXPECT_EQ(large.get(), largeMemory);
    EXPECT_EQ(Bytes(large.get(), large.get() + 8), Frame(8, 5));
    EXPECT_FALSE(ring.WriteFrame(first, 17));
    EXPECT_FALSE(ring.ReadFrame(reader, -1, 0));
}

TEST(CFrameRing, ItsReaderTellsTheProcessClockWhatItHasAndWhenItWaits) {
    using Change = platform::clock::Consumer::Change;
    platform::testing::ManualClock clock;
    platform::testing::ScopedDefaultSource asDefault(clock);
    CFrameRing ring(16);
    ring.SetConsumerTag(0x136C);
    Bytes out(16);
    EXPECT_TRUE(ring.WriteFrame(Frame(16, 1).data(), 16));
    EXPECT_TRUE(ring.WriteFrame(Frame(16, 2).data(), 16));
    EXPECT_FALSE(ring.WriteFrame(Frame(16, 3).data(), 16));  // dropped: nothing changes
    EXPECT_TRUE(ring.ReadFrame(out.data(), 16, 0));
    EXPECT_TRUE(ring.ReadFrame(out.data(), 16, 0));
    EXPECT_FALSE(ring.ReadFrame(out.data(), 16, 0));  // the reader comes for more
    EXPECT_FALSE(ring.PeekFrame(out.data(), 16, 0));  // a look ahead comes for more too
    EXPECT_TRUE(ring.WriteFrame(Frame(16, 4).data(), 16));
    ring.LetReaderGo();  // a stop: the frame left waits for nobody
    ring.Clear();        // clear already: nothing to tell
    ring.Close();
    EXPECT_EQ(clock.ConsumerChanges(), (std::vector<platform::testing::ConsumerChange>{
                                           {0x136C, Change::Added, 1},
                                           {0x136C, Change::Added, 2},
                                           {0x136C, Change::Took, 1},
                                           {0x136C, Change::Took, 0},
                                           {0x136C, Change::Waits, 0},
                                           {0x136C, Change::Waits, 0},
                                           {0x136C, Change::Added, 1},
                                           {0x136C, Change::Cleared, 0},
                                       }));
}

TEST(CFrameRing, APeekShowsTheOldestFrameAndLeavesItQueued) {
    CFrameRing ring(16);
    Bytes head(4, 0);
    EXPECT_FALSE(ring.PeekFrame(head.data(), 4, 0));
    EXPECT_FALSE(ring.PeekFrame(head.data(), 17, 0));
    ASSERT_TRUE(ring.WriteFrame(Frame(16, 1).data(), 16));
    ASSERT_TRUE(ring.WriteFrame(Frame(16, 2).data(), 16));
    ASSERT_TRUE(ring.PeekFrame(head.data(), 4, 0));
    EXPECT_EQ(head, Frame(4, 1));
    Bytes out(16);
    ASSERT_TRUE(ring.ReadFrame(out.data(), 16, 0));
    EXPECT_EQ(out, Frame(16, 1));
    // The second frame is the oldest now; a peek waits for a frame as a read does.
    ASSERT_TRUE(ring.PeekFrame(head.data(), 4, 0));
    EXPECT_EQ(head, Frame(4, 2));
    ASSERT_TRUE(ring.ReadFrame(out.data(), 16, 0));
    std::thread writer([&] {
        AwaitReader(ring);
        ring.WriteFrame(Frame(16, 3).data(), 16);
    });
    EXPECT_TRUE(ring.PeekFrame(head.data(), 4, CFrameRing::kWaitForever));
    writer.join();
    EXPECT_EQ(head, Frame(4, 3));
    ring.Close();
    EXPECT_FALSE(ring.PeekFrame(head.data(), 4, 0));
}

TEST(CFrameRing, TimeoutZeroOnAnEmptyRingReturnsAtOnce) {
    CFrameRing ring(8);
    Bytes out(8, 9);
    EXPECT_FALSE(ring.ReadFrame(out.data(), 8, 0));
    EXPECT_EQ(out, Frame(8, 9));
}

TEST(CFrameRing, ShortTimeoutOnAnEmptyRingReturnsFalse) {
    CFrameRing ring(8);
    Bytes out(8, 9);
    EXPECT_FALSE(ring.ReadFrame(out.data(), 8, 5));
    EXPECT_EQ(out, Frame(8, 9));
}

TEST(CFrameRing, RefusesNullOversizeAndNegativeLengths) {
    CFrameRing ring(8);
    EXPECT_FALSE(ring.WriteFrame(nullptr, 8));
    EXPECT_FALSE(ring.WriteFrame(Frame(9, 1).data(), 9));
    EXPECT_FALSE(ring.WriteFrame(Frame(8, 1).data(), -1));
    ASSERT_TRUE(ring.WriteFrame(Frame(8, 1).data(), 8));
    Bytes out(16, 0);
    EXPECT_FALSE(ring.ReadFrame(out.data(), 9, 0));
    EXPECT_FALSE(ring.ReadFrame(out.data(), -1, 0));
    EXPECT_FALSE(ring.ReadFrame(nullptr, 8, 0));
    EXPECT_EQ(out, Frame(16, 0));
    // The refused reads left the frame queued.
    EXPECT_TRUE(ring.ReadFrame(out.data(), 8, 0));
}

// A frame read without waiting leaves the reader's wake-up behind; the next read on the empty
// ring must still wait for the next frame instead of returning without one.
TEST(CFrameRing, ReadAfterAnUnwaitedReadWaitsForTheNextFrame) {
    CFrameRing ring(8);
    Bytes out(8);
    ASSERT_TRUE(ring.WriteFrame(Frame(8, 1).data(), 8));
    ASSERT_TRUE(ring.ReadFrame(out.data(), 8, 0));
    bool read = false;
    Bytes next(8);
    std::thread reader([&] { read = ring.ReadFrame(next.data(), 8, CFrameRing::kWaitForever); });
    AwaitReader(ring);
    ASSERT_TRUE(ring.WriteFrame(Frame(8, 2).data(), 8));
    reader.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(next, Frame(8, 2));
}

// The ring wakes only threads that wait: a reader that lost the first frame to the other, or
// found its slot still being copied out, must still be woken by the second frame or the
// copy's end.
TEST(CFrameRing, TwoWaitingReadersEachTakeOneOfTwoFrames) {
    CFrameRing ring(64);
    Bytes first(64), second(64);
    bool readFirst = false, readSecond = false;
    std::thread a([&] { readFirst = ring.ReadFrame(first.data(), 64, CFrameRing::kWaitForever); });
    std::thread b(
        [&] { readSecond = ring.ReadFrame(second.data(), 64, CFrameRing::kWaitForever); });
    AwaitReader(ring, 2);
    ASSERT_TRUE(ring.WriteFrame(Frame(64, 1).data(), 64));
    ASSERT_TRUE(ring.WriteFrame(Frame(64, 2).data(), 64));
    a.join();
    b.join();
    ASSERT_TRUE(readFirst);
    ASSERT_TRUE(readSecond);
    EXPECT_NE(first, second);
    for (const Bytes* frame : {&first, &second})
        EXPECT_TRUE(*frame == Frame(64, 1) || *frame == Frame(64, 2));
}

TEST(CFrameRing, ClearDropsQueuedFramesAndTheNextReadWaits) {
    CFrameRing ring(4);
    ASSERT_TRUE(ring.WriteFrame(Frame(4, 1).data(), 4));
    ASSERT_TRUE(ring.WriteFrame(Frame(4, 2).data(), 4));
    ring.Clear();
    Bytes out(4);
    EXPECT_FALSE(ring.ReadFrame(out.data(), 4, 0));
    EXPECT_FALSE(ring.ReadFrame(out.data(), 4, 5));
    ASSERT_TRUE(ring.WriteFrame(Frame(4, 3).data(), 4));
    ASSERT_TRUE(ring.WriteFrame(Frame(4, 4).data(), 4));
    ASSERT_TRUE(ring.ReadFrame(out.data(), 4, 0));
    EXPECT_EQ(out, Frame(4, 3));
    ASSERT_TRUE(ring.ReadFrame(out.data(), 4, 0));
    EXPECT_EQ(out, Frame(4, 4));
}

TEST(CFrameRing, CloseWakesAWaitingReaderAndRefusesLaterCalls) {
    CFrameRing ring(4);
    bool read = true;
    Bytes out(4, 7);
    std::thread reader([&] { read = ring.ReadFrame(out.data(), 4, CFrameRing::kWaitForever); });
    AwaitReader(ring);
    ring.Close();
    reader.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(out, Frame(4, 7));
    EXPECT_FALSE(ring.WriteFrame(Frame(4, 1).data(), 4));
    EXPECT_FALSE(ring.ReadFrame(out.data(), 4, 0));
}

TEST(CFrameRing, AGoneSourceWakesAWaitingReaderAndLaterReadsFailAtOnceUntilItIsBack) {
    CFrameRing ring(4);
    bool read = true;
    Bytes out(4, 7);
    std::thread reader([&] { read = ring.ReadFrame(out.data(), 4, CFrameRing::kWaitForever); });
    AwaitReader(ring);
    ring.SetSourceGone(true);
    reader.join();
    EXPECT_FALSE(read);
    EXPECT_FALSE(ring.ReadFrame(out.data(), 4, CFrameRing::kWaitForever));
    // A frame queued before the source went is still read.
    ring.SetSourceGone(false);
    ASSERT_TRUE(ring.WriteFrame(Frame(4, 1).data(), 4));
    ring.SetSourceGone(true);
    EXPECT_TRUE(ring.ReadFrame(out.data(), 4, CFrameRing::kWaitForever));
    EXPECT_EQ(out, Frame(4, 1));
    EXPECT_FALSE(ring.ReadFrame(out.data(), 4, CFrameRing::kWaitForever));
    ring.SetSourceGone(false);
    EXPECT_FALSE(ring.ReadFrame(out.data(), 4, 1));
    ASSERT_TRUE(ring.WriteFrame(Frame(4, 2).data(), 4));
    EXPECT_TRUE(ring.ReadFrame(out.data(), 4, CFrameRing::kWaitForever));
}

// Destroying the ring under a reader that waits without limit must wake it with false and
// free nothing it still uses (the address sanitizer build checks the second part).
TEST(CFrameRing, DestructionWakesAWaitingReader) {
    auto ring = std::make_unique<CFrameRing>(1024);
    CFrameRing* raw = ring.get();
    std::atomic<bool> read{true};
    Bytes out(1024, 7);
    std::thread reader([&] { read = raw->ReadFrame(out.data(), 1024, CFrameRing::kWaitForever); });
    AwaitReader(*raw);
    ring.reset();
    reader.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(out, Frame(1024, 7));
}

// Frame k carries k in its first four bytes and a byte pattern of k everywhere else, so a
// frame torn between two writes, or read from a slot being refilled, is seen.
constexpr int kFrameBytes = 16 * 1024;

void Stamp(unsigned char* frame, std::uint32_t k) {
    std::memcpy(frame, &k, sizeof k);
    for (size_t i = sizeof k; i < kFrameBytes; ++i)
        frame[i] = static_cast<unsigned char>(k * 31 + i);
}

bool Intact(const unsigned char* frame, std::uint32_t* k) {
    std::memcpy(k, frame, sizeof *k);
    for (size_t i = sizeof *k; i < kFrameBytes; ++i)
        if (frame[i] != static_cast<unsigned char>(*k * 31 + i)) return false;
    return true;
}

// One writer (which also clears the ring now and then, as the capture worker does at its
// start and end) and one reader: every frame read is whole, and frames arrive in order, whether
// each side copies its frames or exchanges its buffer for the slot.
TEST(CFrameRing, WriterReaderStress) {
    constexpr std::uint32_t kFrames = 8000;
    for (const bool writerExchanges : {false, true})
        for (const bool readerExchanges : {false, true}) {
            SCOPED_TRACE(testing::Message() << "writer exchanges " << writerExchanges
                                            << ", reader exchanges " << readerExchanges);
            CFrameRing ring(kFrameBytes);
            std::atomic<bool> writerDone{false};
            std::uint32_t queued = 0;
            std::thread writer([&] {
                ZeroedBuffer<unsigned char> frame(kFrameBytes);
                for (std::uint32_t k = 1; k <= kFrames; ++k) {
                    Stamp(frame, k);
                    if (writerExchanges ? ring.WriteFrame(frame, kFrameBytes)
                                        : ring.WriteFrame(frame.get(), kFrameBytes))
                        ++queued;
                    if (k % 13 == 0) ring.Clear();
                }
                writerDone = true;
            });
            std::uint32_t read = 0, torn = 0, outOfOrder = 0, last = 0;
            ZeroedBuffer<unsigned char> frame(kFrameBytes);
            for (;;) {
                const bool done = writerDone;
                if (readerExchanges ? ring.ReadFrame(frame, kFrameBytes, 2)
                                    : ring.ReadFrame(frame.get(), kFrameBytes, 2)) {
                    std::uint32_t k;
                    if (!Intact(frame, &k)) ++torn;
                    if (k <= last) ++outOfOrder;
                    last = k;
                    ++read;
                } else if (done) {
                    break;
                }
            }
            writer.join();
            EXPECT_EQ(torn, 0u);
            EXPECT_EQ(outOfOrder, 0u);
            EXPECT_GT(read, 0u);
            EXPECT_LE(read, queued);
        }
}

}  // namespace
