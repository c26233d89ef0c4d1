#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

bool CheckPrivate(const std::filesystem::path& dir, std::error_code& error) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        error = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    error.clear();
    return true;
}

}  // namespace

bool EnsurePrivateDirectory(const std::filesystem::path& dir, std::error_code& error) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error.assign(errno, std::generic_category());
        return false;
    }
    return CheckPrivate(dir, error);
}

std::optional<std::filesystem::path> RuntimeDir(std::error_code& error) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        std::filesystem::path dir(xdg);
        if (!CheckPrivate(dir, error)) return std::nullopt;
        return dir;
    }
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return std::nullopt;
    std::filesystem::path dir = temp / ("sorvane-runtime-" + std::to_string(::geteuid()));
    if (!EnsurePrivateDirectory(dir, error)) return std::nullopt;
    return dir;
}

}  // namespace platform
