/*
 * These cases are a contract: the same expectations must hold for whichever backend the
 * UsbContract fixture supplies. Each case uses the fixture's env() to plug devices at numbered
 * ports and to send frames. It then drives Device and BulkInEndpoint through the usual cycle:
 * Begin arms a slot with a buffer, Wait blocks until it ends, and Finish reports the bytes and
 * frees the slot for reuse. Frame bytes are checked against FrameByte, so a frame that is torn,
 * shifted or written after its slot ended is detected.
 */
#include "usb_contract.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/usb/device.h"

namespace usb_contract {

namespace {

using platform::usb::BulkInEndpoint;
using platform::usb::Device;
using platform::usb::Direction;
using platform::usb::kDefaultDriverGroup;
using platform::usb::kDriverGroups;
using platform::usb::Transfer;

using Buffer = std::vector<std::uint8_t>;

// Reads 8 bytes as a little-endian number, with p[7] most significant. For example, bytes 05 01 00
// 00 00 00 00 00 give 0x105. A wrong sequence makes IsFramePart fail instead of passing silently.
std::uint64_t SequenceOf(const std::uint8_t* p) {
    std::uint64_t s = 0;
    for (int i = 7; i >= 0; --i) s = (s << 8) | p[i];
    return s;
}

// True when `n` bytes at `p` are bytes [offset, offset + n) of frame `sequence`.
bool IsFramePart(const std::uint8_t* p, std::size_t n, std::uint64_t sequence, std::size_t offset) {
    // Compares every byte with FrameByte at its offset within the frame; n of 0 is true.
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != FrameByte(sequence, offset + i)) return false;
    return true;
}

// Copies the data because VendorTransfer takes a mutable pointer and updates the length. The bytes
// go to kWriteScratch, and the vendor-request case reads them back through kReadScratch.
bool Write(Device& device, const Buffer& data) {
    Buffer copy = data;
    std::size_t length = copy.size();
    return device.VendorTransfer({Direction::Out, kWriteScratch}, copy.data(), length);
}

// Devices are plugged out of port order. The default group must count its two products by port, 1
// before 3, and skip ports 2 and 4.
TEST_P(UsbContract, GroupsCountTheirKnownProductsInPortOrder) {
    env().Plug(3, 0x136D);
    env().Plug(1, 0x136C);
    env().Plug(2, 0x120C);  // the vendor's, but no driver takes it
    env().Plug(4, 0x120A);  // the first group's
    Device cameras(kDefaultDriverGroup);
    ASSERT_EQ(cameras.DeviceCount(), 2);
    struct Case {
        int n;
        bool opens;
        std::uint16_t productId;
    };
    // Index 2 and index -1 are out of range. Their Open must fail, and the ids must read 0 even
    // right after the successful Open of index 1.
    for (auto c :
         {Case{0, true, 0x136C}, Case{1, true, 0x136D}, Case{2, false, 0}, Case{-1, false, 0}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(cameras.Open(c.n), c.opens);
        EXPECT_EQ(cameras.VendorId(), c.opens ? 0x03C3 : 0);
        EXPECT_EQ(cameras.ProductId(), c.productId);
    }
    Device first(kDriverGroups[0]);
    EXPECT_EQ(first.DeviceCount(), 1);
    EXPECT_EQ(first.ProductId(), 0x120A);  // opened on creation
    // A group GUID that no driver knows counts nothing and opens nothing.
    Device unknown(platform::usb::MakeGuid("{00000000-0000-0000-0000-000000000001}"));
    EXPECT_EQ(unknown.DeviceCount(), 0);
    EXPECT_FALSE(unknown.IsOpen());
}

// After Close, a request fails rather than reopening by itself, and Open(0) revives the same
// object.
TEST_P(UsbContract, ClosedObjectOpensAgain) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    EXPECT_TRUE(device.IsOpen());
    device.Close();
    EXPECT_FALSE(device.IsOpen());
    Buffer data{1, 2, 3};
    EXPECT_FALSE(Write(device, data));
    ASSERT_TRUE(device.Open(0));
    EXPECT_TRUE(Write(device, data));
}

// The byte pattern i * 3 wraps modulo 256. The read returns exactly the 300 bytes written, not the
// reply buffer's size. One byte over kMaxControlData is refused with length set to 0, and a null
// buffer with a nonzero length is refused as well.
TEST_P(UsbContract, VendorRequestsCarryDataBothWays) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    Buffer sent(300);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 3);
    ASSERT_TRUE(Write(device, sent));
    Buffer reply(platform::usb::kMaxControlData, 0);
    std::size_t length = reply.size();
    ASSERT_TRUE(device.VendorTransfer({Direction::In, kReadScratch}, reply.data(), length));
    ASSERT_EQ(length, sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), reply.begin()));

    Buffer big(platform::usb::kMaxControlData + 1);
    length = big.size();
    EXPECT_FALSE(device.VendorTransfer({Direction::Out, kWriteScratch}, big.data(), length));
    EXPECT_EQ(length, 0u);
    length = 4;
    EXPECT_FALSE(device.VendorTransfer({Direction::Out, kWriteScratch}, nullptr, length));
}

