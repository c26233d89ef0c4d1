#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <random>

#include "platform/fs.h"

namespace platform {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Closes now so that a failing close (delayed write error) is seen.
    bool Close() {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

  private:
    int m_fd;
};

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Unique among threads (counter), processes (pid) and earlier runs (random tag).
std::filesystem::path TemporaryName(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    static const unsigned tag = std::random_device{}();
    std::string name = "." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(tag) + "-" + std::to_string(counter.fetch_add(1));
    return file.parent_path() / name;
}

}  // namespace

bool ReadWholeFile(const std::filesystem::path& file, std::string& contents, std::error_code& error,
                   std::size_t maxBytes) {
    contents.clear();
    // O_NONBLOCK: a FIFO planted under the name must not stall the caller; it is refused below.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        error = LastError();
        return false;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        error = LastError();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        error = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    contents.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = LastError();
            contents.clear();
            return false;
        }
        if (n == 0) break;
        if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            error = std::make_error_code(std::errc::file_too_large);
            contents.clear();
            return false;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    error.clear();
    return true;
}

namespace {

// The common road: a temporary file beside the target, written, flushed and renamed in.
// `permissions` unset keeps an existing target's bits (a new one gets the umask's).
bool WriteAndRename(const std::filesystem::path& file, std::string_view contents,
                    std::error_code& error, std::optional<unsigned> permissions, bool createOnly) {
    std::filesystem::path target = file.has_parent_path() ? file : "." / file;
    std::filesystem::path temp;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        temp = TemporaryName(target);
        // A secret's file is closed to others from its first byte on.
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     permissions ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST) break;
    }
    if (raw < 0) {
        error = LastError();
        return false;
    }
    Fd fd(raw);
    auto fail = [&](std::error_code e) {
        error = e;
        ::unlink(temp.c_str());
        return false;
    };
    struct stat existing {};
    if (permissions) {
        if (::fchmod(fd.Get(), static_cast<mode_t>(*permissions & 07777)) != 0)
            return fail(LastError());
    } else if (::stat(target.c_str(), &existing) == 0 &&
               ::fchmod(fd.Get(), existing.st_mode & 07777) != 0) {
        return fail(LastError());
    }
    if (!WriteAll(fd.Get(), contents)) return fail(LastError());
    if (::fsync(fd.Get()) != 0) return fail(LastError());
    if (!fd.Close()) return fail(LastError());
    if (createOnly) {
        std::error_code renameError;
        if (!fs::RenameNoReplace(temp, target, renameError)) return fail(renameError);
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
        return fail(LastError());
    }
    // Makes the rename itself durable; a directory that cannot be synced changes nothing
    // about the result, the file is in place.
    std::filesystem::path dir = target.parent_path();
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() >= 0) ::fsync(dirFd.Get());
    error.clear();
    return true;
}

}  // namespace

bool ReplaceFile(const std::filesystem::path& file, std::string_view contents,
                 std::error_code& error) {
    return WriteAndRename(file, contents, error, std::nullopt, false);
}

bool ReplaceFile(const std::filesystem::path& file, std::string_view contents,
                 std::error_code& error, const ReplaceOptions& options) {
    return WriteAndRename(file, contents, error, options.permissions, options.createOnly);
}

}  // namespace platform
