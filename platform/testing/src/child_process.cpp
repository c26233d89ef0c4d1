#include "platform/testing/child_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& stderrFile) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errorPath = stderrFile.string();
    const pid_t parent = ::getpid();
    // Ends at the child's exec (close-on-exec), or carries its errno when the exec failed. Until
    // the exec the child holds copies of every descriptor, close-on-exec ones and their locks
    // included: the start returns only after it, as a spawn does.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) return;
    // Forked rather than spawned, so that the child can ask to be killed when the test ends:
    // a test killed at its time-out, or a harness program killed with it, leaves nothing
    // running. Between fork and exec only async-signal-safe calls.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(started[0]);
        int failure = 0;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the test ended before the request took
        if (!errorPath.empty()) {
            const int fd = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) failure = errno;
            if (fd >= 0 && fd != STDERR_FILENO) ::close(fd);
        }
        if (failure == 0) {
            ::execve(program.c_str(), argv.data(), environ);
            failure = errno;
        }
        [[maybe_unused]] const ssize_t written = ::write(started[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(started[1]);
    if (pid < 0) {
        ::close(started[0]);
        return;
    }
    int failure = 0;
    ssize_t n;
    do {
        n = ::read(started[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    ::close(started[0]);
    if (n > 0) {
        // Not started: reaped here, as a failed spawn leaves nothing behind.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    m_pid = pid;
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        Kill();
        Wait();
    }
}

int ChildProcess::Wait() {
    if (m_pid <= 0 || m_reaped) return -1;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    m_reaped = true;
    if (result != m_pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
    if (m_pid <= 0 || m_reaped) return -1;
    // A descriptor that becomes readable when the child ends: no polling of its state.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    if (pidfd < 0) return Wait();
    pollfd ended{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&ended, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    if (ready == 0) return std::nullopt;
    return Wait();
}

void ChildProcess::Kill() {
    Signal(SIGKILL);
}

bool ChildProcess::Signal(int signal) {
    return m_pid > 0 && !m_reaped && ::kill(m_pid, signal) == 0;
}

int Run(const std::string& program, const std::vector<std::string>& args,
        const std::filesystem::path& stderrFile, std::chrono::milliseconds limit) {
    ChildProcess child(program, args, stderrFile);
    if (!child.Started()) return -1;
    return child.WaitFor(limit).value_or(-1);  // past the limit the destructor kills it
}

}  // namespace platform::testing
