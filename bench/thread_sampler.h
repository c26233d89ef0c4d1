#pragma once
// What each thread of this process did in the moments before an event, from the scheduler's
// own counters (/proc/self/task/<tid>/schedstat: time run on a processor, time spent runnable
// but waiting for one). A sampler thread reads them every millisecond into a short history; a
// check called with each sample (a frame lost on the bus, say) can then record how long every
// thread ran and waited over the last `window` of samples. Beside them, how long the host took
// each processor away from this machine (the steal time of /proc/stat, in its 10 ms ticks): on
// a virtual machine a processor can stand still for the machine's every thread, whatever its
// priority. Only a recorded event allocates.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench_run {

class ThreadSampler {
  public:
    static constexpr int kMaxThreads = 32;
    static constexpr int kHistory = 64;    // samples kept, one a millisecond
    static constexpr int kMaxEvents = 12;  // events recorded in full; later ones only counted
    static constexpr int kMaxProcessors = 16;

    struct ThreadTimes {
        double runMs = 0;   // ran on a processor
        double waitMs = 0;  // runnable, but waited for a processor
        // Where it was when the event was seen: its state (R running, S asleep, D in the
        // kernel) and the kernel function it slept in (futex_wait: a lock or condition
        // variable; hrtimer_nanosleep: a timed sleep).
        std::string now;
    };
    struct Event {
        std::string what;
        double atSeconds = 0;  // since the sampler started
        double windowMs = 0;
        std::array<ThreadTimes, kMaxThreads> threads{};
        std::array<double, kMaxProcessors> stolenMs{};
    };

    // `check` runs on the sampler's thread after each sample; it calls Record to keep an event.
    explicit ThreadSampler(std::function<void(ThreadSampler&)> check) : m_check(std::move(check)) {
        m_events.reserve(kMaxEvents);
    }
    ~ThreadSampler() { Stop(); }
    ThreadSampler(const ThreadSampler&) = delete;
    ThreadSampler& operator=(const ThreadSampler&) = delete;

    // Finds the process's threads as they are now (start it once they all run) and starts.
    void Start() {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            if (m_threadCount == kMaxThreads) break;
            const std::string dir = entry.path().string();
            const int fd = ::open((dir + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            std::string name = entry.path().filename().string();
            if (FILE* comm = std::fopen((dir + "/comm").c_str(), "r")) {
                char text[32] = {};
                if (std::fgets(text, sizeof text, comm)) {
                    std::string n = text;
                    if (!n.empty() && n.back() == '\n') n.pop_back();
                    name = n + " (" + name + ")";
                }
                std::fclose(comm);
            }
            m_names[m_threadCount] = name;
            m_dirs[m_threadCount] = dir;
            m_fds[m_threadCount++] = fd;
        }
        m_stat = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
        m_firstStolen = ReadStolen();
        m_origin = std::chrono::steady_clock::now();
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int k = 0; k < m_threadCount; ++k) {
            if (m_fds[k] >= 0) ::close(m_fds[k]);
            m_fds[k] = -1;
        }
        if (m_stat >= 0) {
            m_lastStolen = ReadStolen();
            ::close(m_stat);
        }
        m_stat = -1;
    }

    // After Stop: how long the host took processor `cpu` away while the sampler ran.
    double StolenMs(int cpu) const {
        return cpu >= 0 && cpu < kMaxProcessors
                   ? static_cast<double>(m_lastStolen[cpu] - m_firstStolen[cpu]) * TickMs()
                   : 0;
    }

    // Keeps an event with every thread's times over the last `window` samples (up to the
    // history's length).
    void Record(std::string what, int window) {
        ++m_eventCount;
        if (static_cast<int>(m_events.size()) == kMaxEvents) return;
        window = std::min({window, kHistory - 1, m_samples - 1});
        if (window <= 0) return;
        const Sample& last = m_history[(m_samples - 1) % kHistory];
        const Sample& first = m_history[(m_samples - 1 - window) % kHistory];
        Event e;
        e.what = std::move(what);
        e.atSeconds = std::chrono::duration<double>(last.at - m_origin).count();
        e.windowMs = std::chrono::duration<double, std::milli>(last.at - first.at).count();
        for (int k = 0; k < m_threadCount; ++k) {
            e.threads[k].runMs = (last.runNs[k] - first.runNs[k]) / 1e6;
            e.threads[k].waitMs = (last.waitNs[k] - first.waitNs[k]) / 1e6;
            e.threads[k].now = Where(k);
        }
        for (int cpu = 0; cpu < kMaxProcessors; ++cpu)
            e.stolenMs[cpu] = static_cast<double>(last.stolen[cpu] - first.stolen[cpu]) * TickMs();
        m_events.push_back(std::move(e));
    }

