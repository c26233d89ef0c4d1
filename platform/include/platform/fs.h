#pragma once
// Files and folders as the programs use them: shot folders created and renamed, old data
// deleted, an update folder copied in.
//
// Every operation reports failure by its result and an error code and never throws. None of
// them follows a symbolic link where that could reach outside the paths given: a delete
// removes the link, never what it points to.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::fs {

// The parts joined with '/' (where the Windows code formats "%s\\%s"). An empty part adds
// nothing: a folder not yet set means the working directory, never the file-system root.
std::string JoinPath(std::initializer_list<std::string_view> parts);

// Creates one directory (mode 0777 less the umask). Fails with EEXIST when something of that
// name exists already, ENOENT when the parent is missing; callers that only need the
// directory to be there may ignore the result.
bool CreateDirectory(const std::filesystem::path& path, std::error_code& error);

// Renames a file or directory, never replacing an existing target (EEXIST then, both left
// as they were). Where the file system refuses the atomic no-replace rename, a file is
// linked under the new name and then unlinked under the old one, and a directory is moved
// onto a freshly made empty directory of the new name, so an existing target still wins.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& error);

// Removes one file or symbolic link; fails with EISDIR for a directory.
bool RemoveFile(const std::filesystem::path& path, std::error_code& error);

// Removes an empty directory (ENOTEMPTY otherwise).
bool RemoveEmptyDirectory(const std::filesystem::path& path, std::error_code& error);

// Removes a file, a symbolic link, or a directory with everything below it. Symbolic links
// are removed themselves and never descended, wherever they point (also when `path` itself
// is one), and the walk holds each directory open while it empties it, so a directory
// swapped for a link during the walk cannot lead it elsewhere. Stops at the first entry it
// cannot remove; what it removed stays removed.
bool RemoveTree(const std::filesystem::path& path, std::error_code& error);

enum class EntryType { kFile, kDirectory, kSymlink, kOther };

struct DirectoryEntry {
    std::string name;  // the bare name, never "." or ".."
    EntryType type;    // of the entry itself: a link to a directory is kSymlink
};

// The entries of a directory, sorted by name. Nothing, with the error, when it cannot be
// listed (ENOENT, ENOTDIR, EACCES).
std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::filesystem::path& path,
                                                         std::error_code& error);

// Copies a regular file's bytes and permission bits. The copy is written to a temporary file
// beside the target and renamed into place, so the target is never seen half-written and a
// running program can be replaced. With replaceExisting false an existing target is kept
// (EEXIST). A source that is a symbolic link is not followed (ELOOP), and one that is not a
// regular file once opened is refused (EISDIR, EINVAL) without waiting on it, as a FIFO
// would make an open wait.
bool CopyFile(const std::filesystem::path& from, const std::filesystem::path& to,
              bool replaceExisting, std::error_code& error);

// How WriteRegularFile treats a file that is there already.
enum class WriteMode { kAppend, kTruncate };

// Writes `chunks` one after the other into a regular file, made (0666 less the umask) when it
// is missing. The open never waits: a FIFO, a device or a folder under the name (or a link to
// one) is refused, EINVAL or EISDIR, and left as it was, as is a link that leads nowhere
// (EEXIST), which is never followed to make a file elsewhere. A link to a regular file is
// written through. A short write (a full disk) fails with its error.
bool WriteRegularFile(const std::filesystem::path& file, std::span<const std::string_view> chunks,
                      WriteMode mode, std::error_code& error);

}  // namespace platform::fs
