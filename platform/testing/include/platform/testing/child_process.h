#pragma once
// A program started for a test by absolute path (the parent's environment and inherited
// descriptors); killed and reaped by the destructor when still running, and killed by the
// system when the thread that started it ends (a test killed at its time-out included).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

class ChildProcess {
  public:
    // With `stderrFile`, the child's standard error goes to that file (created or emptied).
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& stderrFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Exit code, or -1 when the child did not end normally.
    int Wait();
    // The same, giving up after `timeout` (nothing, the child still running).
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    void Kill();
    // Sends `signal` to the child while it has not been reaped.
    bool Signal(int signal);

  private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Starts the program, waits for it and returns its exit code (-1 on any failure). A program
// still running after `limit` is killed (-1): a test that waits for it fails instead of hanging.
int Run(const std::string& program, const std::vector<std::string>& args,
        const std::filesystem::path& stderrFile = {},
        std::chrono::milliseconds limit = std::chrono::minutes(5));

}  // namespace platform::testing
