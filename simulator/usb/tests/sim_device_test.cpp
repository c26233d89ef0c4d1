// What the simulated bus adds beyond the kit's contract: the request log, the stream and its
// pacing, the fault plans, resets and re-enumeration, and the scheduling of its pump.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/usb/device.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/pattern_device.h"

namespace {

using namespace std::chrono_literals;
using platform::usb::Device;
using platform::usb::Direction;
using platform::usb::kDefaultDriverGroup;
using platform::usb::Transfer;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::PatternDevice;
using Buffer = std::vector<std::uint8_t>;

// The frame period of every PatternDevice that Plug makes; the virtual-clock advances below are
// counted in it.
constexpr auto kPeriod = 2ms;

// Each test starts on a cleared bus with the virtual clock. TearDown also ends on the virtual
// clock, so a test that switched to real time does not pass that on.
class SimBus : public testing::Test {
  protected:
    void SetUp() override {
        bus().Clear();
        bus().SetClockMode(ClockMode::Virtual);
    }
    void TearDown() override {
        bus().Clear();
        bus().SetClockMode(ClockMode::Virtual);
    }
    static Bus& bus() { return Bus::Instance(); }

    // Attaches a PatternDevice making frames of frameBytes bytes every kPeriod. Attach returns a
    // positive slot on success and 0 on refusal. The device is returned so tests can plan faults
    // and read its stats.
    std::shared_ptr<PatternDevice> Plug(std::uint16_t productId = 0x136A,
                                        std::size_t frameBytes = 100) {
        auto device = std::make_shared<PatternDevice>(DeviceInfo(productId), frameBytes, kPeriod);
        EXPECT_GT(bus().Attach(device), 0);
        return device;
    }

    // The data is taken by value, so the buffer an In request fills is a local copy that is
    // discarded. A default, empty buffer gives a zero-length data stage. Returns whether the
    // device accepted the request.
    static bool Request(Device& device, Direction direction, std::uint8_t code, Buffer data = {},
                        std::uint16_t value = 0, std::uint16_t index = 0) {
        std::size_t length = data.size();
        return device.VendorTransfer({direction, code, value, index}, data.data(), length);
    }

    // Begins one transfer, lets the clock run `advance`, and finishes it.
    struct Result {
        bool ended;
        bool ok;
        std::size_t received;
        Buffer data;
    };
    // ended records whether the transfer completed during the advance; Wait with timeout 0 only
    // polls, so false means it is still pending.
    static Result Collect(Device& device, std::size_t length, std::chrono::nanoseconds advance) {
        Transfer slot;
        Result r{false, false, 0, Buffer(length, 0xEE)};
        device.BulkIn().Begin(slot, r.data.data(), length);
        bus().Advance(advance);
        r.ended = device.BulkIn().Wait(slot, 0);
        r.ok = device.BulkIn().Finish(slot, r.received);
        r.data.resize(r.received);
        return r;
    }
};

// The log holds every request, refused or accepted, in order, with its direction, value, index and
// data. For an In request the data is the reply cut to what the device sent: 3 scratch bytes
// though 8 were asked for. A request with no handler is stalled and logged as refused with no
// data.
TEST_F(SimBus, RequestLogKeepsOrderDataAndOutcome) {
    auto pattern = Plug();
    Device device(kDefaultDriverGroup);
    // The plan refuses only the next request with this code; the write after it goes through.
    pattern->Faults().FailRequest(PatternDevice::kWriteScratch, 1);
    EXPECT_FALSE(Request(device, Direction::Out, PatternDevice::kWriteScratch, {9}));
    EXPECT_TRUE(Request(device, Direction::Out, PatternDevice::kWriteScratch, {1, 2, 3}, 7, 8));
    EXPECT_TRUE(Request(device, Direction::In, PatternDevice::kReadScratch, Buffer(8)));
    EXPECT_FALSE(Request(device, Direction::In, 0x55, Buffer(2)));  // no handler: stalled

    auto log = pattern->RequestLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].request, PatternDevice::kWriteScratch);
    EXPECT_FALSE(log[0].accepted);
    EXPECT_EQ(log[1].data, (Buffer{1, 2, 3}));
    EXPECT_EQ(log[1].value, 7);
    EXPECT_EQ(log[1].index, 8);
    EXPECT_TRUE(log[1].accepted);
    EXPECT_EQ(log[2].direction, Direction::In);
    EXPECT_EQ(log[2].data, (Buffer{1, 2, 3}));  // the reply, cut to what the device sent
    EXPECT_EQ(log[3].request, 0x55);
    EXPECT_FALSE(log[3].accepted);
    EXPECT_TRUE(log[3].data.empty());

    // A limit of 2 keeps the newest two entries, so the first one left is the In read.
    pattern->SetRequestLogLimit(2);
    ASSERT_EQ(pattern->RequestLog().size(), 2u);
    EXPECT_EQ(pattern->RequestLog()[0].direction, Direction::In);
    pattern->ClearRequestLog();
    EXPECT_TRUE(pattern->RequestLog().empty());
}

