#include "platform/shared_memory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace platform {

namespace {

// A maker has created the block but not yet sized it: give it a moment before calling the
// block too small.
constexpr int kSizeRetries = 50;
constexpr auto kSizeRetryDelay = std::chrono::milliseconds(2);

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Checks an existing block: ours, closed to everyone else, and large enough.
bool CheckExisting(int fd, std::size_t size, std::error_code& error) {
    for (int attempt = 0;; ++attempt) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error.assign(errno, std::generic_category());
            return false;
        }
        if (st.st_uid != ::geteuid()) {
            error = std::make_error_code(std::errc::permission_denied);
            return false;
        }
        // Whoever made it (another program of ours, under a looser umask) may have left it
        // open to the group or to everyone: shots and requests must not be readable there.
        if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
            error.assign(errno, std::generic_category());
            return false;
        }
        if (static_cast<std::size_t>(st.st_size) >= size) return true;
        if (st.st_size != 0) {
            error = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        if (attempt == kSizeRetries) {
            // Still empty: its maker may be between making and sizing it, slowly.
            error = std::make_error_code(std::errc::resource_unavailable_try_again);
            return false;
        }
        std::this_thread::sleep_for(kSizeRetryDelay);
    }
}

}  // namespace

std::string SharedMemory::PerUserName(std::string_view name) {
    return std::string(name) + "-" + std::to_string(::geteuid());
}

std::string SharedMemory::SystemName(std::string_view name) {
    const char* suffix = std::getenv("SORVANE_SHM_SUFFIX");
    std::string full = "/" + std::string(name) + (suffix ? suffix : "");
    if (name.empty() || full.find('/', 1) != std::string::npos || full.size() > NAME_MAX) return {};
    return full;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view name, std::size_t size,
                                                 bool create, std::error_code& error) {
    std::string systemName = SystemName(name);
    if (systemName.empty() || size == 0) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    Descriptor d;
    bool created = false;
    if (create) {
        d.fd = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (d.fd >= 0) {
            created = true;
        } else if (errno != EEXIST) {
            error.assign(errno, std::generic_category());
            return nullptr;
        }
    }
    if (created) {
        // The umask must not take the owner's own access away, nor may it widen it.
        if (::fchmod(d.fd, 0600) != 0 || ::ftruncate(d.fd, static_cast<off_t>(size)) != 0) {
            error.assign(errno, std::generic_category());
            ::shm_unlink(systemName.c_str());
            return nullptr;
        }
    } else {
        d.fd = ::shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (d.fd < 0) {
            error.assign(errno, std::generic_category());
            return nullptr;
        }
        if (!CheckExisting(d.fd, size, error)) return nullptr;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, d.fd, 0);
    if (data == MAP_FAILED) {
        error.assign(errno, std::generic_category());
        if (created) ::shm_unlink(systemName.c_str());
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, created));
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
    std::string systemName = SystemName(name);
    if (systemName.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (::shm_unlink(systemName.c_str()) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    error.clear();
    return true;
}

SharedMemory::~SharedMemory() {
    ::munmap(m_data, m_size);
}

}  // namespace platform
