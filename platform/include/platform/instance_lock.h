#pragma once
// A named lock that one process of the user holds at a time: the single-instance rule.
//
// The lock is an exclusive flock on "<runtime dir>/<name>.lock" (platform/runtime_dir.h).
// The kernel drops it when the holder closes it or dies, so a crashed program never leaves
// a stale lock. The descriptor is opened close-on-exec, so a program started by the holder
// does not inherit the lock and keep it after the holder has let go. The lock file is opened
// without following a symbolic link and must be a regular file owned by the caller: a file
// of any other kind or owner, pre-created to block or hijack the lock, is refused. The file
// stays in place after release: removing it would let two processes lock different files.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

class InstanceLock {
  public:
    // Takes the lock. Nothing when another holder (this process included) has it, error
    // then being resource_unavailable_try_again; nothing with another error when the name
    // is not a plain file name, the runtime directory is refused or the file is unfit.
    static std::optional<InstanceLock> Acquire(std::string_view name, std::error_code& error);
    // The same; on any failure but another holder, `why` says in words for the user which
    // directory or file could not be used and why. Empty otherwise.
    static std::optional<InstanceLock> Acquire(std::string_view name, std::error_code& error,
                                               std::string& why);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();  // releases

  private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace platform
