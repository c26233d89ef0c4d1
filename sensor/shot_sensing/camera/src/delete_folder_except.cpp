#include "camera/delete_folder_except.h"

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace fs = platform::fs;

namespace {

bool PathHolds(std::string_view path, const char* keep) {
    return keep != nullptr && path.find(keep) != std::string_view::npos;
}

}  // namespace

int DeleteFolderExcept(const char* folder, const char* keep1, const char* keep2, bool removeSelf,
                       const std::atomic<bool>* stop) {
    std::error_code error;
    auto entries = fs::ListDirectory(folder, error);
    if (!entries) return 0;
    for (const fs::DirectoryEntry& entry : *entries) {
        if (stop != nullptr && stop->load()) return 0;
        std::string path = fs::JoinPath({folder, entry.name});
        // The listing reports links as links, so a link to a folder outside is unlinked
        // here and its target is never walked.
        if (entry.type != fs::EntryType::kDirectory) {
            if (!fs::RemoveFile(path, error)) return 0;
            continue;
        }
        if (PathHolds(path, keep1) || PathHolds(path, keep2)) continue;
        if (DeleteFolderExcept(path.c_str(), keep1, keep2, true, stop) == 0) return 0;
    }
    if (!removeSelf) return 1;
    return fs::RemoveEmptyDirectory(folder, error) ? 1 : 0;
}
