/*
 * Queues tasks from any thread under m_mutex and runs them one at a time on whichever thread calls
 * Run, RunUntil or RunPending. The lock is released while a task runs, so tasks may Post. Quit
 * sets a flag that stays set.
 */
#include "platform/message_loop.h"

namespace platform {

void MessageLoop::Post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

// The callable keeps this, so it must not outlive the loop.
std::function<void(MessageLoop::Task)> MessageLoop::Dispatcher() {
    return [this](Task task) { Post(std::move(task)); };
}

// Runs the front task with the lock released; false when there is none.
bool MessageLoop::RunOne(std::unique_lock<std::mutex>& lock) {
    if (m_tasks.empty()) return false;
    Task task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // whatever the task holds is released outside the lock too
    lock.lock();
    return true;
}

void MessageLoop::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!RunOne(lock)) m_wake.wait(lock, [&] { return m_quit || !m_tasks.empty(); });
    }
}

// done is called without the lock, so it may post. Past the deadline, done decides the result;
// after Quit the result is false unless done already holds.
bool MessageLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        lock.unlock();
        bool finished = done();
        lock.lock();
        if (finished) return true;
        if (m_quit) return false;
        if (RunOne(lock)) continue;
        if (!m_wake.wait_until(lock, deadline, [&] { return m_quit || !m_tasks.empty(); })) {
            lock.unlock();
            return done();
        }
    }
}

std::size_t MessageLoop::RunPending() {
    std::unique_lock lock(m_mutex);
    // Runs at most the tasks queued on entry; tasks they post wait for a later call.
    std::size_t count = m_tasks.size();
    std::size_t ran = 0;
    while (ran < count && RunOne(lock)) ++ran;
    return ran;
}

void MessageLoop::Quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
}

}  // namespace platform