// A 2500-byte frame over three 1000-byte slots fills 1000, then 1000, then a short 500 that marks
// the frame's end. Only the first buffer begins the frame, so the sequence comes from it, and slot
// i is checked at offset 1000 * i.
TEST_P(UsbContract, CompletionsComeInOrderAndTheFrameEndEndsATransferShort) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    BulkInEndpoint& bulk = device.BulkIn();
    Transfer slots[3];
    Buffer buffers[3] = {Buffer(1000), Buffer(1000), Buffer(1000)};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(bulk.Begin(slots[i], buffers[i].data(), 1000));
    env().SendFrame(1, 2500);
    const std::size_t want[] = {1000, 1000, 500};
    std::uint64_t sequence = SequenceOf(buffers[0].data());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(bulk.Wait(slots[i], -1));
        std::size_t received = 0;
        EXPECT_TRUE(bulk.Finish(slots[i], received));
        EXPECT_EQ(received, want[i]);
        EXPECT_TRUE(IsFramePart(buffers[i].data(), received, sequence, 1000 * i));
    }
}

// The 10 ms Wait times out with the slot still pending. Finish must then cancel it, wait until the
// backend has reaped it, and report failure. The last frame, sent with no slot armed, would show
// in first if the cancelled transfer were still live.
TEST_P(UsbContract, WaitTimeoutThenFinishCancelsAndReapsBeforeTheSlotIsReused) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    BulkInEndpoint& bulk = device.BulkIn();
    Transfer slot;
    Buffer first(256, 0x55);
    ASSERT_TRUE(bulk.Begin(slot, first.data(), first.size()));
    EXPECT_FALSE(bulk.Wait(slot, 10));
    EXPECT_TRUE(bulk.IsPending(slot));
    std::size_t received = 99;
    EXPECT_FALSE(bulk.Finish(slot, received));
    EXPECT_FALSE(bulk.IsPending(slot));
    EXPECT_FALSE(bulk.Wait(slot, 0));  // released: nothing to wait for
    Buffer afterFinish = first;

    Buffer second(256, 0);
    ASSERT_TRUE(bulk.Begin(slot, second.data(), second.size()));
    env().SendFrame(1, 200);
    ASSERT_TRUE(bulk.Wait(slot, -1));
    ASSERT_TRUE(bulk.Finish(slot, received));
    EXPECT_EQ(received, 200u);
    EXPECT_TRUE(IsFramePart(second.data(), received, SequenceOf(second.data()), 0));
    env().SendFrame(1, 200);
    EXPECT_EQ(first, afterFinish) << "a cancelled transfer wrote after it was finished";
}

// Beginning a slot that is still pending must end its first transfer, so the 64 bytes land only in
// second.
TEST_P(UsbContract, ReArmingASlotStillInFlightEndsTheOldTransferFirst) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    BulkInEndpoint& bulk = device.BulkIn();
    Transfer slot;
    Buffer first(128, 0x11), second(128, 0);
    ASSERT_TRUE(bulk.Begin(slot, first.data(), first.size()));
    ASSERT_TRUE(bulk.Begin(slot, second.data(), second.size()));
    Buffer afterReArm = first;
    env().SendFrame(1, 64);
    ASSERT_TRUE(bulk.Wait(slot, -1));
    std::size_t received = 0;
    ASSERT_TRUE(bulk.Finish(slot, received));
    EXPECT_EQ(received, 64u);
    EXPECT_EQ(first, afterReArm);
}

// Each Read is a single transfer that ends after the endpoint's 20 ms timeout. length goes in as
// the buffer size and comes out as the byte count.
TEST_P(UsbContract, ReadIsOneTransferBoundByTheEndpointsTimeout) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    BulkInEndpoint& bulk = device.BulkIn();
    bulk.SetTimeout(20);
    EXPECT_EQ(bulk.Timeout(), 20);
    Buffer buffer(1000);
    std::size_t length = buffer.size();
    EXPECT_FALSE(bulk.Read(buffer.data(), length));  // nothing comes: timed out, reaped
    env().SendFrame(1, 300);                         // waits in the device for the next transfer
    length = buffer.size();
    ASSERT_TRUE(bulk.Read(buffer.data(), length));
    EXPECT_EQ(length, 300u);
    EXPECT_TRUE(IsFramePart(buffer.data(), length, SequenceOf(buffer.data()), 0));
}

