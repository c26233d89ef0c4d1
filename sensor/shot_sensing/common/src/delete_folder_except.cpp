#include "common/delete_folder_except.h"

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace fs = platform::fs;

namespace {

bool PathHolds(std::string_view path, const char* keep) {
    return keep != nullptr && path.find(keep) != std::string_view::npos;
}

// `below` is the folder's path under the one first given ("" there): the keep strings are
// looked for only in that part, so a working directory whose own path happens to hold one
// does not keep every sub-folder.
int DeleteBelow(const std::string& folder, const std::string& below, const char* keep1,
                const char* keep2, bool removeSelf, const std::atomic<bool>* stop) {
    std::error_code error;
    auto entries = fs::ListDirectory(folder, error);
    if (!entries) return 0;
    for (const fs::DirectoryEntry& entry : *entries) {
        if (stop != nullptr && stop->load()) return 0;
        const std::string path = fs::JoinPath({folder, entry.name});
        // The listing reports links as links, so a link to a folder outside is unlinked
        // here and its target is never walked.
        if (entry.type != fs::EntryType::kDirectory) {
            if (!fs::RemoveFile(path, error)) return 0;
            continue;
        }
        const std::string inner = below.empty() ? entry.name : below + "/" + entry.name;
        if (PathHolds(inner, keep1) || PathHolds(inner, keep2)) continue;
        if (DeleteBelow(path, inner, keep1, keep2, true, stop) == 0) return 0;
    }
    if (!removeSelf) return 1;
    return fs::RemoveEmptyDirectory(folder, error) ? 1 : 0;
}

}  // namespace

int DeleteFolderExcept(const char* folder, const char* keep1, const char* keep2, bool removeSelf,
                       const std::atomic<bool>* stop) {
    if (folder == nullptr) return 0;
    return DeleteBelow(folder, "", keep1, keep2, removeSelf, stop);
}
