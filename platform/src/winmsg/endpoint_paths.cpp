/*
 * Finds the private per-user directory for window endpoints and derives each title's socket and
 * lock paths there. WindowDirectory takes an override from the environment or else a subdirectory
 * of the runtime directory, and creates or checks it as private either way. PeerUid gives the uid
 * of the process at the other end of a connected Unix socket.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/runtime_dir.h"
#include "platform/winmsg.h"
#include "wire.h"

namespace platform::winmsg {

std::optional<std::filesystem::path> WindowDirectory(std::error_code& error) {
    std::filesystem::path dir;
    const char* overrideDir = std::getenv("SORVANE_WINDOW_DIR");
    if (overrideDir && *overrideDir) {
        dir = overrideDir;
    } else {
        auto runtime = RuntimeDir(error);
        if (!runtime) return std::nullopt;
        dir = *runtime / "sorvane-windows";
    }
    if (!EnsurePrivateDirectory(dir, error)) return std::nullopt;
    return dir;
}

namespace detail {

std::string EscapeTitle(std::string_view title) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(title[i]);
        // Letters, digits, '_' and '-' stay as they are; '.' stays unless it comes first, so no
        // name starts with a dot. Every other byte becomes %XX, '%' included; for example, "a b"
        // gives "a%20b".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xF];
        }
    }
    return name;
}

std::optional<EndpointPaths> PathsFor(std::string_view title, std::error_code& error) {
    if (title.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    auto dir = WindowDirectory(error);
    if (!dir) return std::nullopt;
    std::string name = EscapeTitle(title);
    EndpointPaths paths{*dir / (name + ".sock"), *dir / (name + ".lock")};
    // sun_path must also hold the terminator, so the length must stay below its size.
    if (paths.socket.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
        error = std::make_error_code(std::errc::filename_too_long);
        return std::nullopt;
    }
    error.clear();
    return paths;
}

std::optional<std::uint32_t> PeerUid(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    // An answer shorter than ucred counts as a failure.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

}  // namespace detail
}  // namespace platform::winmsg