// Four threads wait without a limit. Abort must return only after every transfer has ended, so
// IsPending is already false when it returns. Wait returns true for an ended transfer, even an
// aborted one, while Finish fails. The 20 ms sleep makes waiting likely but is not required, since
// Wait on an ended slot returns at once.
TEST_P(UsbContract, AbortWakesEveryWaiterAndReturnsWhenAllHaveEnded) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    BulkInEndpoint& bulk = device.BulkIn();
    constexpr int kSlots = 4;
    Transfer slots[kSlots];
    std::vector<Buffer> buffers(kSlots, Buffer(512));
    for (int i = 0; i < kSlots; ++i) ASSERT_TRUE(bulk.Begin(slots[i], buffers[i].data(), 512));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kSlots; ++i)
        waiters.emplace_back([&, i] {
            if (bulk.Wait(slots[i], -1)) ++woken;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let them start waiting
    ASSERT_TRUE(bulk.Abort());
    for (int i = 0; i < kSlots; ++i) EXPECT_FALSE(bulk.IsPending(slots[i])) << i;
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), kSlots);
    for (int i = 0; i < kSlots; ++i) {
        std::size_t received = 0;
        EXPECT_FALSE(bulk.Finish(slots[i], received));
    }
    EXPECT_TRUE(bulk.Reset());
}

// Unplugging must end both pending slots: Wait succeeds, Finish fails, and DeviceGone turns true.
// A Begin after removal fails but leaves the slot ended, so Wait(…, 0) returns at once and Finish
// resets received from 1 to 0. DeviceCount is taken afresh and finds nothing.
TEST_P(UsbContract, RemovalMidTransferEndsPendingTransfersAndFailsEveryCall) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    BulkInEndpoint& bulk = device.BulkIn();
    Transfer slots[2];
    Buffer buffers[2] = {Buffer(1000), Buffer(1000)};
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(bulk.Begin(slots[i], buffers[i].data(), 1000));
    EXPECT_FALSE(bulk.DeviceGone());
    env().Unplug(1);
    for (auto& slot : slots) {
        ASSERT_TRUE(bulk.Wait(slot, -1));
        std::size_t received = 0;
        EXPECT_FALSE(bulk.Finish(slot, received));
    }
    EXPECT_TRUE(bulk.DeviceGone());
    EXPECT_FALSE(bulk.Begin(slots[0], buffers[0].data(), 1000));
    EXPECT_TRUE(bulk.Wait(slots[0], 0));  // a failed begin ends at once
    std::size_t received = 1;
    EXPECT_FALSE(bulk.Finish(slots[0], received));
    EXPECT_EQ(received, 0u);
    EXPECT_FALSE(Write(device, Buffer{1}));
    EXPECT_FALSE(bulk.Reset());
    EXPECT_FALSE(device.Reset());
    EXPECT_EQ(device.DeviceCount(), 0);
}

// Opening does not claim the interface, so a second object can open the held device and read its
// ids. Its write and Begin need the claim and fail. Once the holder closes and releases the claim,
// the same object's write succeeds, showing the earlier failure did not stick.
TEST_P(UsbContract, IdsStayReadableWhileAnotherObjectHoldsTheDevice) {
    env().Plug(1, 0x136C);
    Device holder(kDefaultDriverGroup);
    Transfer slot;
    Buffer buffer(64);
    ASSERT_TRUE(holder.BulkIn().Begin(slot, buffer.data(), buffer.size()));  // claims it

    Device other(kDefaultDriverGroup);
    ASSERT_EQ(other.DeviceCount(), 1);
    EXPECT_TRUE(other.Open(0));
    EXPECT_EQ(other.VendorId(), 0x03C3);
    EXPECT_EQ(other.ProductId(), 0x136C);
    EXPECT_FALSE(Write(other, Buffer{1, 2}));  // the claim fails this use only
    Transfer otherSlot;
    Buffer otherBuffer(64);
    EXPECT_FALSE(other.BulkIn().Begin(otherSlot, otherBuffer.data(), otherBuffer.size()));

    env().SendFrame(1, 64);
    ASSERT_TRUE(holder.BulkIn().Wait(slot, -1));
    std::size_t received = 0;
    EXPECT_TRUE(holder.BulkIn().Finish(slot, received));
    holder.Close();
    EXPECT_TRUE(Write(other, Buffer{1, 2}));
}

