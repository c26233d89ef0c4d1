#pragma once
// Starting the other program, finding our own, and ending the process.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/timeout.h"

namespace platform::process {

// Starts `program`, which must be an absolute path (EINVAL otherwise: nothing is looked up
// on PATH and no shell runs), with `arguments` as argv[1..]; argv[0] is the program path.
// Returns the child's process id, or nothing with the reason in `error` (ENOENT when the
// program is missing, EACCES when it cannot be run).
//
// The child inherits the environment, the working directory and descriptors 0, 1 and 2 only:
// every other descriptor is closed in it, marked close-on-exec or not. It starts with no
// signal blocked or ignored, with normal scheduling even when the caller runs real-time,
// and on the whole processor set this process started with, not on the caller's pinned
// processors, so that a program restarted from a pinned thread numbers the processors as
// its first instance did.
std::optional<int> Start(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, std::error_code& error);

// Waits up to timeoutMs for a child started here to end, and reaps it. True with its exit
// code in *exitCode (128 + the signal number when a signal ended it); false when it still
// runs after the timeout or cannot be waited for (error set then).
bool WaitForExit(int pid, std::uint32_t timeoutMs, int* exitCode, std::error_code& error);

// The running executable (/proc/self/exe) and its directory, where the programs find each
// other.
std::optional<std::filesystem::path> ExecutablePath(std::error_code& error);
std::optional<std::filesystem::path> ExecutableDirectory(std::error_code& error);

// This process's command line as one text: its arguments, program path first, joined by
// single blanks.
std::string CommandLine();

// Ends the process with `code` at once: debug output is flushed (up to a second), stdio
// buffers are flushed, then _exit, so no static destructor runs under threads that are
// still working. When a test has installed a hook, the hook is called instead and Exit
// returns; callers go on as after a failed step.
void Exit(int code);

using ExitHook = std::function<void(int code)>;

// Installs a hook for its lifetime (hooks nest; the newest is called). A hook must not call
// Exit itself.
class ScopedExitHook {
  public:
    explicit ScopedExitHook(ExitHook hook);
    ~ScopedExitHook();
    ScopedExitHook(const ScopedExitHook&) = delete;
    ScopedExitHook& operator=(const ScopedExitHook&) = delete;

  private:
    friend void Exit(int code);
    ExitHook m_hook;
    ScopedExitHook* m_previous;
};

}  // namespace platform::process
