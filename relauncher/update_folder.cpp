/*
 * Checks the folder text first for a root or any ".." part. It then walks the parts from the
 * working directory down with symlink_status, which looks at a link itself rather than its target,
 * and stops at the first part that does not exist.
 */
#include "update_folder.h"

#include <filesystem>
#include <system_error>

std::optional<std::string> UpdateFolderRefusal(const std::string& folder) {
    const std::filesystem::path path(folder);
    if (path.has_root_path()) return "it is not a path relative to the working folder";
    for (const std::filesystem::path& part : path)
        if (part == "..") return "it has a \"..\" part";
    std::filesystem::path walked;
    for (const std::filesystem::path& part : path) {
        // Empty parts come from a trailing slash, as in "link/", and "." parts from forms like
        // "./a"; neither adds anything to the walk.
        if (part.empty() || part == ".") continue;
        walked /= part;
        std::error_code error;
        std::filesystem::file_status status = std::filesystem::symlink_status(walked, error);
        if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
        if (status.type() == std::filesystem::file_type::symlink)
            return "\"" + walked.string() + "\" is a symbolic link";
        // A status that failed for any reason other than not found reads as type none and is
        // refused here.
        if (status.type() != std::filesystem::file_type::directory)
            return "\"" + walked.string() + "\" is not a folder";
    }
    return std::nullopt;
}
