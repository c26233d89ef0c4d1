/*
 * Implements the test helpers. TempDir makes a directory with mkdtemp and removes it recursively.
 * ScopedEnv sets or unsets a variable for its scope and restores it afterwards. ChildProcess
 * starts a program with posix_spawn; Wait reaps it once, and the destructor kills and reaps it if
 * nobody waited. Run joins start and wait into one exit code.
 */
#include "test_support.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace test_support {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place; on failure m_path stays empty and the destructor removes
    // nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = ::getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_had) {
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of all, which must stay alive until posix_spawn has used them.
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
    // waitpid is retried when a signal interrupts it. m_reaped is set even when the wait fails, so
    // the pid is never waited for twice.
    do {
        result = ::waitpid(m_pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    m_reaped = true;
    // A child ended by a signal, such as the destructor's SIGKILL, gives -1, as does a failed
    // wait.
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

}  // namespace test_support