// Without streaming, a queued transfer stays pending even across ten periods. Once started, one
// period gives one whole 100-byte frame. After stopping, no frame is made at all, so produced
// stays 1.
TEST_F(SimBus, FramesFlowOnlyWhileTheDeviceStreams) {
    auto pattern = Plug();
    Device device(kDefaultDriverGroup);
    EXPECT_FALSE(Collect(device, 100, 10 * kPeriod).ended);
    EXPECT_TRUE(Request(device, Direction::Out, PatternDevice::kStartStreaming));
    auto r = Collect(device, 100, kPeriod);
    EXPECT_TRUE(r.ended && r.ok);
    EXPECT_EQ(r.received, 100u);
    EXPECT_TRUE(Request(device, Direction::Out, PatternDevice::kStopStreaming));
    EXPECT_FALSE(Collect(device, 100, 10 * kPeriod).ended);
    EXPECT_EQ(pattern->Stats().produced, 1u);
}

// Five transfers are queued, and 3 periods plus 1 ms makes exactly the frames due at 2, 4 and 6
// ms; the fourth would be due at 8 ms. They fill the first three slots in order with consecutive
// sequence numbers, and the last two slots stay pending.
TEST_F(SimBus, VirtualClockMakesExactlyTheFramesDueInOrder) {
    auto pattern = Plug();
    pattern->Stream(true);
    Device device(kDefaultDriverGroup);
    Transfer slots[5];
    Buffer buffers[5];
    for (int i = 0; i < 5; ++i) {
        buffers[i].resize(100);
        device.BulkIn().Begin(slots[i], buffers[i].data(), 100);
    }
    bus().Advance(3 * kPeriod + 1ms);
    std::uint64_t first = PatternDevice::SequenceOf(buffers[0].data());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        std::size_t received = 0;
        if (i < 3) {
            ASSERT_TRUE(device.BulkIn().Wait(slots[i], 0));
            EXPECT_TRUE(device.BulkIn().Finish(slots[i], received));
            EXPECT_EQ(PatternDevice::SequenceOf(buffers[i].data()), first + i);
        } else {
            EXPECT_FALSE(device.BulkIn().Wait(slots[i], 0));
        }
    }
    EXPECT_EQ(pattern->Stats().produced, 3u);
    EXPECT_EQ(pattern->Stats().sent, 3u);
}

// With 300-byte frames and no reader for 3 periods, frames 0, 1 and 2 are made. Each waiting frame
// that has sent no byte yet is replaced by the next, so 2 are dropped and frame 2 is taken.
TEST_F(SimBus, UncollectedFrameIsReplacedUntilItsFirstByteGoes) {
    auto pattern = Plug(0x136A, 300);
    pattern->Stream(true);
    Device device(kDefaultDriverGroup);
    bus().Advance(3 * kPeriod);  // nobody collects: the newest frame waits
    auto r = Collect(device, 100, 0ns);
    ASSERT_TRUE(r.ok);
    std::uint64_t newest = PatternDevice::SequenceOf(r.data.data());
    EXPECT_EQ(newest, 2u);
    EXPECT_EQ(pattern->Stats().dropped, 2u);

    // Frame 2 has sent 100 bytes, so frame 3 is dropped rather than replacing it. The next
    // transfer continues frame 2 at byte 100.
    bus().Advance(kPeriod);  // the frame is part sent: the next one is lost
    EXPECT_EQ(pattern->Stats().dropped, 3u);
    r = Collect(device, 100, 0ns);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data[0], PatternDevice::PatternByte(newest, 100));  // its second part
}

TEST_F(SimBus, EndpointResetDiscardsAPartSentFrame) {
    auto pattern = Plug(0x136A, 300);
    pattern->Stream(true);
    Device device(kDefaultDriverGroup);
    // The 100-byte transfer takes only part of the 300-byte frame 0. Resetting the endpoint
    // discards the rest, and the next transfer gets frame 1 from its first byte.
    auto r = Collect(device, 100, kPeriod);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(device.BulkIn().Reset());
    EXPECT_EQ(pattern->Stats().discarded, 1u);
    r = Collect(device, 100, kPeriod);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(PatternDevice::SequenceOf(r.data.data()), 1u);  // a new frame, from its start
}

