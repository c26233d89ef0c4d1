/*
 * Passes the real copy to the platform file layer with replacement on, and walks one folder level
 * through an injectable copier that tests can make fail.
 */
#include "copy_folder_files.h"

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/fs.h"

namespace fs = platform::fs;
namespace dl = platform::debug_log;

bool CopyReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::error_code& error) {
    return fs::CopyFile(from, to, true, error);
}

int CopyFolderFiles(const std::string& folder, const FileCopier& copy) {
    std::error_code error;
    auto entries = fs::ListDirectory(folder, error);
    if (!entries) return 0;
    for (const fs::DirectoryEntry& entry : *entries) {
        if (entry.type == fs::EntryType::kDirectory) continue;
        std::string from = fs::JoinPath({folder, entry.name});
        if (entry.type != fs::EntryType::kFile) {
            dl::Printf("-> CopyFolderFiles - not a regular file, not copied : %s <-\n",
                       from.c_str());
            continue;
        }
        bool copied = false;
        for (int attempt = 0; attempt < kCopyAttempts && !copied; ++attempt) {
            // `to` is the bare entry name, so the target lies in the working directory; error
            // keeps the last attempt's failure for the log.
            copied = copy(from, entry.name, error);
            // The wait follows every failure, the tenth included, so a file that never copies
            // costs ten waits, 3 s.
            if (!copied) platform::clock::Sleep(kCopyRetryWaitMs);
        }
        if (!copied)
            dl::Printf("-> CopyFolderFiles - copy failed : %s (%s) <-\n", from.c_str(),
                       error.message().c_str());
    }
    // Returned even when some files failed to copy.
    return 1;
}
