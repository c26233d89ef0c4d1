/*
 * Starts programs with posix_spawn in a defined state: signals unblocked and at their defaults,
 * normal scheduling if the caller is realtime, and descriptors from 3 up closed. During the spawn
 * the caller runs on the whole starting processor set, so the child inherits that set. WaitForExit
 * waits on a pidfd and then reaps the child. Exit runs the newest ScopedExitHook instead of ending
 * the process when one is installed; hooks form a chain through m_previous under g_exitHookMutex.
 */
#include "platform/process.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "cpu_set.h"
#include "platform/debug_log.h"
#include "platform/thread.h"

extern char** environ;

namespace platform::process {

namespace {

std::error_code Errno(int value) {
    return {value, std::generic_category()};
}

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child is cloned from the calling thread and inherits its affinity. For the length of
// the start the caller runs on the whole starting set, and gets its own affinity back after.
class StartSetAffinity {
  public:
    // If the affinity cannot be read, the thread is left as it is and nothing is restored.
    StartSetAffinity() {
        std::error_code error;
        m_saved = detail::ReadAffinity(0, error);
        if (m_saved) detail::SetThreadAffinity(0, detail::StartCpuSet(), error);
    }
    ~StartSetAffinity() {
        std::error_code error;
        if (m_saved) detail::SetThreadAffinity(0, *m_saved, error);
    }
    StartSetAffinity(const StartSetAffinity&) = delete;
    StartSetAffinity& operator=(const StartSetAffinity&) = delete;

  private:
    std::optional<detail::CpuSet> m_saved;
};

std::mutex g_exitHookMutex;
ScopedExitHook* g_exitHook = nullptr;

}  // namespace

std::optional<int> Start(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, std::error_code& error) {
    if (!program.is_absolute()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    std::string path = program.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(path.data());
    // posix_spawn takes non-const char*, so the arguments are copied into writable buffers; argv
    // ends with the null pointer the call requires.
    std::vector<std::string> args(arguments);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    // The empty mask unblocks every signal in the child, and the full default set resets any
    // handled or ignored signal to its default.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    if (CurrentThreadIsRealtime()) {
        sched_param param{};
        posix_spawnattr_setschedpolicy(&setup.attr, SCHED_OTHER);
        posix_spawnattr_setschedparam(&setup.attr, &param);
        flags |= POSIX_SPAWN_SETSCHEDULER;
    }
    posix_spawnattr_setflags(&setup.attr, flags);
    // Closes every descriptor from 3 upward in the child, keeping only standard input, output and
    // error.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    pid_t pid = -1;
    int result;
    {
        // The scope ends right after the spawn, so the caller's affinity is back before any result
        // is returned.
        StartSetAffinity startSet;
        result =
            ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    }
    if (result != 0) {
        error = Errno(result);
        return std::nullopt;
    }
    error.clear();
    return static_cast<int>(pid);
}

bool WaitForExit(int pid, std::uint32_t timeoutMs, int* exitCode, std::error_code& error) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        error = Errno(errno);
        return false;
    }
    // poll takes an int of milliseconds: longer bounded waits go in pieces.
    std::uint64_t left = timeoutMs;
    bool ended = false;
    for (;;) {
        // Example: 3,000,000,000 ms runs as a 2,147,483,647 ms poll and then an 852,516,353 ms
        // poll, while kInfinite polls with -1 until the process ends. An interrupted poll restarts
        // with the same remaining time.
        int slice =
            timeoutMs == kInfinite ? -1 : static_cast<int>(std::min<std::uint64_t>(left, INT_MAX));
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, slice);
        if (n > 0) {
            ended = true;
            break;
        }
        if (n < 0 && errno != EINTR) {
            error = Errno(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            if (timeoutMs == kInfinite) continue;
            left -= static_cast<std::uint64_t>(slice);
            if (left == 0) break;
        }
    }
    ::close(fd);
    // A timeout returns false with the error cleared, which tells it apart from a failure.
    if (!ended) {
        error.clear();
        return false;
    }
    int status = 0;
    pid_t reaped;
    do {
        // A readable pidfd means the process ended; waitpid then reaps it, which works only for a
        // child of this process.
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) {
        error = Errno(errno);
        return false;
    }
    // Death by a signal is reported as 128 plus the signal number: SIGKILL (9) gives 137.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    error.clear();
    return true;
}

std::optional<std::filesystem::path> ExecutablePath(std::error_code& error) {
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // An executable replaced on disk while it runs reads back with this mark.
    std::string text = path.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted)) path = text.substr(0, text.size() - kDeleted.size());
    return path;
}

std::optional<std::filesystem::path> ExecutableDirectory(std::error_code& error) {
    auto path = ExecutablePath(error);
    if (!path) return std::nullopt;
    return path->parent_path();
}

// Arguments come NUL-separated. Trailing NULs are dropped before the rest become spaces, so the
// text does not end in a space.
std::string CommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// The hook runs with g_exitHookMutex held, so it must not call Exit or create or destroy a
// ScopedExitHook; Exit then returns without ending the process.
void Exit(int code) {
    {
        std::lock_guard lock(g_exitHookMutex);
        if (g_exitHook) {
            g_exitHook->m_hook(code);
            return;
        }
    }
    // _exit skips atexit handlers and static destructors, so the log and the C streams are flushed
    // by hand first.
    debug_log::Flush(1000);
    std::fflush(nullptr);
    ::_exit(code);
}

ScopedExitHook::ScopedExitHook(ExitHook hook) : m_hook(std::move(hook)) {
    std::lock_guard lock(g_exitHookMutex);
    m_previous = g_exitHook;
    g_exitHook = this;
}

// Restores the hook that was active when this one was made, so nested hooks must end in reverse
// order.
ScopedExitHook::~ScopedExitHook() {
    std::lock_guard lock(g_exitHookMutex);
    g_exitHook = m_previous;
}

}  // namespace platform::process
