/*
 * Finds a directory private to the effective user for runtime files and checks that it stays
 * private. RuntimeDir takes XDG_RUNTIME_DIR when it is set and non-empty, and only checks it.
 * Otherwise it creates a per-uid directory with mode 0700 under the system temporary directory,
 * then checks that. The check refuses anything that is not a real directory, is owned by another
 * uid, or has any group or other permission bit. Each failure sets an error code and a readable
 * reason; the overloads without `why` discard the reason.
 */
#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

std::string Described(const std::filesystem::path& dir, const char* what) {
    return "the runtime directory " + dir.string() + " " + what;
}

bool CheckPrivate(const std::filesystem::path& dir, std::error_code& error, std::string& why) {
    struct stat st {};
    // lstat rather than stat, so a symbolic link is judged as itself, and a link to a good
    // directory is still refused.
    if (::lstat(dir.c_str(), &st) != 0) {
        error.assign(errno, std::generic_category());
        why = Described(dir, "cannot be used") + " (" + error.message() + ")";
        return false;
    }
    char detail[160];
    if (!S_ISDIR(st.st_mode)) {
        why = Described(dir, "is not a directory (a symbolic link or another kind of file)");
    } else if (st.st_uid != ::geteuid()) {
        std::snprintf(detail, sizeof detail, "belongs to uid %u, not to this user (uid %u)",
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(::geteuid()));
        why = Described(dir, detail);
    } else if ((st.st_mode & 077) != 0) {
        std::snprintf(detail, sizeof detail,
                      "is open to group or other users (mode %04o); it must be 0700",
                      static_cast<unsigned>(st.st_mode & 07777));
        why = Described(dir, detail);
    } else {
        error.clear();
        why.clear();
        return true;
    }
    // Every refusal after a successful lstat reports permission_denied; `why` says which case it
    // was.
    error = std::make_error_code(std::errc::permission_denied);
    return false;
}

bool EnsurePrivate(const std::filesystem::path& dir, std::error_code& error, std::string& why) {
    // An existing path is not an error here. It goes to the same check, so a directory or file
    // that someone else made first is refused, not reused.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error.assign(errno, std::generic_category());
        why = Described(dir, "cannot be made") + " (" + error.message() + ")";
        return false;
    }
    return CheckPrivate(dir, error, why);
}

}  // namespace

bool EnsurePrivateDirectory(const std::filesystem::path& dir, std::error_code& error) {
    std::string why;
    return EnsurePrivate(dir, error, why);
}

std::optional<std::filesystem::path> RuntimeDir(std::error_code& error, std::string& why) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        std::filesystem::path dir(xdg);
        if (!CheckPrivate(dir, error, why)) return std::nullopt;
        return dir;
    }
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) {
        why = "no system temporary directory for the runtime directory (" + error.message() + ")";
        return std::nullopt;
    }
    // The uid in the name keeps apart users who share the temporary directory; uid 1000, for
    // example, gets a name ending in 1000.
    std::filesystem::path dir = temp / ("sorvane-runtime-" + std::to_string(::geteuid()));
    if (!EnsurePrivate(dir, error, why)) return std::nullopt;
    return dir;
}

std::optional<std::filesystem::path> RuntimeDir(std::error_code& error) {
    std::string why;
    return RuntimeDir(error, why);
}

}  // namespace platform
