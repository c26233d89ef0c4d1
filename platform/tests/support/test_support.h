#pragma once
// Helpers for tests: temporary directories, environment overrides and child processes.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A fresh directory under the system temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return m_path / child;
    }

  private:
    std::filesystem::path m_path;
};

// Sets (or, with nullptr, unsets) an environment variable for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::string m_old;
    bool m_had;
};

// A program started by absolute path (posix_spawn, the parent's environment and inherited
// descriptors); killed and reaped by the destructor when still running.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Exit code, or -1 when the child did not end normally.
    int Wait();
    void Kill();

  private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Starts the program, waits for it and returns its exit code (-1 on any failure).
int Run(const std::string& program, const std::vector<std::string>& args);

}  // namespace test_support
