#include "post_queue.h"

#include <utility>

namespace platform::ui {

void PostQueue::Open(std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
    m_open = true;
}

void PostQueue::Close() {
    std::deque<Task> dropped;
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
        dropped.swap(m_tasks);
        wake.swap(m_wake);
    }
    // The tasks' own state goes outside the lock: it may post or take locks of its own.
}

bool PostQueue::Post(Task task) {
    std::lock_guard lock(m_mutex);
    if (!m_open) return false;
    m_tasks.push_back(std::move(task));
    // One wake per task: a task that runs a nested loop leaves the rest queued, and that loop
    // must hear of the next post.
    if (m_wake) m_wake();
    return true;
}

bool PostQueue::RunOne() {
    Task task;
    {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty()) return false;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task();
    return true;
}

std::size_t PostQueue::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

}  // namespace platform::ui
