/*
 * Reads and changes process state on Linux through /proc and system calls. It lists processes with
 * a display name, checks whether a process can be signalled, and moves every thread of a process,
 * or only the calling thread, onto a processor mask. CurrentThreadAffinity reads bit k back as the
 * k-th entry of StartProcessors. A latency request on the idle device is held by keeping its
 * descriptor in g_idleFd, guarded by g_idleMutex.
 */
#include "platform/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "cpu_set.h"
#include "platform/realtime.h"

namespace platform::host {

namespace {

std::error_code Errno(int value) {
    return {value, std::generic_category()};
}

// The whole name must be a positive decimal int: "1234" gives 1234, while "self", "12a" and "0"
// give nothing.
std::optional<int> ParsePid(const char* text) {
    int value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    auto [at, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || at != end || value <= 0) return std::nullopt;
    return value;
}

// The numeric entries of a /proc directory (processes, or the threads of one).
std::optional<std::vector<int>> ListIds(const std::string& dir, std::error_code& error) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        error = Errno(errno);
        return std::nullopt;
    }
    std::vector<int> ids;
    while (dirent* entry = ::readdir(d))
        if (auto id = ParsePid(entry->d_name)) ids.push_back(*id);
    ::closedir(d);
    std::sort(ids.begin(), ids.end());
    error.clear();
    return ids;
}

std::string LastComponent(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// readlink does not terminate the text. A result that fills the buffer may be cut short, so it
// counts as failure, as does an unreadable link; either way the name is empty.
std::string ExecutableName(int pid) {
    char target[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
    std::string_view path(target, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    // A replaced or removed executable reads back with this suffix.
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    return LastComponent(path);
}

// Returns the last component of the first NUL-separated argument; an empty or unreadable cmdline
// gives an empty string.
std::string CommandName(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(in, argv0, '\0');
    return LastComponent(argv0);
}

bool SetTasksAffinity(const std::string& taskDir, const ProcessorMask& mask,
                      std::error_code& error) {
    auto set = detail::ToCpuSet(mask, error);
    if (!set) return false;
    auto tids = ListIds(taskDir, error);
    if (!tids) {
        // A missing task directory means the process is gone, so it is reported as ESRCH.
        if (error == std::errc::no_such_file_or_directory) error = Errno(ESRCH);
        return false;
    }
    bool any = false;
    // Threads that exit between the listing and the change fail with ESRCH and are skipped; any
    // other failure stops the walk.
    for (int tid : *tids) {
        if (detail::SetThreadAffinity(tid, *set, error)) {
            any = true;
        } else if (error != std::errc::no_such_process) {
            return false;
        }
    }
    // ESRCH is also reported when every listed thread had exited.
    if (!any) {
        error = Errno(ESRCH);
        return false;
    }
    error.clear();
    return true;
}

std::mutex g_idleMutex;
int g_idleFd = -1;

}  // namespace

std::vector<ProcessEntry> ListProcesses(std::error_code& error) {
    std::vector<ProcessEntry> processes;
    auto pids = ListIds("/proc", error);
    if (!pids) return processes;
    for (int pid : *pids) {
        ProcessEntry entry{pid, ExecutableName(pid), CommandName(pid)};
        // Falls back to argv[0] when the executable link is unreadable; a process with neither
        // name is left out.
        if (entry.name.empty()) entry.name = entry.commandName;
        if (!entry.name.empty()) processes.push_back(std::move(entry));
    }
    return processes;
}

bool CanControlProcess(int pid, std::error_code& error) {
    // Signal 0 checks existence and permission without sending anything.
    if (pid <= 0 || ::kill(pid, 0) != 0) {
        // A pid of 0 or less would make kill address a group or every process, so it is refused as
        // ESRCH.
        error = Errno(pid <= 0 ? ESRCH : errno);
        return false;
    }
    error.clear();
    return true;
}

bool SetProcessAffinity(int pid, const ProcessorMask& mask, std::error_code& error) {
    if (pid <= 0) {
        error = Errno(ESRCH);
        return false;
    }
    return SetTasksAffinity("/proc/" + std::to_string(pid) + "/task", mask, error);
}

bool SetCurrentProcessAffinity(const ProcessorMask& mask, std::error_code& error) {
    if (!mask.Valid()) {
        error = Errno(EINVAL);
        return false;
    }
    // Remembered first, so that a thread started during the walk gets the new set too.
    ProcessorMask previous = detail::ProcessAffinity();
    detail::RememberProcessAffinity(mask);
    if (SetTasksAffinity("/proc/self/task", mask, error)) return true;
    // On failure the remembered set goes back to the one read before the call.
    detail::RememberProcessAffinity(previous);
    return false;
}

bool SetCurrentThreadAffinity(const ProcessorMask& mask, std::error_code& error) {
    auto set = detail::ToCpuSet(mask, error);
    return set && detail::SetThreadAffinity(0, *set, error);
}

ProcessorMask CurrentThreadAffinity(std::error_code& error) {
    ProcessorMask mask;
    auto set = detail::ReadAffinity(0, error);
    if (!set) return mask;
    const auto& start = detail::StartProcessors();
    // Bit k is set when the thread's set holds start[k]: start = {2, 5, 7} and a thread set of {5,
    // 7} give bits 1 and 2.
    for (std::size_t k = 0; k < start.size(); ++k)
        if (set->Contains(start[k])) mask.Add(static_cast<int>(k));
    return mask;
}

IdleHold KeepProcessorsOutOfDeepIdle() {
    return KeepProcessorsOutOfDeepIdle("/dev/cpu_dma_latency");
}

IdleHold KeepProcessorsOutOfDeepIdle(const std::filesystem::path& device) {
    if (RealtimeSwitchedOff()) return IdleHold::kSwitchedOff;
    std::lock_guard lock(g_idleMutex);
    // A second call while the hold is active returns kHeld without opening the device again.
    if (g_idleFd >= 0) return IdleHold::kHeld;
    int fd = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return IdleHold::kNotPermitted;
    // The device takes the latency as a 32-bit binary value, in microseconds.
    const std::int32_t latency = 0;
    if (::write(fd, &latency, sizeof latency) != static_cast<ssize_t>(sizeof latency)) {
        ::close(fd);
        return IdleHold::kNotPermitted;
    }
    // The request lasts only while the descriptor stays open, so it is kept until
    // ReleaseProcessorIdleHold closes it.
    g_idleFd = fd;
    return IdleHold::kHeld;
}

void ReleaseProcessorIdleHold() {
    std::lock_guard lock(g_idleMutex);
    if (g_idleFd >= 0) ::close(g_idleFd);
    g_idleFd = -1;
}

}  // namespace platform::host
