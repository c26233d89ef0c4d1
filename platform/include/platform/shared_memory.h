#pragma once
// Named shared memory that several processes of one user map, in place of a named file
// mapping. The block lives under the name as given; when $SORVANE_SHM_SUFFIX is set its value
// is appended, so that tests keep their blocks apart from a running system and each other.
//
// A block is made with mode 0600. Opening one that exists checks that it belongs to this user
// and holds at least the size asked for (a smaller one would fault on the first access past
// its end), and fails otherwise; one of ours with other permission bits is set to 0600 before
// it is mapped. A block outlives the processes that map it until Remove.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

class SharedMemory {
  public:
    // Makes the block of `size` bytes, or opens it when another process made it first.
    // Errors: std::errc::permission_denied for a block of another user,
    // std::errc::invalid_argument for one that is too small or an unusable name,
    // std::errc::resource_unavailable_try_again for one that its maker has not sized yet.
    static std::unique_ptr<SharedMemory> CreateOrOpen(std::string_view name, std::size_t size,
                                                      std::error_code& error);
    // Opens an existing block only (same checks); std::errc::no_such_file_or_directory when
    // there is none.
    static std::unique_ptr<SharedMemory> OpenExisting(std::string_view name, std::size_t size,
                                                      std::error_code& error);
    // Removes the name; mappings made before stay valid. For tests and tools.
    static bool Remove(std::string_view name, std::error_code& error);
    // The per-user form of a name: the name, '-' and the numeric id of the user the process
    // runs as ("name-1000"). Shared-memory names are machine-wide; this keeps each user's
    // block apart from every other user's.
    static std::string PerUserName(std::string_view name);
    // The system-wide name the block lives under ("/" + name + suffix); empty when the name
    // cannot be used (empty, or holds '/').
    static std::string SystemName(std::string_view name);

    ~SharedMemory();  // unmaps
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    bool Created() const { return m_created; }  // this process made the block

  private:
    SharedMemory(void* data, std::size_t size, bool created)
        : m_data(data), m_size(size), m_created(created) {}
    static std::unique_ptr<SharedMemory> Open(std::string_view name, std::size_t size, bool create,
                                              std::error_code& error);

    void* m_data;
    std::size_t m_size;
    bool m_created;
};

}  // namespace platform
