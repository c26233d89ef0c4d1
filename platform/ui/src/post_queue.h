#pragma once
// The tasks posted to one dialog window, from any thread, run on the UI thread in order.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::ui {

class PostQueue {
  public:
    using Task = std::function<void()>;

    // UI thread. `wake` is called under the queue's lock for each task posted, so that it
    // can never run once Close has returned.
    void Open(std::function<void()> wake);
    // UI thread. Drops the tasks not yet run; later posts are refused.
    void Close();
    // Any thread; never waits for the task. False when the queue is closed.
    bool Post(Task task);
    // UI thread. Takes the oldest task and runs it (without the lock, so the task may run a
    // nested loop that goes on taking tasks). False when there was none.
    bool RunOne();
    std::size_t Pending() const;

  private:
    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    std::function<void()> m_wake;
    bool m_open = false;
};

}  // namespace platform::ui
