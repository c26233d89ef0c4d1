/*
 * Runs a body on a new thread after naming it and applying the requested priority and CPU affinity
 * from inside that thread. Start blocks until the new thread has stored its report and pthread
 * handle in a State. The object and the thread share that State through a shared_ptr, so it lives
 * until both are done with it. The thread marks itself ended after the body; Join waits for that
 * mark within a timeout, sets joining, then joins. SetRealtimePriority acts only between the
 * report and joining, under the same mutex, so it never uses the handle of a joined thread.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cpu_set.h"
#include "platform/realtime.h"

namespace platform {

namespace {

// Real-time at `priority`, or normal scheduling for 0, for the thread `handle`.
PriorityResult ApplyRealtimePriority(pthread_t handle, int priority) {
    sched_param param{};
    // Zero or less selects SCHED_OTHER, whose priority must be 0; going back to normal is
    // attempted even when real time is switched off.
    if (priority <= 0)
        return ::pthread_setschedparam(handle, SCHED_OTHER, &param) == 0
                   ? PriorityResult::kApplied
                   : PriorityResult::kNotPermitted;
    if (RealtimeSwitchedOff()) return PriorityResult::kSwitchedOff;
    // Capped: a request above kHighestRealtimePriority uses that value instead.
    param.sched_priority = std::min(priority, kHighestRealtimePriority);
    return ::pthread_setschedparam(handle, SCHED_FIFO, &param) == 0 ? PriorityResult::kApplied
                                                                    : PriorityResult::kNotPermitted;
}

}  // namespace

struct Thread::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool applied = false;
    bool ended = false;
    // The thread's handle stays valid until the join: SetRealtimePriority uses it only under
    // the mutex and before `joining` is set.
    bool joining = false;
    pthread_t handle{};
    ThreadStart report;
};

// Any priority other than kNormal asks for kTimeCriticalPriority.
PriorityResult SetCurrentThreadPriority(ThreadPriority priority) {
    if (priority == ThreadPriority::kNormal) {
        // A thread started by a real-time one inherits its scheduling; give it up.
        if (!CurrentThreadIsRealtime()) return PriorityResult::kApplied;
        return ApplyRealtimePriority(::pthread_self(), 0);
    }
    return ApplyRealtimePriority(::pthread_self(), kTimeCriticalPriority);
}

int CurrentThreadRealtimePriority() {
    int policy = SCHED_OTHER;
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) != 0) return 0;
    return policy == SCHED_FIFO || policy == SCHED_RR ? param.sched_priority : 0;
}

bool CurrentThreadIsRealtime() {
    return CurrentThreadRealtimePriority() > 0;
}

void SetCurrentThreadName(std::string_view name) {
    if (name.empty()) return;
    // The kernel takes at most 15 characters plus the terminator. Longer names are cut short, and
    // a failure to set the name is ignored.
    char shortName[16] = {};
    name.copy(shortName, sizeof shortName - 1);
    ::pthread_setname_np(::pthread_self(), shortName);
}

Thread::~Thread() {
    if (!m_thread.joinable()) return;
    // A thread that destroys its own handle cannot wait for itself; the shared state keeps
    // what the ending thread still touches alive.
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    m_thread.join();
}

Thread::Thread(Thread&& other) noexcept
    : m_state(std::move(other.m_state)), m_thread(std::move(other.m_thread)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // Waits without limit for the thread this object holds before taking over the other
        // object's thread.
        Join(kInfinite);
        m_state = std::move(other.m_state);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

ThreadStart Thread::Start(const ThreadSettings& settings, std::function<void()> body) {
    ThreadStart result;
    // Also reports busy for a thread that has ended but has not been joined.
    if (m_thread.joinable()) {
        result.error = std::make_error_code(std::errc::device_or_resource_busy);
        return result;
    }
    auto state = std::make_shared<State>();
    try {
        m_thread = std::thread([state, settings, body = std::move(body)] {
            SetCurrentThreadName(settings.name);
            ThreadStart applied;
            applied.started = true;
            applied.priority = SetCurrentThreadPriority(settings.priority);
            std::error_code error;
            if (settings.affinity) {
                // When ToCpuSet fails, the affinity is not set, and ToCpuSet's error is the one
                // reported.
                if (auto set = detail::ToCpuSet(*settings.affinity, error))
                    detail::SetThreadAffinity(0, *set, error);
                applied.affinityApplied = !error;
                applied.affinityError = error;
            } else if (auto set = detail::ToCpuSet(detail::ProcessAffinity(), error)) {
                detail::SetThreadAffinity(0, *set, error);  // best effort, as inheritance is
            }
            {
                std::lock_guard lock(state->mutex);
                state->report = applied;
                state->handle = ::pthread_self();
                state->applied = true;
            }
            state->changed.notify_all();
            // The body runs only after the report is published, so Start never waits on the body.
            body();
            {
                std::lock_guard lock(state->mutex);
                state->ended = true;
            }
            state->changed.notify_all();
        });
    } catch (const std::system_error& e) {
        result.error = e.code();
        return result;
    }
    // m_state is set only once a thread exists, so a failed Start leaves the object with no
    // thread.
    m_state = state;
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->applied; });
    return state->report;
}

bool Thread::Join(std::uint32_t timeoutMs) {
    if (!m_thread.joinable()) return true;
    // A thread cannot join itself, so this returns false instead of deadlocking.
    if (m_thread.get_id() == std::this_thread::get_id()) return false;
    {
        std::unique_lock lock(m_state->mutex);
        auto ended = [&] { return m_state->ended; };
        if (timeoutMs == kInfinite) {
            m_state->changed.wait(lock, ended);
        } else if (!m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
            return false;
        }
        // Set under the lock, so a concurrent SetRealtimePriority either finishes first or sees
        // joining and does nothing.
        m_state->joining = true;
    }
    m_thread.join();
    return true;
}

PriorityResult Thread::SetRealtimePriority(int priority) {
    const std::shared_ptr<State> state = m_state;
    if (!state) return PriorityResult::kNoThread;
    std::lock_guard lock(state->mutex);
    if (!state->applied || state->joining) return PriorityResult::kNoThread;
    // A negative priority means normal scheduling here.
    return ApplyRealtimePriority(state->handle, std::max(priority, 0));
}

bool Thread::Ended() const {
    // A Thread that was never started, or was moved from, counts as ended.
    if (!m_state) return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->ended;
}

}  // namespace platform
