/*
 * Routes debug text to the innermost live Capture when there is one; otherwise it queues the text
 * for a background writer thread that writes it to standard error in batches. The queue holds at
 * most 256 KiB; a message that would overflow it is dropped whole and counted, and the writer
 * reports the count. Flush waits until every byte handed in before the call has been written.
 * Before the writer starts and after the exit handler stops it, text is written to standard error
 * directly on the calling thread. The sink's mutex guards the queue, the counters and every
 * capture's text.
 */
#include "platform/debug_log.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform::debug_log {

// Lets the sink follow and change a Capture's private chain link and text; callers must hold the
// sink's mutex.
struct CaptureAccess {
    static Capture*& Previous(Capture& c) { return c.m_previous; }
    static std::string& Text(Capture& c) { return c.m_text; }
};

namespace {

constexpr std::size_t kQueueCapacity = 256 * 1024;

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere else to report a failed debug write
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Never destroyed: capture threads may still write while static destructors run.
// The writer thread is stopped and joined by an atexit handler instead.
class Sink {
  public:
    static Sink& Instance() {
        static Sink* sink = new Sink;
        return *sink;
    }

    void Output(std::string_view text) {
        std::unique_lock lock(m_mutex);
        if (m_capture) {
            CaptureAccess::Text(*m_capture).append(text);
            return;
        }
        // After the exit-time stop, output is written synchronously, so late messages are not
        // lost.
        if (!m_running) {
            WriteAll(STDERR_FILENO, text.data(), text.size());
            return;
        }
        // A message is never split: either all of it is queued or it counts as one dropped
        // message.
        if (m_queue.size() + text.size() > kQueueCapacity) {
            ++m_dropped;
            return;
        }
        // The writer takes the whole queue at each wake-up: only the first line of a run needs
        // to wake it, not every line of a shot's log.
        const bool wake = m_queue.empty();
        m_queue.append(text);
        lock.unlock();
        if (wake) m_wake.notify_one();
    }

    bool Flush(int timeoutMs) {
        std::unique_lock lock(m_mutex);
        if (!m_running) return true;
        // m_queued counts bytes the writer has already taken, the queue holds the rest: with 100
        // taken and 40 waiting, the call waits until m_written reaches 140. It also returns true
        // once the writer stops, and false on a timeout.
        std::uint64_t target = m_queued + m_queue.size();
        return m_drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_written >= target || !m_running; });
    }

    void PushCapture(Capture& capture) {
        std::lock_guard lock(m_mutex);
        CaptureAccess::Previous(capture) = m_capture;
        m_capture = &capture;
    }

    void PopCapture(Capture& capture) {
        std::lock_guard lock(m_mutex);
        // Captures nest; removing one from the middle of the chain keeps the rest linked.
        Capture** link = &m_capture;
        while (*link && *link != &capture) link = &CaptureAccess::Previous(**link);
        // A capture that is not in the chain leaves the chain unchanged.
        if (*link) *link = CaptureAccess::Previous(capture);
    }

    std::mutex& Mutex() { return m_mutex; }

  private:
    Sink() {
        m_queue.reserve(kQueueCapacity);
        m_batch.reserve(kQueueCapacity);
        m_running = true;
        m_writer = std::thread([this] { Run(); });
        std::atexit([] { Instance().Stop(); });
    }

    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_running) return;
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_writer.joinable()) m_writer.join();
    }

    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty() || m_dropped > 0 || m_stopping; });
            // The loop ends only once nothing is queued or dropped, so stopping still writes out
            // the pending text.
            if (m_queue.empty() && m_dropped == 0 && m_stopping) break;
            m_batch.swap(m_queue);  // both keep their reserved capacity
            std::uint64_t dropped = m_dropped;
            m_dropped = 0;
            m_queued += m_batch.size();
            // The lock is released while writing, so producers keep appending to the fresh queue
            // instead of waiting on standard error.
            lock.unlock();
            WriteAll(STDERR_FILENO, m_batch.data(), m_batch.size());
            if (dropped > 0) {
                char note[96];
                int n =
                    std::snprintf(note, sizeof note, "-> debug output: %llu messages dropped <-\n",
                                  static_cast<unsigned long long>(dropped));
                WriteAll(STDERR_FILENO, note, static_cast<std::size_t>(n));
            }
            lock.lock();
            // m_written grows only after both writes, so a flushing thread never returns before
            // its bytes are out.
            m_written += m_batch.size();
            m_batch.clear();
            m_drained.notify_all();
        }
        // Cleared under the lock, so Flush waiters wake and later Output calls write directly.
        m_running = false;
        m_drained.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::string m_queue;
    std::string m_batch;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_queued = 0;   // bytes handed to the writer so far
    std::uint64_t m_written = 0;  // bytes the writer has finished with
    bool m_running = false;
    bool m_stopping = false;
    Capture* m_capture = nullptr;
    std::thread m_writer;
};

}  // namespace

void Output(std::string_view text) {
    Sink::Instance().Output(text);
}

void VPrintf(const char* format, va_list args) {
    char buffer[4096];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return;
    // vsnprintf returns the untruncated length, so longer text is cut to the 4095 bytes that were
    // written.
    std::size_t size = static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                   : sizeof buffer - 1;
    Output(std::string_view(buffer, size));
}

void Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

bool Flush(int timeoutMs) {
    return Sink::Instance().Flush(timeoutMs);
}

Capture::Capture() {
    Sink::Instance().PushCapture(*this);
}
Capture::~Capture() {
    Sink::Instance().PopCapture(*this);
}

std::string Capture::Text() const {
    // The copy is taken under the sink's mutex because Output appends to the text from any thread.
    std::lock_guard lock(Sink::Instance().Mutex());
    return m_text;
}

std::vector<std::string> Capture::Lines() const {
    std::vector<std::string> lines;
    std::string text = Text();
    std::size_t start = 0;
    // A trailing newline gives no empty last line, while inner ones do: "a\n\nb\n" yields "a", "",
    // "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

bool Capture::Contains(std::string_view fragment) const {
    return Text().find(fragment) != std::string::npos;
}

void Capture::Clear() {
    std::lock_guard lock(Sink::Instance().Mutex());
    m_text.clear();
}

}  // namespace platform::debug_log