TEST_F(SimBus, FaultPlansStrikeAsManyTimesAsAsked) {
    auto pattern = Plug(0x136A, 100);
    pattern->Stream(true);
    Device device(kDefaultDriverGroup);
    auto& faults = pattern->Faults();

    // CutFrames(1, 40) ends the next frame after 40 bytes as a short but successful transfer; a
    // cut at 0 gives a successful empty one. The frame after is whole again.
    faults.CutFrames(1, 40);
    auto r = Collect(device, 100, kPeriod);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.received, 40u);
    faults.CutFrames(1, 0);
    r = Collect(device, 100, kPeriod);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.received, 0u);
    EXPECT_EQ(Collect(device, 100, kPeriod).received, 100u);

    // Empty transfers end at once, without a frame or any clock advance. Once the plan is used up,
    // a transfer with no time passing stays pending.
    faults.EmptyTransfers(2);
    for (int i = 0; i < 2; ++i) {
        r = Collect(device, 100, 0ns);  // at once, without a frame
        EXPECT_TRUE(r.ended && r.ok);
        EXPECT_EQ(r.received, 0u);
    }
    EXPECT_FALSE(Collect(device, 100, 0ns).ended);

    // A stall plan of 2 fails exactly two transfers. A plan of 100 keeps failing until the
    // endpoint reset, which ends it early.
    faults.StallTransfers(2);
    for (int i = 0; i < 2; ++i) {
        r = Collect(device, 100, 0ns);
        EXPECT_TRUE(r.ended);
        EXPECT_FALSE(r.ok);
    }
    EXPECT_TRUE(Collect(device, 100, kPeriod).ok);
    faults.StallTransfers(100);
    EXPECT_FALSE(Collect(device, 100, kPeriod).ok);
    EXPECT_TRUE(device.BulkIn().Reset());  // clearing the halt ends the stall
    EXPECT_TRUE(Collect(device, 100, kPeriod).ok);

    // The frame made during the failed transfer's period waits and is taken with no advance.
    EXPECT_TRUE(Collect(device, 100, 0ns).ok);  // the frame made meanwhile
    // Skipped frames are never made, so two periods pass with nothing. The third frame comes
    // normally, and both skips are counted.
    faults.SkipFrames(2);
    EXPECT_FALSE(Collect(device, 100, 2 * kPeriod).ended);
    EXPECT_TRUE(Collect(device, 100, kPeriod).ok);
    EXPECT_EQ(pattern->Stats().skipped, 2u);
}

TEST_F(SimBus, UnplugPlanTakesTheDeviceAwayAndBringsItBack) {
    auto pattern = Plug(0x136A, 100);
    pattern->Stream(true);
    Device device(kDefaultDriverGroup);
    // After the second frame the device is detached and the group counts none. After 10 ms it is
    // attached again. The old handle's request then fails, and a newly opened Device reaches it.
    pattern->Faults().UnplugAfterFrames(2, 10ms);
    EXPECT_TRUE(Collect(device, 100, kPeriod).ok);
    Transfer slot;
    Buffer buffer(100);
    device.BulkIn().Begin(slot, buffer.data(), 100);
    device.BulkIn().Begin(slot, buffer.data(), 100);
    bus().Advance(kPeriod);  // the second frame, then the plug is pulled
    EXPECT_FALSE(pattern->Attached());
    EXPECT_EQ(device.DeviceCount(), 0);
    bus().Advance(10ms);
    EXPECT_TRUE(pattern->Attached());
    EXPECT_FALSE(Request(device, Direction::Out, PatternDevice::kStopStreaming));  // stale
    Device fresh(kDefaultDriverGroup);
    EXPECT_TRUE(Request(fresh, Direction::Out, PatternDevice::kStartStreaming));
}

// A controller that comes back under another product id once its program runs.
class RenumeratingDevice : public PatternDevice {
  public:
    // Starts as product 0x130A, seen by kDriverGroups[2].
    RenumeratingDevice() : PatternDevice(DeviceInfo(0x130A)) {}

  private:
    // After the base's handling, the product id changes to 0x136A, so the device shows up in the
    // default camera group.
    void OnPortCycle() override {
        PatternDevice::OnPortCycle();
        SetProductId(0x136A);
    }
};

