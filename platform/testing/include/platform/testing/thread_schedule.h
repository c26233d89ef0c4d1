#pragma once
// How the system schedules a thread of this process, found by the name it was given, for tests
// of which thread runs in which class. Read from /proc/self/task/<tid>/comm and the
// scheduler's own answer for that thread.
#include <sched.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

struct ThreadSchedule {
    pid_t tid = 0;
    bool realtime = false;  // first-in-first-out or round-robin
    int priority = 0;       // the real-time priority; 0 under normal scheduling
};

// Every thread of this process whose name is `name` (names are cut to 15 bytes).
inline std::vector<ThreadSchedule> SchedulesOfThreadsNamed(std::string_view name) {
    std::vector<ThreadSchedule> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string threadName;
        if (!std::getline(comm, threadName) || threadName != name) continue;
        ThreadSchedule s;
        s.tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        const int policy = ::sched_getscheduler(s.tid);
        if (policy < 0) continue;  // ended meanwhile
        sched_param param{};
        ::sched_getparam(s.tid, &param);
        s.realtime = policy == SCHED_FIFO || policy == SCHED_RR;
        s.priority = s.realtime ? param.sched_priority : 0;
        found.push_back(s);
    }
    return found;
}

// The one thread named `name`; nothing when there is none or more than one.
inline std::optional<ThreadSchedule> ScheduleOfThreadNamed(std::string_view name) {
    std::vector<ThreadSchedule> found = SchedulesOfThreadsNamed(name);
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

}  // namespace platform::testing
