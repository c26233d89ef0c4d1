#include "platform/testing/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace platform::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
        m_pid = pid;
    }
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

void ChildProcess::Kill() {
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, SIGKILL);
}

int Run(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess child(program, args);
    return child.Started() ? child.Wait() : -1;
}

}  // namespace platform::testing
