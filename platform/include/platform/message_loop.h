#pragma once
// A queue of tasks that run on the thread that drives the loop: the owner's thread for
// windows of programs that have no UI loop (the golf-client peer, tests).
//
// Tasks run in the order they were posted. No lock is held while a task runs, so a task may
// drive the loop itself (a nested loop, like a modal dialog's) and the queue keeps going.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class MessageLoop {
  public:
    using Task = std::function<void()>;

    // Any thread; never waits for the task.
    void Post(Task task);
    // A dispatcher for platform::winmsg::Window that posts to this loop.
    std::function<void(Task)> Dispatcher();

    // Runs tasks until Quit. Returns at once when Quit was called before.
    void Run();
    // Runs tasks until `done` holds (checked before each wait), Quit is called or the time is
    // up. Returns whether `done` holds.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs the tasks queued now, none posted meanwhile. Returns how many ran.
    std::size_t RunPending();

    // Makes Run and RunUntil return, now and in future; tasks stay queued.
    void Quit();

  private:
    bool RunOne(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_quit = false;
};

}  // namespace platform
