/*
 * Keeps a second instance from running by taking an exclusive, non-blocking flock on "<name>.lock"
 * in the runtime directory. Acquire checks the name and opens the file without following links or
 * blocking. It then makes sure the file is a regular file owned by the effective user, and locks
 * it. The lock lasts as long as the move-only InstanceLock keeps the descriptor open. why gets a
 * reason for the failures found here and stays empty when another holder has the lock.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/runtime_dir.h"

namespace platform {

namespace {

constexpr std::size_t kMaxNameBytes = 200;

// Rejects empty names, ".", "..", names over 200 bytes, and any name with '/' or NUL; the two-byte
// view is needed so the NUL is searched for too.
bool PlainFileName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameBytes && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

std::optional<InstanceLock> InstanceLock::Acquire(std::string_view name, std::error_code& error) {
    std::string why;
    return Acquire(name, error, why);
}

std::optional<InstanceLock> InstanceLock::Acquire(std::string_view name, std::error_code& error,
                                                  std::string& why) {
    why.clear();
    if (!PlainFileName(name)) {
        error = std::make_error_code(std::errc::invalid_argument);
        why = "\"" + std::string(name) + "\" is no plain file name for a lock";
        return std::nullopt;
    }
    std::optional<std::filesystem::path> dir = RuntimeDir(error, why);
    if (!dir) return std::nullopt;
    std::filesystem::path file = *dir / (std::string(name) + ".lock");
    // Sets why and yields an empty result; the caller sets error first.
    auto fail = [&](const std::string& what) {
        why = "the lock file " + file.string() + " " + what;
        return std::nullopt;
    };

    // O_NONBLOCK: a FIFO or device planted under the name must not stall the open.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                    0600);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        // O_NOFOLLOW makes a link under the name fail with ELOOP, which is reported as a symbolic
        // link.
        return fail(error == std::errc::too_many_symbolic_link_levels
                        ? "is a symbolic link"
                        : "cannot be opened (" + error.message() + ")");
    }
    InstanceLock lock(fd);  // closes on every early return
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error.assign(errno, std::generic_category());
        return fail("cannot be examined (" + error.message() + ")");
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = std::make_error_code(std::errc::permission_denied);
        return fail("is not a regular file of this user");
    }
    int result;
    // flock is retried while a signal interrupts it.
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK) {  // another holder: no fault of anyone's
            error = std::make_error_code(std::errc::resource_unavailable_try_again);
            return std::nullopt;
        }
        error.assign(errno, std::generic_category());
        return fail("cannot be locked (" + error.message() + ")");
    }
    error.clear();
    return lock;
}

// The moved-from lock holds -1, so only one object closes the descriptor and releases the lock.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace platform
