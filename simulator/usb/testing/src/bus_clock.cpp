/*
 * Implements BusClock. Monotonic reads the bus's time plus one hour, and Wall stays the system
 * clock. Sleep advances the bus by the requested duration, or only pauses, between the before and
 * after hooks.
 */
#include "simulator/usb/testing/bus_clock.h"

#include <algorithm>
#include <thread>

#include "simulator/usb/bus.h"

namespace simulator::usb::testing {

BusClock::BusClock() : BusClock(Options{}) {}

BusClock::BusClock(Options options) : m_options(options) {}

std::chrono::nanoseconds BusClock::Monotonic() {
    return std::chrono::hours(1) + Bus::Instance().Now();
}

platform::clock::WallTime BusClock::Wall() {
    return std::chrono::system_clock::now();
}

// Each hook is copied under its mutex and called without it. A hook can therefore replace hooks
// without a deadlock, and a swap during a sleep does not change the call already under way.
void BusClock::Sleep(std::chrono::milliseconds duration) {
    if (const Hook before = HookOf(m_before)) before(duration);
    if (m_options.sleepsMoveTheBus)
        Bus::Instance().Advance(duration);
    else
        std::this_thread::sleep_for(std::min(duration, std::chrono::milliseconds(1)));
    if (const Hook after = HookOf(m_after)) after(duration);
    if (m_options.sleepsMoveTheBus && m_options.yieldEachStep) std::this_thread::yield();
}

void BusClock::BeforeStep(Hook hook) {
    std::lock_guard lock(m_hookMutex);
    m_before = std::move(hook);
}

void BusClock::AfterStep(Hook hook) {
    std::lock_guard lock(m_hookMutex);
    m_after = std::move(hook);
}

// Returns a copy, so the caller can invoke it after the lock is released.
BusClock::Hook BusClock::HookOf(const Hook& hook) {
    std::lock_guard lock(m_hookMutex);
    return hook;
}

}  // namespace simulator::usb::testing
