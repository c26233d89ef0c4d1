/*
 * Maps a named file of fixed size, read-write and shared, so that processes of the same user can
 * exchange data through it; the file lives in the private window directory. Path turns the name
 * into a file name there. Open either creates the file exclusively or opens an existing one,
 * checks it, enlarges it if needed, maps it and hands the descriptor to the object. The object
 * remembers the file's device and inode, so Check can tell whether the name still leads to the
 * mapped file, and EnsureWhole restores the length if the file was cut short. Reads and writes
 * start at the beginning of the mapping and refuse sizes past its end.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/bus_error_guard.h"
#include "platform/winmsg.h"

namespace platform {

namespace {

// Owns the descriptor while Open runs, so every early return closes it; Release hands it on to the
// finished object.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int Release() {
        int kept = fd;
        fd = -1;
        return kept;
    }
};

// Reads errno, so it must be called right after the call that failed, before anything else can
// change errno.
std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Checks an existing block: a plain file, ours, and closed to everyone else.
bool CheckExisting(int fd, struct stat& st, std::error_code& error) {
    if (::fstat(fd, &st) != 0) {
        error = LastError();
        return false;
    }
    // O_NOFOLLOW already refused links at open; this refuses whatever else could be opened, such
    // as a FIFO or a device.
    if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    // Whoever made it (another program of ours, under a looser umask) may have left it open
    // to the group or to everyone: shots and requests must not be readable there.
    if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
        error = LastError();
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> SharedMemory::Path(std::string_view name,
                                                        std::error_code& error) {
    const char* suffix = std::getenv("SORVANE_SHM_SUFFIX");
    const std::string file = std::string(name) + (suffix ? suffix : "");
    // The slash check runs on the whole file name, so a suffix containing a slash is refused too.
    // For example, name "frame" with suffix "-2" gives the file "frame-2".
    if (name.empty() || file.find('/') != std::string::npos || file.size() > NAME_MAX) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    auto dir = winmsg::WindowDirectory(error);
    if (!dir) return std::nullopt;
    return *dir / file;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view name, std::size_t size,
                                                 bool create, std::error_code& error) {
    if (size == 0) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    auto path = Path(name, error);
    if (!path) return nullptr;
    // Never through a link, and never waiting on something that is no file.
    constexpr int kOpen = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    Descriptor d;
    bool created = false;
    if (create) {
        // O_EXCL lets only one caller get created; on EEXIST the call goes on to open the file
        // that another process made.
        d.fd = ::open(path->c_str(), kOpen | O_CREAT | O_EXCL, 0600);
        if (d.fd >= 0) {
            created = true;
        } else if (errno != EEXIST) {
            error = LastError();
            return nullptr;
        }
    }
    // On failure, only a file this call created is unlinked; an existing file is never removed.
    auto fail = [&](std::error_code code) {
        error = code;
        if (created) ::unlink(path->c_str());
        return nullptr;
    };
    struct stat st {};
    if (created) {
        // The umask must not take the owner's own access away, nor may it widen it.
        if (::fchmod(d.fd, 0600) != 0 || ::fstat(d.fd, &st) != 0) return fail(LastError());
    } else {
        d.fd = ::open(path->c_str(), kOpen);
        if (d.fd < 0) return fail(LastError());
        if (!CheckExisting(d.fd, st, error)) return nullptr;
    }
    // An opener that finds the file still 0 bytes long is told to try again, since the creator has
    // not sized it yet. A shorter but non-empty file gives invalid_argument. A longer file is
    // accepted, and only its first size bytes are mapped.
    if (static_cast<std::size_t>(st.st_size) < size) {
        if (!create) {
            return fail(std::make_error_code(st.st_size == 0
                                                 ? std::errc::resource_unavailable_try_again
                                                 : std::errc::invalid_argument));
        }
        // In place: a client that mapped the file keeps a good mapping.
        if (::ftruncate(d.fd, static_cast<off_t>(size)) != 0) return fail(LastError());
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, d.fd, 0);
    if (data == MAP_FAILED) return fail(LastError());
    error.clear();
    // Release moves the descriptor into the object; the device and inode recorded here are what
    // Check compares.
    return std::unique_ptr<SharedMemory>(
        new SharedMemory(data, size, created, d.Release(), st.st_dev, st.st_ino, *path));
}

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpen(std::string_view name, std::size_t size,
                                                         std::error_code& error) {
    return Open(name, size, true, error);
}

std::unique_ptr<SharedMemory> SharedMemory::OpenExisting(std::string_view name, std::size_t size,
                                                         std::error_code& error) {
    return Open(name, size, false, error);
}

bool SharedMemory::Remove(std::string_view name, std::error_code& error) {
    auto path = Path(name, error);
    if (!path) return false;
    if (::unlink(path->c_str()) != 0) {
        error = LastError();
        return false;
    }
    error.clear();
    return true;
}

SharedMemory::Named SharedMemory::Check() const {
    struct stat st {};
    // Uses lstat on the path. None means nothing is there; Other means the name now leads
    // elsewhere, such as to a file recreated after a Remove.
    if (::lstat(m_path.c_str(), &st) != 0) return Named::None;
    return st.st_dev == m_device && st.st_ino == m_inode ? Named::Same : Named::Other;
}

bool SharedMemory::EnsureWhole(std::error_code& error) {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        error = LastError();
        return false;
    }
    // Only grows the file back, for example after another opener truncated it; the part added by
    // ftruncate reads as zeros.
    if (static_cast<std::size_t>(st.st_size) < m_size &&
        ::ftruncate(m_fd, static_cast<off_t>(m_size)) != 0) {
        error = LastError();
        return false;
    }
    error.clear();
    return true;
}

bool SharedMemory::Write(const void* data, std::size_t size) {
    return size <= m_size && CopyGuardingBusErrors(m_data, data, size);
}

bool SharedMemory::Read(void* data, std::size_t size) const {
    return size <= m_size && CopyGuardingBusErrors(data, m_data, size);
}

SharedMemory::~SharedMemory() {
    ::munmap(m_data, m_size);
    ::close(m_fd);
}

}  // namespace platform
