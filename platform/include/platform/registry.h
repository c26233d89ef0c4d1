#pragma once
// The current user's registry (HKEY_CURRENT_USER), as the camera models keep their settings.
//
// Store: one file per key in the store directory, which is $OCELLAN_REGISTRY_DIR when set,
// else $XDG_CONFIG_HOME/ocellan/registry ($HOME/.config/ocellan/registry when XDG_CONFIG_HOME
// is unset or not absolute). Key names such as L"SOFTWARE\\Omk136MC" match without regard to
// the case of ASCII letters and map to file names that are safe (no separators, no "." or
// "..", nothing outside [a-z0-9_-] unescaped) and distinct for distinct keys; see KeyFileName.
//
// Values carry a type and exactly the bytes they were set with: a dword value may hold one
// byte, and it comes back as one byte. Value names hold 1 to 1024 characters and match
// without regard to ASCII case; a store file with a longer name is at fault as a whole.
//
// A key handle reads the stored values when it is opened and writes the values set through
// it when it is closed (Close or the destructor), in one read-modify-write under a
// process-wide lock that replaces the key's file atomically; values that another handle
// stored in the meantime are kept. A store file that cannot be parsed reads as an empty key,
// never as an error. Nothing here writes debug output: results say what happened.
//
// A key file is text: the line "ocellan-registry 1", the line "key <name>", then one line per
// value, "<dword|binary|string> <bytes in hex, '-' for none> <name>", names in UTF-8 with
// '%', blanks, control and non-ASCII bytes written as %XX.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::registry {

// Numbered as the registry types they stand for.
enum class ValueType : std::uint32_t { String = 1, Binary = 3, Dword = 4 };

enum class Status {
    Ok,
    NotFound,         // no such key (Open) or value (Query)
    MoreData,         // the stored value is larger than the buffer; the buffer is untouched
    InvalidArgument,  // bad key or value name, data too large, or the handle is not open
    Failed,           // the store could not be read or written
};

struct QueryResult {
    Status status = Status::NotFound;
    ValueType type = ValueType::Binary;  // valid for Ok and MoreData
    std::uint32_t size = 0;              // stored size in bytes, valid for Ok and MoreData
};

// The store directory as configured by the environment (not created here).
std::optional<std::filesystem::path> StoreDirectory(std::error_code& error);

// The file name (inside the store directory) of a key, or nothing for a name that is not a
// valid key name: empty, an empty component ("a\\\\b", a leading or trailing '\\'), a NUL or
// a character that is not a Unicode scalar value, or a name too long for a file name.
std::optional<std::string> KeyFileName(std::wstring_view keyName);

// One stored value, as a key file holds it.
struct StoredValue {
    std::wstring name;
    ValueType type = ValueType::Binary;
    std::vector<std::byte> data;
};

class Key {
  public:
    Key() = default;
    ~Key();
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Opens an existing key: NotFound when it was never created.
    static Status Open(std::wstring_view keyName, Key& key);
    // Opens the key, creating it (and the store directory) when missing.
    static Status Create(std::wstring_view keyName, Key& key);

    bool IsOpen() const { return m_open; }

    // Copies the value into buffer when it fits (Ok, size = stored size, the rest of the
    // buffer untouched); a value larger than the buffer gives MoreData and a missing one
    // NotFound, both leaving the buffer untouched.
    QueryResult Query(std::wstring_view valueName, std::span<std::byte> buffer) const;

    // Stores type and data as given (replacing a value of the same name). Values above
    // 1 MiB are refused.
    Status Set(std::wstring_view valueName, ValueType type, std::span<const std::byte> data);

    // Writes what was set through this handle and closes it. Closing a closed handle is Ok.
    Status Close();

  private:
    static Status OpenImpl(std::wstring_view keyName, Key& key, bool create);

    bool m_open = false;
    std::wstring m_name;
    std::filesystem::path m_file;
    std::vector<StoredValue> m_values;   // as stored when opened, with this handle's sets applied
    std::vector<StoredValue> m_pending;  // set through this handle, not yet written
};

}  // namespace platform::registry