// Members are destroyed in reverse order of declaration, so device goes before buffers. Closing it
// must reap both transfers while their buffers still exist. The slots outlive both and are reused
// with a new Device.
TEST_P(UsbContract, ClosingWithTransfersInFlightReapsThemBeforeTheBuffersGo) {
    env().Plug(1, 0x136A);
    Transfer slots[2];
    {
        auto buffers = std::make_unique<Buffer[]>(2);
        Device device(kDefaultDriverGroup);
        for (int i = 0; i < 2; ++i) {
            buffers[i].resize(512);
            ASSERT_TRUE(device.BulkIn().Begin(slots[i], buffers[i].data(), 512));
        }
    }                         // device closed first, then the buffers freed
    env().SendFrame(1, 512);  // under the address sanitizer, a stale transfer would show here
    Device device(kDefaultDriverGroup);
    Buffer buffer(512);
    ASSERT_TRUE(device.BulkIn().Begin(slots[0], buffer.data(), 512));
    env().SendFrame(1, 512);
    ASSERT_TRUE(device.BulkIn().Wait(slots[0], -1));
    std::size_t received = 0;
    EXPECT_TRUE(device.BulkIn().Finish(slots[0], received));
    EXPECT_EQ(received, 512u);
}

// The slot is declared after its buffer and so is destroyed first. Its destructor must cancel the
// transfer before the buffer is freed, so that the next 100-byte frame reaches the new slot.
TEST_P(UsbContract, DestroyingASlotInFlightCancelsIt) {
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    {
        Buffer buffer(256);
        Transfer slot;
        ASSERT_TRUE(device.BulkIn().Begin(slot, buffer.data(), buffer.size()));
    }
    Transfer slot;
    Buffer buffer(256);
    ASSERT_TRUE(device.BulkIn().Begin(slot, buffer.data(), buffer.size()));
    env().SendFrame(1, 100);
    ASSERT_TRUE(device.BulkIn().Wait(slot, -1));
    std::size_t received = 0;
    EXPECT_TRUE(device.BulkIn().Finish(slot, received));
    EXPECT_EQ(received, 100u);
}

// A capture worker keeps slots queued and checks every frame while other threads send
// vendor requests and abort the endpoint: no frame may arrive torn or mixed.
TEST_P(UsbContract, WorkerStreamsUnderConcurrentRequestsAndAborts) {
    // Plugs one device for a worker that streams while two other threads keep making vendor
    // requests and aborting the endpoint.
    env().Plug(1, 0x136A);
    Device device(kDefaultDriverGroup);
    BulkInEndpoint& bulk = device.BulkIn();
    constexpr int kSlots = 4;
    constexpr std::size_t kFrame = 512;
    std::atomic<bool> stop{false};
    std::atomic<int> good{0}, torn{0};
    // Whatever the 5 ms Wait returns, Finish runs, and only a complete 512-byte frame that
    // finished well is checked. An aborted or short transfer is simply re-armed on the same
    // buffer. After stop, every slot is aborted and finished so that none is live when the buffers
    // go.
    std::thread worker([&] {
        Transfer slots[kSlots];
        std::vector<Buffer> buffers(kSlots, Buffer(kFrame));
        for (int i = 0; i < kSlots; ++i) bulk.Begin(slots[i], buffers[i].data(), kFrame);
        for (int i = 0; !stop.load(); i = (i + 1) % kSlots) {
            bulk.Wait(slots[i], 5);
            std::size_t received = 0;
            bool ok = bulk.Finish(slots[i], received);
            if (ok && received == kFrame) {
                if (IsFramePart(buffers[i].data(), kFrame, SequenceOf(buffers[i].data()), 0))
                    ++good;
                else
                    ++torn;
            }
            bulk.Begin(slots[i], buffers[i].data(), kFrame);
        }
        bulk.Abort();
        for (auto& slot : slots) {
            std::size_t received = 0;
            bulk.Finish(slot, received);
        }
    });
    // Vendor writes contend for the device while transfers are submitted.
    std::thread requests([&] {
        while (!stop.load()) {
            Buffer data{9, 8, 7};
            Write(device, data);
        }
    });
    // An abort every 3 ms ends whatever slots are armed at that moment, in the middle of the
    // stream.
    std::thread aborter([&] {
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            bulk.Abort();
        }
    });
    // Sends 300 frames, pausing 1 ms before every eighth (f = 0, 8, …, 296), which makes 38
    // pauses.
    for (int f = 0; f < 300; ++f) {
        env().SendFrame(1, kFrame);
        if (f % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The worker is joined first; it stops by itself once the flag is seen. good > 0 shows that
    // frames still got through despite the aborts.
    stop = true;
    worker.join();
    requests.join();
    aborter.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(good.load(), 0);
}

}  // namespace

}  // namespace usb_contract