TEST_F(SimBus, PortCycleReEnumeratesAndTheCyclingObjectFollows) {
    auto device = std::make_shared<RenumeratingDevice>();
    ASSERT_GT(bus().Attach(device), 0);
    // Both handles open the same 0x130A device. After the cycle, only the handle that cycled still
    // reaches it under its new id. The bystander's requests fail and its group counts no device.
    Device cycler(platform::usb::kDriverGroups[2]);
    Device bystander(platform::usb::kDriverGroups[2]);
    ASSERT_EQ(cycler.ProductId(), 0x130A);
    EXPECT_TRUE(Request(cycler, Direction::Out, PatternDevice::kStartStreaming));
    EXPECT_TRUE(device->Streaming());
    EXPECT_TRUE(cycler.CyclePort());
    EXPECT_FALSE(device->Streaming());
    EXPECT_TRUE(Request(cycler, Direction::Out, PatternDevice::kStartStreaming));
    EXPECT_FALSE(Request(bystander, Direction::Out, PatternDevice::kStartStreaming));
    EXPECT_EQ(bystander.DeviceCount(), 0);
    Device cameras(kDefaultDriverGroup);
    EXPECT_EQ(cameras.ProductId(), 0x136A);
}

TEST_F(SimBus, DeviceResetStopsTheStreamAndKeepsTheHandle) {
    auto pattern = Plug();
    pattern->Stream(true);
    Device device(kDefaultDriverGroup);
    // A device reset stops the stream, but the same handle can restart it and collect a frame.
    EXPECT_TRUE(device.Reset());
    EXPECT_FALSE(pattern->Streaming());
    EXPECT_TRUE(Request(device, Direction::Out, PatternDevice::kStartStreaming));
    EXPECT_TRUE(Collect(device, 100, kPeriod).ok);
}

TEST_F(SimBus, DevicesCountByGroupAndVendor) {
    auto stray = std::make_shared<PatternDevice>(DeviceInfo(0x120C));
    auto placed = std::make_shared<PatternDevice>(DeviceInfo(0x120C).InGroup(kDefaultDriverGroup));
    auto foreign = std::make_shared<PatternDevice>(DeviceInfo(0x136A).OfVendor(0x1234));
    // Attach with an explicit slot returns that slot. It returns 0 for a device that is already on
    // the bus or for a slot that is taken.
    EXPECT_EQ(bus().Attach(stray, 1), 1);
    EXPECT_EQ(bus().Attach(placed, 2), 2);
    EXPECT_EQ(bus().Attach(foreign, 3), 3);
    EXPECT_EQ(bus().Attach(stray, 4), 0);                                          // already on
    EXPECT_EQ(bus().Attach(std::make_shared<PatternDevice>(DeviceInfo{}), 2), 0);  // taken
    // Only the device placed in the default group is counted there; removing it leaves the count
    // at 0 and requests through the handle fail.
    Device cameras(kDefaultDriverGroup);
    EXPECT_EQ(cameras.DeviceCount(), 1);
    EXPECT_EQ(cameras.ProductId(), 0x120C);
    bus().Remove(*placed);
    EXPECT_EQ(cameras.DeviceCount(), 0);
    EXPECT_FALSE(Request(cameras, Direction::Out, PatternDevice::kStartStreaming));
}

TEST_F(SimBus, TransferSizeRoundsToThePortsPackets) {
    auto fast = Plug();
    auto slow = std::make_shared<PatternDevice>(DeviceInfo(0x120A).OnUsb2Port());
    ASSERT_GT(bus().Attach(slow), 0);
    Device usb3(kDefaultDriverGroup);
    Device usb2(platform::usb::kDriverGroups[0]);
    // Transfer sizes round up to whole packets: 1500 becomes 2048 with 1024-byte packets on the
    // USB3 port, and 1536 with 512-byte packets on the USB2 port.
    usb3.BulkIn().SetTransferSize(1500);
    usb2.BulkIn().SetTransferSize(1500);
    EXPECT_EQ(usb3.BulkIn().TransferSize(), 2048u);
    EXPECT_EQ(usb2.BulkIn().TransferSize(), 1536u);
}

TEST_F(SimBus, RealTimeClockPacesFramesByItself) {
    auto pattern = Plug(0x136A, 100);
    // On the real-time clock a pump produces frames by itself, so each Wait completes without any
    // Advance.
    bus().SetClockMode(ClockMode::RealTime);
    pattern->Stream(true);
    Device device(kDefaultDriverGroup);
    for (int i = 0; i < 3; ++i) {
        Transfer slot;
        Buffer buffer(100);
        ASSERT_TRUE(device.BulkIn().Begin(slot, buffer.data(), buffer.size()));
        EXPECT_TRUE(device.BulkIn().Wait(slot, 5000));  // a generous bound, not a timing test
        std::size_t received = 0;
        EXPECT_TRUE(device.BulkIn().Finish(slot, received));
    }
    // Returning to the virtual clock carries the current time over, so Now does not go back.
    auto before = bus().Now();
    bus().SetClockMode(ClockMode::Virtual);
    EXPECT_GE(bus().Now(), before);  // time never runs backwards
}

