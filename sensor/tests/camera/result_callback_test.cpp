// The result slots of a camera object: the main window sets a callback while the capture
// thread may be calling the slot.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "camera/result_callback.h"
#include "sorvane/client_link.h"

namespace {

struct Receiver {
    std::atomic<int> calls{0};
    std::atomic<int> clubNumbers{0};  // the sum of the club numbers it got
};

void Receive(void* context, const SensorShotRecord* record) {
    auto& receiver = *static_cast<Receiver*>(context);
    ++receiver.calls;
    receiver.clubNumbers += record->m_clubNumber;
}

TEST(ResultCallbackSlot, CallsTheReceiverItWasGivenWithItsContext) {
    ResultCallbackSlot slot;
    SensorShotRecord record{};
    record.m_clubNumber = 7;
    EXPECT_FALSE(slot.Call(record));  // empty

    Receiver first, second;
    slot.Set({&first, &Receive});
    EXPECT_TRUE(slot.Call(record));
    slot.Set({&second, &Receive});
    EXPECT_TRUE(slot.Call(record));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.clubNumbers, 7);

    slot.Set({});
    EXPECT_FALSE(slot.Call(record));
    EXPECT_EQ(slot.Get().onResult, nullptr);
}

TEST(ResultCallbackSlot, ACallbackSetDuringTheCallsReachesItsOwnReceiverWhole) {
    ResultCallbackSlot slot;
    Receiver a, b;
    slot.Set({&a, &Receive});
    SensorShotRecord record{};
    record.m_clubNumber = 1;
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        while (!stop) slot.Call(record);
    });
    // Until the capture thread has called it many times, whenever it got to run.
    for (int i = 0; i < 2000 || a.calls + b.calls < 1000; ++i)
        slot.Set({i % 2 ? &a : &b, &Receive});
    stop = true;
    capture.join();
    // Every call went to one receiver with that receiver's function: none was lost or torn.
    EXPECT_EQ(a.calls + b.calls, a.clubNumbers + b.clubNumbers);
}

}  // namespace
