// The paced bus clock: it waits for a host that falls behind, so the host loses no frame and
// reads no gap on its clock, it follows the frame grid whatever the host's start, it gives up on
// a host that stopped reading, and it counts what a live camera would have lost meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "platform/usb/device.h"
#include "simulator/usb/bus.h"

namespace {

using namespace std::chrono_literals;
using platform::usb::Device;
using platform::usb::kDefaultDriverGroup;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::Duration;
using simulator::usb::Time;
namespace pt = platform::testing;
namespace clk = platform::clock;

constexpr Duration kPeriod = 2ms;
constexpr std::size_t kFrameBytes = 64;

// Streams from the moment it is plugged in; each frame holds the bus time it was made at.
class TimedCamera : public simulator::usb::SimDevice, private simulator::usb::FrameSource {
  public:
    explicit TimedCamera(std::uint16_t productId) : SimDevice(DeviceInfo(productId)) {
        SetFrameSource(this);
    }
    void Stream(bool on) {
        auto lock = Lock();
        SetStreaming(on);
    }
    static Time TimeOf(const std::vector<std::uint8_t>& frame) {
        std::int64_t ns = 0;
        std::memcpy(&ns, frame.data(), sizeof ns);
        return Time{ns};
    }

  private:
    Duration FramePeriod() override { return kPeriod; }
    std::size_t FrameBytes() override { return kFrameBytes; }
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t, Time time) override {
        const std::int64_t ns = time.count();
        std::memcpy(frame.data(), &ns, sizeof ns);
    }
};

class PacedBus : public testing::Test {
  protected:
    void SetUp() override {
        bus().Clear();
        bus().SetClockMode(ClockMode::Paced);
    }
    void TearDown() override {
        bus().PauseClock(false);
        bus().Clear();
        bus().SetClockMode(Bus::DefaultMode());
    }
    static Bus& bus() { return Bus::Instance(); }

    std::shared_ptr<TimedCamera> Plug(std::uint16_t productId = 0x136C) {
        auto camera = bus().Add<TimedCamera>(productId);
        camera->Stream(true);
        return camera;
    }
    // One transfer at a time, as a simple host reads: the frame's time.
    static Time ReadOne(Device& device) {
        std::vector<std::uint8_t> frame(kFrameBytes);
        std::size_t length = frame.size();
        EXPECT_TRUE(device.BulkIn().Read(frame.data(), length));
        EXPECT_EQ(length, kFrameBytes);
        return TimedCamera::TimeOf(frame);
    }
    static simulator::usb::PaceReport ReportOf(std::uint16_t productId) {
        for (const auto& report : bus().PaceReports())
            if (report.productId == productId) return report;
        ADD_FAILURE() << "no report of " << productId;
        return {};
    }
};

TEST_F(PacedBus, AHostThatFallsBehindLosesNoFrameAndItsClockShowsNoGap) {
    Plug();
    Device device(kDefaultDriverGroup);
    ASSERT_TRUE(device.Open(0));
    device.BulkIn().SetTimeout(60000);
    Time previous = ReadOne(device);
    for (int i = 0; i < 8; ++i) {
        // The host is busy for ten frame periods once the pump has found no transfer queued
        // (a pump that is late itself holds the clock for its own reason): the clock stands.
        ASSERT_TRUE(pt::Eventually([&] { return ReportOf(0x136C).waitingNow; }));
        const std::uint64_t counter = clk::Counter();
        const Time busBefore = bus().Now();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(bus().Now(), busBefore);
        EXPECT_EQ(clk::Counter(), counter);
        const Time next = ReadOne(device);
        EXPECT_EQ(next - previous, kPeriod) << "frame " << i;
        previous = next;
    }
    // A live camera would have lost the frames of each wait beyond the one its buffer holds.
    const auto report = ReportOf(0x136C);
    EXPECT_GE(report.waits, 8u);
    EXPECT_GE(report.lostOnBus, 8u * 8u);
    EXPECT_GE(report.longestWait, 20ms);
    EXPECT_EQ(report.giveUps, 0u);
}

