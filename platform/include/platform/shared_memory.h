#pragma once
// A block of memory that several processes of one user map, in place of a named file mapping:
// a file of the window directory (platform/winmsg.h), which is the user's own and closed to
// everyone else, so that no other user can make, hold or read a name there. The block's file
// is the name as given; when $SORVANE_SHM_SUFFIX is set its value is appended, so that tests
// keep their blocks apart from a running system and each other.
//
// A block is made with mode 0600. Opening one that exists checks that it is a plain file of
// this user; one with other permission bits is set to 0600 before it is mapped. A block
// outlives the processes that map it until Remove.
//
// Whoever else maps the file may shrink it, remove it or put another file under its name:
// a user of the block checks it (Check, EnsureWhole) before each use and copies through Write
// and Read, which end a copy that meets a shrunk file instead of the process.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

class SharedMemory {
  public:
    // Makes the block of `size` bytes, or opens it when another process made it first; one
    // that is smaller (a maker that has not sized it yet, or a leftover) is sized up in place,
    // so that the other process's mapping of it stays good. Errors: std::errc::permission_denied
    // for a file of another user, std::errc::invalid_argument for an unusable name or a path
    // that is no plain file, and those of the window directory and the system calls.
    static std::unique_ptr<SharedMemory> CreateOrOpen(std::string_view name, std::size_t size,
                                                      std::error_code& error);
    // Opens an existing block only and never sizes it: std::errc::no_such_file_or_directory
    // when there is none, std::errc::resource_unavailable_try_again for an empty one (its maker
    // has not sized it yet), std::errc::invalid_argument for one smaller than `size`.
    static std::unique_ptr<SharedMemory> OpenExisting(std::string_view name, std::size_t size,
                                                      std::error_code& error);
    // Removes the name; mappings made before stay valid. For tests and tools.
    static bool Remove(std::string_view name, std::error_code& error);
    // The file the block lives in: "<window directory>/<name><suffix>". Nothing when the name
    // cannot be used (empty, holds '/', too long) or the directory cannot be had.
    static std::optional<std::filesystem::path> Path(std::string_view name, std::error_code& error);

    ~SharedMemory();  // unmaps
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // What the block's path names now, against the file this object maps.
    enum class Named { Same, Other, None };
    Named Check() const;
    // Sizes the mapped file back to Size() when someone shrank it. False (with the error)
    // when that fails: then accesses past the file's end would fault.
    bool EnsureWhole(std::error_code& error);
    // Copies to or from offset 0. False when the bytes do not fit, or when the file shrank
    // under the copy: then part of them may have been copied.
    bool Write(const void* data, std::size_t size);
    bool Read(void* data, std::size_t size) const;

    // The mapping itself, for blocks whose users all keep the file whole.
    void* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    bool Created() const { return m_created; }  // this process made the block
    const std::filesystem::path& FilePath() const { return m_path; }

  private:
    SharedMemory(void* data, std::size_t size, bool created, int fd, dev_t device, ino_t inode,
                 std::filesystem::path path)
        : m_data(data),
          m_size(size),
          m_created(created),
          m_fd(fd),
          m_device(device),
          m_inode(inode),
          m_path(std::move(path)) {}
    static std::unique_ptr<SharedMemory> Open(std::string_view name, std::size_t size, bool create,
                                              std::error_code& error);

    void* m_data;
    std::size_t m_size;
    bool m_created;
    int m_fd;
    dev_t m_device;
    ino_t m_inode;
    std::filesystem::path m_path;
};

}  // namespace platform