// While it lives, the calling thread (and the threads it starts) is refused real-time
// priority, as a process without the rights is: CAP_SYS_NICE out of the thread's effective set
// and the process's rtprio allowance 0. Both come back at the end.
class RealtimeRefused {
  public:
    // Lowers only the soft rtprio limit, keeping the hard one, and removes CAP_SYS_NICE from the
    // effective set only. Because permitted is kept, capset can put it back in the destructor.
    // Version 3 capabilities use two data structs for 64 bits, and capset acts on the calling
    // thread.
    RealtimeRefused() {
        ::getrlimit(RLIMIT_RTPRIO, &m_limit);
        rlimit none = m_limit;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_RTPRIO, &none);
        ::syscall(SYS_capget, &m_header, m_caps);
        __user_cap_data_struct reduced[2] = {m_caps[0], m_caps[1]};
        reduced[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
        ::syscall(SYS_capset, &m_header, reduced);
    }
    // Capabilities are restored first, then the limit, reversing the constructor's order.
    ~RealtimeRefused() {
        ::syscall(SYS_capset, &m_header, m_caps);
        ::setrlimit(RLIMIT_RTPRIO, &m_limit);
    }
    RealtimeRefused(const RealtimeRefused&) = delete;
    RealtimeRefused& operator=(const RealtimeRefused&) = delete;

  private:
    rlimit m_limit{};
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_caps[2]{};
};

// A positive priority asks for SCHED_FIFO at that level; 0 returns to SCHED_OTHER, whose priority
// must be 0. Returns whether the system allowed it.
bool SetOwnPriority(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return ::pthread_setschedparam(::pthread_self(), priority > 0 ? SCHED_FIFO : SCHED_OTHER,
                                   &param) == 0;
}

// A bench reports the pump's priority as the system gave it: asked before the pump runs, the
// answer is the system's; a pump refused at its start runs at normal scheduling, not in its
// real-time creator's class.
TEST_F(SimBus, ThePumpsPriorityIsReportedAsTheSystemGaveIt) {
    constexpr int kAsked = 40;
    // Its destructor runs on every way out, including GTEST_SKIP and failed asserts, so the
    // priority request and the virtual clock are always put back.
    struct PumpBack {
        ~PumpBack() {
            Bus::Instance().SetPumpPriority(0);
            Bus::Instance().SetClockMode(ClockMode::Virtual);
        }
    } pumpBack;
    // On the virtual clock there is no pump, so there is no priority to report.
    ASSERT_FALSE(bus().PumpPriority());  // virtual time: no pump

    {
        RealtimeRefused refused;
        // Refused, the request fails, and the pump started afterwards reports 0, the normal
        // scheduling the system gave it rather than the 40 asked for.
        EXPECT_FALSE(bus().SetPumpPriority(kAsked));
        bus().SetClockMode(ClockMode::RealTime);
        EXPECT_EQ(bus().PumpPriority(), 0);
        EXPECT_FALSE(bus().SetPumpPriority(kAsked));  // a running pump is refused too
        EXPECT_EQ(bus().PumpPriority(), 0);
    }
    bus().SetClockMode(ClockMode::Virtual);
    // Outside the refusal the request must succeed for the rest to mean anything; otherwise the
    // test is skipped.
    if (!bus().SetPumpPriority(kAsked))
        GTEST_SKIP() << "this process is not permitted real-time priority (no CAP_SYS_NICE or "
                        "rtprio allowance)";
    bus().SetClockMode(ClockMode::RealTime);
    EXPECT_EQ(bus().PumpPriority(), kAsked);
    bus().SetClockMode(ClockMode::Virtual);

    // Started by a real-time thread once the system refuses the priority kept for the pump.
    std::optional<int> given;
    // A creator running at SCHED_FIFO 1 starts the pump while the system refuses the priority. The
    // pump must report 0, not inherit the creator's real-time class. The clock is left on real
    // time here, and PumpBack restores it.
    std::thread creator([&] {
        if (!SetOwnPriority(1)) return;
        {
            RealtimeRefused refused;
            bus().SetClockMode(ClockMode::RealTime);
            given = bus().PumpPriority();
        }
        SetOwnPriority(0);
    });
    creator.join();
    EXPECT_EQ(given, 0);
}

}  // namespace