TEST_F(PacedBus, AReaderHoldsTheClockWhileItWorksOnAFrameOnlyOnceItHasComeForOne) {
    Plug();
    std::atomic<int> frames{0};
    std::atomic<bool> stop{false};
    std::thread host([&] {
        Device device(kDefaultDriverGroup);
        if (!device.Open(0)) return;
        device.BulkIn().SetTimeout(60000);
        while (!stop) {
            std::vector<std::uint8_t> frame(kFrameBytes);
            std::size_t length = frame.size();
            if (device.BulkIn().Read(frame.data(), length)) ++frames;
        }
    });
    clk::Consumer reader(0x136C);
    // Frames that wait for a reader that has not come yet hold nothing.
    reader.Added(1);
    const Time start = bus().Now();
    ASSERT_TRUE(pt::Eventually([&] { return bus().Now() > start + 10 * kPeriod; }));

    reader.Took(0);
    const int seen = frames;
    const Time held = bus().Now();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(bus().Now(), held);
    EXPECT_LE(frames - seen, 1);  // the one under way when the reader took its frame
    reader.Waits();
    ASSERT_TRUE(pt::Eventually([&] { return frames > seen + 10; }));
    stop = true;
    bus().Clear();  // ends the host's last read
    host.join();
}

TEST_F(PacedBus, AReaderThatNeverComesBackIsGivenUpOnAndTheClockRunsOn) {
    Plug();
    clk::Consumer reader(0x136C);
    reader.Took(0);
    const Time held = bus().Now();
    ASSERT_TRUE(pt::Eventually([&] { return bus().Now() > held + kPeriod; }));
    const auto report = ReportOf(0x136C);
    EXPECT_EQ(report.giveUps, 1u);
    // A wait given up on comes back with the reader's next move.
    reader.Waits();
    reader.Took(0);
    const Time again = bus().Now();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(bus().Now(), again);
}

TEST_F(PacedBus, FramesFallOnTheirPortsGridWhateverTheHostStartedThemAt) {
    auto main = Plug(0x136C);
    auto side = Plug(0x136D);
    Device device(kDefaultDriverGroup);
    ASSERT_EQ(device.DeviceCount(), 2);
    for (int round = 0; round < 3; ++round) {
        // The streams start again at some odd time: the grid stays.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * round + 170));
        main->Stream(false);
        side->Stream(false);
        main->Stream(true);
        side->Stream(true);
        for (int port = 0; port < 2; ++port) {
            ASSERT_TRUE(device.Open(port));
            device.BulkIn().SetTimeout(60000);
            for (int i = 0; i < 3; ++i) {
                const Time made = ReadOne(device);
                EXPECT_EQ(made % kPeriod, port == 0 ? Duration{} : kPeriod / 2)
                    << "port " << port << ", round " << round;
            }
        }
    }
}

TEST_F(PacedBus, TheProcessClockSleepsAndWaitsOnTheBusTime) {
    bus().PauseClock(true);
    // A tenth of a second on the process's clock at bus time `at`, whatever it read before.
    const Time at = bus().Now();
    bus().AlignProcessClock(at);
    EXPECT_EQ(clk::Counter() % 100'000'000, 0u);

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> slept{false}, waited{false};
    std::thread sleeper([&] {
        clk::Sleep(20);
        slept = true;
    });
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        EXPECT_FALSE(clk::WaitFor(changed, lock, 20ms, [] { return false; }));
        waited = true;
    });
    // Neither can end while the bus stands, however long it stands.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(slept);
    EXPECT_FALSE(waited);
    bus().PauseClock(false);
    sleeper.join();
    waiter.join();
    EXPECT_GE(bus().Now() - at, 20ms);
}

}  // namespace
