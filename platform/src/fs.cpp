/*
 * Wraps POSIX file calls in functions that return a bool or optional and store any failure as an
 * errno value in a std::error_code. Descriptor closes descriptors on early returns, and
 * ListOpenDirectory takes over the descriptor it is given. RemoveTree descends only through
 * descriptors opened without following links. CopyFile writes a hidden temporary file beside the
 * target and renames it into place. RenameNoReplace falls back to a link or mkdir scheme where
 * RENAME_NOREPLACE is refused.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "fs_rename.h"

namespace platform::fs {

namespace {

// Returns false so callers can write return Fail(...), or chain it after || as CopyFile does.
bool Fail(std::error_code& error, int value) {
    error.assign(value, std::generic_category());
    return false;
}

bool Succeed(std::error_code& error) {
    error.clear();
    return true;
}

// Closes a descriptor however the function ends.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

EntryType TypeOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::kFile;
    if (S_ISDIR(mode)) return EntryType::kDirectory;
    if (S_ISLNK(mode)) return EntryType::kSymlink;
    return EntryType::kOther;
}

// Lists the directory open on `fd` (which the listing takes over).
std::optional<std::vector<DirectoryEntry>> ListOpenDirectory(int fd, std::error_code& error) {
    // On failure fd is closed here too, so the caller never owns it after the call.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        Fail(error, errno);
        ::close(fd);
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    // readdir returns null both at the end and on an error, and only a nonzero errno tells them
    // apart; that is why errno is reset here and after each entry, where fstatat may have set it.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryType type = EntryType::kOther;
        switch (entry->d_type) {
            case DT_REG:
                type = EntryType::kFile;
                break;
            case DT_DIR:
                type = EntryType::kDirectory;
                break;
            case DT_LNK:
                type = EntryType::kSymlink;
                break;
            // Where d_type is not filled in, the type is read without following a link; if that
            // fails too, the entry stays kOther.
            case DT_UNKNOWN: {
                struct stat st {};
                if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    type = TypeOf(st.st_mode);
                break;
            }
            default:
                break;
        }
        entries.push_back({std::string(name), type});
        errno = 0;
    }
    int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        Fail(error, readError);
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    Succeed(error);
    return entries;
}

// Removes `name` in the directory open on `parent`, descending into directories only through
// descriptors opened with O_NOFOLLOW.
bool RemoveTreeAt(int parent, const std::string& name, std::error_code& error) {
    struct stat st {};
    // A link to a directory reports as a link here, so it is unlinked and never descended into.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(error, errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parent, name.c_str(), 0) != 0) return Fail(error, errno);
        return Succeed(error);
    }
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Swapped for a link (or a file) since the look: remove what is there now, unfollowed.
        if (errno == ELOOP || errno == ENOTDIR) {
            if (::unlinkat(parent, name.c_str(), 0) != 0) return Fail(error, errno);
            return Succeed(error);
        }
        return Fail(error, errno);
    }
    // ListOpenDirectory closes fd, so a duplicate keeps the directory open for removing its
    // entries. The duplicate's failure is checked only after the listing, so fd is consumed on
    // every path.
    Descriptor dir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    auto entries = ListOpenDirectory(fd, error);
    if (!entries) return false;
    if (dir.Get() < 0) return Fail(error, errno);
    // The first failure stops the walk and leaves the remaining entries in place.
    for (const auto& entry : *entries)
        if (!RemoveTreeAt(dir.Get(), entry.name, error)) return false;
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return Fail(error, errno);
    return Succeed(error);
}

// The directory to open and the name within it; false for a path without a last name
// ("", "/", "x/.." and the like), which nothing here removes.
bool SplitLast(const std::filesystem::path& path, std::filesystem::path& parent,
               std::string& name) {
    // Example: "a/b/" becomes "a/b", giving name "b" and parent "a". "b" alone gives an empty
    // parent, which RemoveTree treats as the current directory.
    std::filesystem::path p = path;
    if (!p.has_filename()) p = p.parent_path();  // a trailing '/'
    name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    parent = p.parent_path();
    return true;
}

bool CopyBytes(int in, int out, std::error_code& error) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return Succeed(error);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(error, errno);
        }
        // A short write continues from where it stopped: with 10 bytes read and 4 written, the
        // next write sends the last 6.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return Fail(error, errno);
            }
            done += w;
        }
    }
}

bool WriteAll(int fd, std::string_view data, std::error_code& error) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(error, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return Succeed(error);
}

// Opens for writing without waiting on what is there: O_NONBLOCK keeps a FIFO from holding
// the open, and a missing file is made with O_EXCL so a dangling link is never followed.
int OpenForWrite(const std::filesystem::path& file, WriteMode mode) {
    const int flags =
        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (mode == WriteMode::kAppend ? O_APPEND : 0);
    // A new round starts only when the create found the name taken by something that is not a
    // link; after four rounds it gives up.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = ::open(file.c_str(), flags);
        // Any error but ENOENT ends the open, including ENXIO for a FIFO with no reader under
        // O_NONBLOCK.
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) return fd;
        struct stat st {};
        // Something took the name meanwhile: open that. A dangling link stays refused.
        if (errno != EEXIST || ::lstat(file.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return -1;
    }
    return -1;
}

}  // namespace

namespace detail {

// A directory claims the target with an empty directory that rename may then replace. Anything
// else is hard-linked, which fails if the target exists, and then unlinked from its old name; if
// that unlink fails, the new link is dropped again.
bool RenameWithoutAtomicNoReplace(const std::filesystem::path& from,
                                  const std::filesystem::path& to, std::error_code& error) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return Fail(error, errno);
    if (S_ISDIR(st.st_mode)) {
        // The empty directory claims the name; rename may replace only that one.
        if (::mkdir(to.c_str(), 0700) != 0) return Fail(error, errno);
        if (::rename(from.c_str(), to.c_str()) != 0) {
            int failure = errno;
            ::rmdir(to.c_str());
            return Fail(error, failure);
        }
        return Succeed(error);
    }
    if (::link(from.c_str(), to.c_str()) != 0) return Fail(error, errno);
    if (::unlink(from.c_str()) != 0) {
        int failure = errno;
        ::unlink(to.c_str());
        return Fail(error, failure);
    }
    return Succeed(error);
}

}  // namespace detail

// Skips empty parts and puts one '/' between the rest, without trimming: {"a", "", "b/"} gives
// "a/b/".
std::string JoinPath(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (auto part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

bool CreateDirectory(const std::filesystem::path& path, std::error_code& error) {
    if (::mkdir(path.c_str(), 0777) != 0) return Fail(error, errno);
    return Succeed(error);
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Succeed(error);
    // These errors mean the kernel or file system lacks the flag, so the non-atomic scheme takes
    // over; EEXIST and other errors are reported as they are.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return detail::RenameWithoutAtomicNoReplace(from, to, error);
    return Fail(error, errno);
}

bool RemoveFile(const std::filesystem::path& path, std::error_code& error) {
    if (::unlink(path.c_str()) != 0) return Fail(error, errno);
    return Succeed(error);
}

bool RemoveEmptyDirectory(const std::filesystem::path& path, std::error_code& error) {
    if (::rmdir(path.c_str()) != 0) return Fail(error, errno);
    return Succeed(error);
}

// Only the parent path may follow links; the last name and everything below it never do. An empty
// parent means the current directory.
bool RemoveTree(const std::filesystem::path& path, std::error_code& error) {
    std::filesystem::path parent;
    std::string name;
    if (!SplitLast(path, parent, name)) return Fail(error, EINVAL);
    Descriptor parentFd(
        parent.empty() ? -1 : ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.empty() && parentFd.Get() < 0) return Fail(error, errno);
    return RemoveTreeAt(parent.empty() ? AT_FDCWD : parentFd.Get(), name, error);
}

std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::filesystem::path& path,
                                                         std::error_code& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Fail(error, errno);
        return std::nullopt;
    }
    return ListOpenDirectory(fd, error);
}

bool CopyFile(const std::filesystem::path& from, const std::filesystem::path& to,
              bool replaceExisting, std::error_code& error) {
    // The source's own name is never followed to elsewhere, and a FIFO or device in its
    // place must not stall the open: only what is a regular file once open is read.
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (in.Get() < 0) return Fail(error, errno);
    struct stat st {};
    if (::fstat(in.Get(), &st) != 0) return Fail(error, errno);
    // A directory reports EISDIR; a FIFO, device or socket reports EINVAL.
    if (!S_ISREG(st.st_mode)) return Fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // Skips the copy when the target is already taken; RenameNoReplace still refuses a target that
    // appears meanwhile.
    if (!replaceExisting) {
        struct stat existing {};
        if (::lstat(to.c_str(), &existing) == 0) return Fail(error, EEXIST);
    }

    std::filesystem::path dir = to.parent_path();
    // The temporary file sits beside the target so the rename stays on one file system: to =
    // "out/a.bin" gives "out/.a.bin.copy-XXXXXX", whose X's mkostemp replaces in place.
    std::string temp = (dir.empty() ? std::filesystem::path(".") : dir) /
                       ("." + to.filename().string() + ".copy-XXXXXX");
    Descriptor out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.Get() < 0) return Fail(error, errno);
    // Stops at the first failing step, whose errno Fail has stored. Only permission bits are
    // copied, and the data is synced before the rename. close goes through Release so its error is
    // seen.
    bool copied = CopyBytes(in.Get(), out.Get(), error) &&
                  (::fchmod(out.Get(), st.st_mode & 0777) == 0 || Fail(error, errno)) &&
                  (::fsync(out.Get()) == 0 || Fail(error, errno)) &&
                  (::close(out.Release()) == 0 || Fail(error, errno));
    if (copied) {
        copied = replaceExisting ? (::rename(temp.c_str(), to.c_str()) == 0 || Fail(error, errno))
                                 : RenameNoReplace(temp, to, error);
    }
    // The temporary file is removed on any failure; the Descriptor closes it if close was not
    // reached.
    if (!copied) {
        ::unlink(temp.c_str());
        return false;
    }
    return Succeed(error);
}

bool WriteRegularFile(const std::filesystem::path& file, std::span<const std::string_view> chunks,
                      WriteMode mode, std::error_code& error) {
    Descriptor fd(OpenForWrite(file, mode));
    // ENXIO comes from a FIFO with no reader, so it is reported as EINVAL like other files that
    // are not regular.
    if (fd.Get() < 0) return Fail(error, errno == ENXIO ? EINVAL : errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return Fail(error, errno);
    if (!S_ISREG(st.st_mode)) return Fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // Emptied only once it is known to be a file of its own; the descriptor writes blocking.
    if (::fcntl(fd.Get(), F_SETFL, mode == WriteMode::kAppend ? O_APPEND : 0) != 0)
        return Fail(error, errno);
    if (mode == WriteMode::kTruncate && ::ftruncate(fd.Get(), 0) != 0) return Fail(error, errno);
    for (std::string_view chunk : chunks)
        if (!WriteAll(fd.Get(), chunk, error)) return false;
    if (::close(fd.Release()) != 0) return Fail(error, errno);
    return Succeed(error);
}

}  // namespace platform::fs
