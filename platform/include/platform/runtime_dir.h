#pragma once
// The per-user directory for single-instance locks and window endpoints.
//
// $XDG_RUNTIME_DIR when set; otherwise "<system temp>/sorvane-runtime-<uid>", created on
// demand. Either way the directory must be a real directory (not a symbolic link), owned by
// the calling user and closed to everyone else (no group or other permission bits), or it
// is refused: another user must not be able to plant or read our locks and sockets.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

std::optional<std::filesystem::path> RuntimeDir(std::error_code& error);
// The same; when it gives nothing, `why` names the directory and what is wrong with it, in
// words for the user ("the runtime directory /run/user/1000 is open to ...").
std::optional<std::filesystem::path> RuntimeDir(std::error_code& error, std::string& why);

// Creates `dir` with mode 0700 when missing, then applies the same checks as RuntimeDir.
bool EnsurePrivateDirectory(const std::filesystem::path& dir, std::error_code& error);

}  // namespace platform
