#pragma once
// Test helpers for window messages: a MessageLoop driven by a thread of its own, as a window
// owner's UI thread would drive it, and a window on such a thread that records what it gets.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "platform/winmsg.h"

namespace platform::testing {

class LoopThread {
  public:
    LoopThread()
        : m_thread([this] {
              m_id = std::this_thread::get_id();
              m_started.set_value();
              m_loop.Run();
          }) {
        m_started.get_future().wait();
    }
    ~LoopThread() {
        m_loop.Quit();
        m_thread.join();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    MessageLoop& Loop() { return m_loop; }
    std::thread::id Id() const { return m_id; }
    // Returns once every task posted before has run.
    void Flush() {
        std::promise<void> done;
        m_loop.Post([&] { done.set_value(); });
        done.get_future().wait();
    }

  private:
    MessageLoop m_loop;
    std::promise<void> m_started;
    std::thread::id m_id;
    std::thread m_thread;
};

// Registers `title` on a loop thread of its own; records each message, then answers it with
// `answer` (0 without one).
class RecordingWindow {
  public:
    using Answer = std::function<std::int64_t(const winmsg::Message&)>;

    explicit RecordingWindow(const std::string& title, Answer answer = {},
                             const winmsg::WindowOptions& options = {})
        : m_answer(std::move(answer)) {
        m_window = winmsg::Window::Register(
            title,
            [this](const winmsg::Message& m) {
                {
                    std::lock_guard lock(m_mutex);
                    m_messages.push_back(m);
                }
                m_changed.notify_all();
                return m_answer ? m_answer(m) : 0;
            },
            m_owner.Loop().Dispatcher(), m_error, options);
    }
    // The window goes first, while its loop thread still runs.
    ~RecordingWindow() { m_window.reset(); }

    bool Registered() const { return m_window != nullptr; }
    const std::error_code& Error() const { return m_error; }
    LoopThread& Owner() { return m_owner; }
    void Close() { m_window.reset(); }

    std::vector<winmsg::Message> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    bool WaitForCount(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
    }

  private:
    Answer m_answer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<winmsg::Message> m_messages;
    LoopThread m_owner;
    std::error_code m_error;
    std::unique_ptr<winmsg::Window> m_window;
};

}  // namespace platform::testing
