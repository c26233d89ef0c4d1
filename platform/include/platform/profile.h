#pragma once
// Private-profile (ini) settings files, as the sensor's settings, the speed bands and the
// shot descriptions use them.
//
// Reading:
// - Sections and keys match without regard to case (ASCII letters); names and values are
//   trimmed of surrounding blanks, and a value wrapped in a matching pair of single or double
//   quotes loses them. Lines that start with ';' are comments.
// - A missing or unreadable file, section or key yields the default. A key that is present
//   with an empty value reads as the empty text, not the default.
// - When a section or key appears twice, the first occurrence counts.
// - Numbers read like atoi / atof and are written like "%d" / "%f", always in the "C" locale
//   (platform/c_number.h), so a comma-decimal process locale cannot corrupt a file.
//
// Writing:
// - A write creates the file, the section or the key as needed, replaces the value of an
//   existing key and keeps every other line of the file (comments, blank lines, foreign
//   sections and keys, the line-ending style) as it was. A new key goes after the last key of
//   its section; a new section goes at the end of the file.
// - Each write is one read-modify-write under one process-wide lock, and replaces the whole
//   file atomically (platform/file_replace.h): readers see the old or the new file, never a
//   mix. A batch (many keys) is one rewrite.
// - Refused (false, the file unchanged): sections and keys that are empty or contain '[', ']',
//   '=' or a line break, keys that start with ';', values with a line break, and any text
//   with a NUL byte. In a batch one refused entry refuses the whole batch.
// - A file that exists but cannot be read is never overwritten: the write fails.
//
// Errors: the overloads with an error code say why a file was passed over, for callers that
// report it. After a load: cleared when the file was read, no_such_file_or_directory when it
// is missing, else the read's error (a FIFO, a device or a folder in the file's place is
// invalid_argument, and it is never waited on). After a write that failed: the read's or the
// replacement's error, invalid_argument for a refused entry.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::profile {

// One key to write.
struct Entry {
    std::string section;
    std::string key;
    std::string value;
};

// A file as read once, for callers that read many keys (a settings load, a shot analysis).
// A missing or unreadable file gives an empty snapshot, where every read yields its default.
class Snapshot {
  public:
    static Snapshot Load(const std::filesystem::path& file);
    static Snapshot Load(const std::filesystem::path& file, std::error_code& error);

    Snapshot();
    ~Snapshot();
    Snapshot(Snapshot&&) noexcept;
    Snapshot& operator=(Snapshot&&) noexcept;

    bool Contains(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Copies the value (or the default) into buffer, cut to buffer.size() - 1 bytes and
    // NUL-terminated; returns the number of bytes copied without the terminator. An empty
    // buffer receives nothing and the result is 0.
    std::size_t ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue, std::span<char> buffer) const;
    int ReadInt(std::string_view section, std::string_view key, int defaultValue) const;
    double ReadDouble(std::string_view section, std::string_view key, double defaultValue) const;

  private:
    struct Document;
    std::unique_ptr<const Document> m_document;
};

// One-shot reads of one key; each reads the file.
std::string ReadString(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::string_view defaultValue);
std::size_t ReadString(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::string_view defaultValue, std::span<char> buffer);
int ReadInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
            int defaultValue);
double ReadDouble(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  double defaultValue);

// Whether a write takes the entry (see "Refused" above), for callers that must say which of
// their entries a batch would refuse.
bool IsWritable(const Entry& entry);

// Writes every entry, in order (a later entry for the same key wins), in one rewrite.
bool Write(const std::filesystem::path& file, std::span<const Entry> entries);
bool Write(const std::filesystem::path& file, std::span<const Entry> entries,
           std::error_code& error);

bool WriteString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 std::string_view value);
bool WriteInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
              int value);  // "%d"
bool WriteDouble(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 double value);  // "%f"

// Collects the keys of one save, then writes them in one rewrite.
class Batch {
  public:
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void SetInt(std::string_view section, std::string_view key, int value);        // "%d"
    void SetDouble(std::string_view section, std::string_view key, double value);  // "%f"

    std::span<const Entry> Entries() const { return m_entries; }
    bool Commit(const std::filesystem::path& file) const { return Write(file, m_entries); }
    bool Commit(const std::filesystem::path& file, std::error_code& error) const {
        return Write(file, m_entries, error);
    }

  private:
    std::vector<Entry> m_entries;
};

}  // namespace platform::profile