    // After Stop: the events, each thread that ran or waited at least 0.1 ms in its window.
    void Print(std::FILE* out) const {
        std::fprintf(out, "%d event(s)%s\n", m_eventCount,
                     m_eventCount > kMaxEvents ? ", the first ones:" : "");
        for (const Event& e : m_events) {
            std::fprintf(out, "  %.3f s: %s; over the %.1f ms before it:\n", e.atSeconds,
                         e.what.c_str(), e.windowMs);
            for (int k = 0; k < m_threadCount; ++k) {
                const ThreadTimes& t = e.threads[k];
                if (t.runMs < 0.1 && t.waitMs < 0.1) continue;
                std::fprintf(out,
                             "    %-24s ran %6.2f ms, waited for a processor %6.2f ms; now %s\n",
                             m_names[k].c_str(), t.runMs, t.waitMs, t.now.c_str());
            }
            std::string stolen;
            for (int cpu = 0; cpu < kMaxProcessors; ++cpu)
                if (e.stolenMs[cpu] > 0)
                    stolen += " processor " + std::to_string(cpu) + " " +
                              std::to_string(static_cast<int>(e.stolenMs[cpu])) + " ms;";
            std::fprintf(out, "    taken away by the host:%s\n",
                         stolen.empty() ? " nothing seen" : stolen.c_str());
        }
    }

  private:
    // The thread's state letter and its wait channel, read now.
    std::string Where(int k) const {
        std::string where;
        if (FILE* stat = std::fopen((m_dirs[k] + "/stat").c_str(), "r")) {
            char text[512] = {};
            const std::size_t n = std::fread(text, 1, sizeof text - 1, stat);
            std::fclose(stat);
            // "pid (name) S ...": the state follows the name's closing parenthesis.
            const std::string line(text, n);
            const std::size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size()) where = line[close + 2];
        }
        if (FILE* wchan = std::fopen((m_dirs[k] + "/wchan").c_str(), "r")) {
            char text[64] = {};
            if (std::fgets(text, sizeof text, wchan) && text[0] != '0')
                where += std::string(" in ") + text;
            std::fclose(wchan);
        }
        return where;
    }

    using Stolen = std::array<std::int64_t, kMaxProcessors>;
    struct Sample {
        std::chrono::steady_clock::time_point at;
        std::array<std::int64_t, kMaxThreads> runNs{};
        std::array<std::int64_t, kMaxThreads> waitNs{};
        Stolen stolen{};
    };

    static double TickMs() { return 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)); }

    // The steal ticks of each processor: the eighth number of its "cpuN" line.
    Stolen ReadStolen() const {
        Stolen stolen{};
        if (m_stat < 0) return stolen;
        char text[8192];
        const ssize_t n = ::pread(m_stat, text, sizeof text - 1, 0);
        text[n > 0 ? n : 0] = 0;
        for (char* line = text; line && *line; line = std::strchr(line, '\n')) {
            if (*line == '\n') ++line;
            if (std::strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') continue;
            char* end = nullptr;
            const long cpu = std::strtol(line + 3, &end, 10);
            long long value = 0;
            for (int field = 0; field < 8; ++field) value = std::strtoll(end, &end, 10);
            if (cpu >= 0 && cpu < kMaxProcessors) stolen[cpu] = value;
        }
        return stolen;
    }

    void Run() {
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            Sample& s = m_history[m_samples % kHistory];
            s.at = std::chrono::steady_clock::now();
            for (int k = 0; k < m_threadCount; ++k) {
                char text[96];
                const ssize_t n = ::pread(m_fds[k], text, sizeof text - 1, 0);
                text[n > 0 ? n : 0] = 0;
                char* end = nullptr;
                s.runNs[k] = std::strtoll(text, &end, 10);
                s.waitNs[k] = std::strtoll(end, nullptr, 10);
            }
            s.stolen = ReadStolen();
            ++m_samples;
            m_check(*this);
            // A sampler held up itself takes up its pace again rather than catching up.
            next = std::max(next + std::chrono::milliseconds(1), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
        }
    }

    std::function<void(ThreadSampler&)> m_check;
    std::array<int, kMaxThreads> m_fds{};
    std::array<std::string, kMaxThreads> m_names{};
    std::array<std::string, kMaxThreads> m_dirs{};
    int m_threadCount = 0;
    std::array<Sample, kHistory> m_history{};
    int m_samples = 0;
    std::vector<Event> m_events;
    int m_eventCount = 0;
    std::chrono::steady_clock::time_point m_origin;
    int m_stat = -1;
    Stolen m_firstStolen{};
    Stolen m_lastStolen{};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace bench_run
