// The libusb backend on machines without cameras: it starts (or reports why not), finds
// nothing, and every call fails cleanly; its event thread runs in the class asked of it.
#include <gtest/gtest.h>

#include <memory>

#include "libusb/libusb_status.h"
#include "platform/testing/temp_env.h"
#include "platform/testing/thread_schedule.h"
#include "platform/thread.h"
#include "platform/usb/backend.h"
#include "platform/usb/completion_priority.h"
#include "platform/usb/device.h"

namespace {

using namespace platform::usb;

// TIMED_OUT and OVERFLOW both fold into Error, so the kit sees five statuses in all.
TEST(LibusbStatus, EveryEndMapsOntoTheKitsStatus) {
    struct Case {
        int libusb;
        backend::Status want;
    };
    for (auto c : {Case{LIBUSB_TRANSFER_COMPLETED, backend::Status::Completed},
                   Case{LIBUSB_TRANSFER_CANCELLED, backend::Status::Cancelled},
                   Case{LIBUSB_TRANSFER_STALL, backend::Status::Stall},
                   Case{LIBUSB_TRANSFER_NO_DEVICE, backend::Status::NoDevice},
                   Case{LIBUSB_TRANSFER_ERROR, backend::Status::Error},
                   Case{LIBUSB_TRANSFER_TIMED_OUT, backend::Status::Error},
                   Case{LIBUSB_TRANSFER_OVERFLOW, backend::Status::Error}}) {
        SCOPED_TRACE(c.libusb);
        EXPECT_EQ(backend::StatusFromLibusb(c.libusb), c.want);
    }
}

TEST(LibusbBackend, FindsNoCameraAndEveryCallFailsCleanly) {
    backend::Install(&backend::Libusb());
    EXPECT_EQ(BackendName(), "libusb");
    std::string problem = BackendProblem();
    // A failed start must still name libusb as the source of the problem.
    EXPECT_TRUE(problem.empty() || problem.starts_with("libusb: ")) << problem;
    int attached = 0;
    for (const Guid& group : kDriverGroups) attached += Device(group).DeviceCount();
    // Every check below assumes there is no device at all.
    if (attached > 0) GTEST_SKIP() << "a camera is attached to this machine";

    Device device(kDefaultDriverGroup);
    EXPECT_FALSE(device.IsOpen());
    // With no devices, index 0 cannot be opened.
    EXPECT_FALSE(device.Open(0));
    EXPECT_EQ(device.VendorId(), 0);
    EXPECT_EQ(device.ProductId(), 0);
    std::uint8_t data[2] = {};
    std::size_t length = sizeof data;
    EXPECT_FALSE(device.VendorTransfer({Direction::In, 0xAD}, data, length));
    // A failed transfer reports zero bytes back.
    EXPECT_EQ(length, 0u);
    Transfer slot;
    std::uint8_t buffer[512];
    EXPECT_FALSE(device.BulkIn().Begin(slot, buffer, sizeof buffer));
    // A slot that was never begun counts as finished at once, and Finish reports 0 bytes received.
    EXPECT_TRUE(device.BulkIn().Wait(slot, 0));
    std::size_t received = 1;
    EXPECT_FALSE(device.BulkIn().Finish(slot, received));
    EXPECT_EQ(received, 0u);
    length = sizeof buffer;
    EXPECT_FALSE(device.BulkIn().Read(buffer, length));
    EXPECT_FALSE(device.BulkIn().Abort());
    EXPECT_FALSE(device.BulkIn().Reset());
    EXPECT_FALSE(device.Reset());
    EXPECT_FALSE(device.CyclePort());
    device.BulkIn().SetTransferSize(1000);
    // The size is raised from 1000 to 1024 even with no device open.
    EXPECT_EQ(device.BulkIn().TransferSize(), 1024u);
}

}  // namespace

// The event thread completes every transfer: it runs at the highest real-time priority any
// waiter on transfers holds, and normally once none holds one.
TEST(LibusbBackend, TheEventThreadRunsAtTheHighestPriorityHeld) {
    platform::testing::ScopedEnv allowRealtime("SORVANE_NO_REALTIME", "0");
    backend::Install(&backend::Libusb());
    if (!BackendProblem().empty()) GTEST_SKIP() << BackendProblem();
    platform::Thread probe;
    const auto probed = probe.Start({"probe", platform::ThreadPriority::kTimeCritical}, [] {});
    probe.Join();
    // A probe thread shows whether real-time priority can be applied at all; without it the test
    // is skipped instead of failed.
    if (probed.priority != platform::PriorityResult::kApplied)
        GTEST_SKIP() << "this process is not permitted real-time priority (no CAP_SYS_NICE or "
                        "rtprio allowance)";
    // A fallback schedule is used when no thread of that name is found, so the optional is never
    // dereferenced empty.
    const auto eventThread = [] {
        return platform::testing::ScheduleOfThreadNamed("usb-events")
            .value_or(platform::testing::ThreadSchedule{0, true, -1});
    };
    EXPECT_FALSE(eventThread().realtime);

    // first lives on the heap so that it can be destroyed partway through.
    auto first = std::make_unique<CompletionPriority>();
    CompletionPriority second;
    struct Step {
        CompletionPriority* holder;
        int priority;
        int wantHighest;
    };
    // first at 21 gives 21, then second at 25 gives 25, and lowering first to 23 keeps 25. Setting
    // second to 0 withdraws it and leaves first's 23.
    for (const Step& s : {Step{first.get(), 21, 21}, Step{&second, 25, 25},
                          Step{first.get(), 23, 25}, Step{&second, 0, 23}}) {
        SCOPED_TRACE(testing::Message() << s.priority);
        s.holder->Set(s.priority);
        EXPECT_EQ(CompletionThreadPriority(), s.wantHighest);
        EXPECT_TRUE(eventThread().realtime);
        EXPECT_EQ(eventThread().priority, s.wantHighest);
    }
    first.reset();  // its destruction withdraws what it held
    // Once nothing is held, the event thread goes back to normal scheduling.
    EXPECT_EQ(CompletionThreadPriority(), 0);
    EXPECT_FALSE(eventThread().realtime);
    EXPECT_EQ(eventThread().priority, 0);
}
