/*
 * Reads and edits INI-style profile files made of bracketed sections, key=value lines and ';'
 * comments, matching section and key names without regard to ASCII case. IniDocument keeps the
 * file as verbatim lines and parses each line again on every lookup or edit. Snapshot parses a
 * file once to answer many reads, while the free Read functions load a fresh Snapshot on each
 * call. Write validates every entry first. Then, under a process-wide mutex, it reads the current
 * file, applies each entry in order and replaces the file only when the bytes changed.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/c_number.h"
#include "platform/file_replace.h"

namespace platform::profile {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// '\n' is not in the blank set because lines are split on it before any trimming.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        // Only a matching pair is removed: 'x' becomes x, while "x' or a lone quote stays as it
        // is.
        return value.substr(1, value.size() - 2);
    }
    return value;
}

enum class Kind { Other, Section, Key };

struct ParsedLine {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key, trimmed
    std::string_view value;  // key lines: trimmed, unquoted
};

ParsedLine ParseLine(std::string_view line) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';') return {};
    // A header without ']' takes the rest of the line as its name, and text after ']' is ignored,
    // so "[ Net ]x" names section Net.
    if (text.front() == '[') {
        std::size_t close = text.find(']');
        std::string_view name =
            text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        return {Kind::Section, Trim(name), {}};
    }
    // Only the first '=' splits, so "a = b=c" gives key a and value b=c; lines with no '=' or with
    // an empty key count as Other.
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return {};
    std::string_view key = Trim(text.substr(0, equals));
    if (key.empty()) return {};
    return {Kind::Key, key, Unquote(Trim(text.substr(equals + 1)))};
}

bool HasAny(std::string_view text, std::string_view forbidden) {
    return text.find_first_of(forbidden) != std::string_view::npos;
}

// The explicit lengths keep the NUL in these sets; a view built from the literal alone would stop
// before it.
const std::string_view kLineBreakOrNul{"\r\n\0", 3};
const std::string_view kNameForbidden{"[]=\r\n\0", 6};

// The file as lines, kept verbatim (without their line endings) so that a rewrite changes
// only the lines it must.
class IniDocument {
  public:
    static IniDocument Parse(std::string_view text) {
        IniDocument doc;
        if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
            doc.m_bom = true;
            text.remove_prefix(kUtf8Bom.size());
        }
        std::size_t firstBreak = text.find('\n');
        // The ending of the first line decides the style that Serialize writes for every line.
        doc.m_crlf =
            firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
        while (!text.empty()) {
            std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            doc.m_lines.emplace_back(line);
            // A last line with no newline is still kept, and a trailing newline adds no empty
            // line, so text with or without a final newline gives the same lines.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        return doc;
    }

    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const {
        section = Trim(section);
        key = Trim(key);
        // Key lines before the first header belong to no section and never match; when a section
        // name repeats, the first matching key in file order wins.
        bool inSection = false;
        for (const std::string& line : m_lines) {
            ParsedLine parsed = ParseLine(line);
            if (parsed.kind == Kind::Section) {
                inSection = SameName(parsed.name, section);
            } else if (parsed.kind == Kind::Key && inSection && SameName(parsed.name, key)) {
                return parsed.value;
            }
        }
        return std::nullopt;
    }

    // Entries are validated by the caller.
    void Set(const Entry& entry) {
        std::string_view section = Trim(entry.section);
        std::string_view key = Trim(entry.key);
        // The line holds the trimmed key and the value as given, so a replaced line loses its
        // former spacing and key spelling.
        std::string line = std::string(key) + "=" + entry.value;

        bool inSection = false;
        bool inFirstSection = false;
        std::optional<std::size_t> firstSection;  // header of the first matching section
        std::optional<std::size_t> lastKey;       // its last key line
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            ParsedLine parsed = ParseLine(m_lines[i]);
            if (parsed.kind == Kind::Section) {
                inSection = SameName(parsed.name, section);
                // Only the first section with this name collects lastKey, but keys in its later
                // duplicates can still be replaced.
                inFirstSection = inSection && !firstSection;
                if (inFirstSection) firstSection = i;
            } else if (parsed.kind == Kind::Key && inSection) {
                if (SameName(parsed.name, key)) {
                    m_lines[i] = std::move(line);
                    return;
                }
                if (inFirstSection) lastKey = i;
            }
        }
        if (firstSection) {
            // Inserting after the last key keeps trailing comments and blank lines below it: for
            // lines [a], x=1, ; note, [b], setting a.y puts y=2 straight after x=1.
            std::size_t at = (lastKey ? *lastKey : *firstSection) + 1;
            m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
            return;
        }
        // No section of that name exists, so a new one is appended at the end.
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(std::move(line));
    }

    std::string Serialize() const {
        std::string_view ending = m_crlf ? "\r\n" : "\n";
        std::string text;
        if (m_bom) text += kUtf8Bom;
        // Every line, the last one included, gets an ending, so a file that lacked a final newline
        // gains one when rewritten.
        for (const std::string& line : m_lines) {
            text += line;
            text += ending;
        }
        return text;
    }

  private:
    std::vector<std::string> m_lines;
    bool m_bom = false;
    bool m_crlf = false;
};

// Serializes Write's read-modify-write among the threads of this process.
std::mutex& WriteLock() {
    static std::mutex lock;
    return lock;
}

std::size_t CopyOut(std::string_view text, std::span<char> buffer) {
    if (buffer.empty()) return 0;
    // One byte is kept for the terminating NUL: "hello" into a 4-byte buffer gives "hel" and
    // returns 3, and an empty buffer is left untouched.
    std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
    return n;
}

}  // namespace

// Snapshot's nested type adds only a name to IniDocument and is built from an already parsed
// document.
struct Snapshot::Document : IniDocument {
    explicit Document(IniDocument doc) : IniDocument(std::move(doc)) {}
};

Snapshot::Snapshot() = default;
Snapshot::~Snapshot() = default;
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;

Snapshot Snapshot::Load(const std::filesystem::path& file) {
    std::error_code ignored;
    return Load(file, ignored);
}

Snapshot Snapshot::Load(const std::filesystem::path& file, std::error_code& error) {
    Snapshot snapshot;
    std::string text;
    // On a failed read m_document stays null, so every read below returns its default.
    if (ReadWholeFile(file, text, error)) {
        snapshot.m_document = std::make_unique<const Document>(IniDocument::Parse(text));
    }
    return snapshot;
}

bool Snapshot::Contains(std::string_view section, std::string_view key) const {
    return m_document && m_document->Find(section, key).has_value();
}

std::string Snapshot::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    std::optional<std::string_view> value;
    if (m_document) value = m_document->Find(section, key);
    return std::string(value.value_or(defaultValue));
}

std::size_t Snapshot::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue, std::span<char> buffer) const {
    std::optional<std::string_view> value;
    if (m_document) value = m_document->Find(section, key);
    return CopyOut(value.value_or(defaultValue), buffer);
}

int Snapshot::ReadInt(std::string_view section, std::string_view key, int defaultValue) const {
    std::optional<std::string_view> value;
    if (m_document) value = m_document->Find(section, key);
    // A present key goes to ParseInt even when its value is empty; the default applies only when
    // the key is missing.
    return value ? c_number::ParseInt(*value) : defaultValue;
}

double Snapshot::ReadDouble(std::string_view section, std::string_view key,
                            double defaultValue) const {
    std::optional<std::string_view> value;
    if (m_document) value = m_document->Find(section, key);
    return value ? c_number::ParseDouble(*value) : defaultValue;
}

// Each free read loads and parses the whole file again; reading several keys through one Snapshot
// avoids this.
std::string ReadString(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::string_view defaultValue) {
    return Snapshot::Load(file).ReadString(section, key, defaultValue);
}

std::size_t ReadString(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::string_view defaultValue,
                       std::span<char> buffer) {
    return Snapshot::Load(file).ReadString(section, key, defaultValue, buffer);
}

int ReadInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
            int defaultValue) {
    return Snapshot::Load(file).ReadInt(section, key, defaultValue);
}

double ReadDouble(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  double defaultValue) {
    return Snapshot::Load(file).ReadDouble(section, key, defaultValue);
}

bool IsWritable(const Entry& entry) {
    std::string_view section = Trim(entry.section);
    std::string_view key = Trim(entry.key);
    // Brackets or '=' in a name would change how the line parses back, a key starting with ';'
    // would read as a comment, and a line break or NUL in any field would split the line.
    return !section.empty() && !HasAny(section, kNameForbidden) && !key.empty() &&
           !HasAny(key, kNameForbidden) && key.front() != ';' &&
           !HasAny(entry.value, kLineBreakOrNul);
}

bool Write(const std::filesystem::path& file, std::span<const Entry> entries) {
    std::error_code ignored;
    return Write(file, entries, ignored);
}

bool Write(const std::filesystem::path& file, std::span<const Entry> entries,
           std::error_code& error) {
    error.clear();
    // One invalid entry rejects the whole batch before the file is touched.
    if (!std::all_of(entries.begin(), entries.end(), IsWritable)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    if (entries.empty()) return true;

    std::lock_guard lock(WriteLock());
    std::string before;
    bool exists = ReadWholeFile(file, before, error);
    // A missing file counts as empty and will be created; any other read error is returned as it
    // came.
    if (!exists && error != std::errc::no_such_file_or_directory) return false;

    IniDocument doc = IniDocument::Parse(before);
    // Entries are applied in order, so a later entry for the same section and key wins.
    for (const Entry& entry : entries) doc.Set(entry);
    std::string after = doc.Serialize();
    if (exists && after == before) {  // nothing changed: spare the disk a rewrite
        error.clear();
        return true;
    }
    return ReplaceFile(file, after, error);
}

bool WriteString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 std::string_view value) {
    Entry entry{std::string(section), std::string(key), std::string(value)};
    return Write(file, std::span<const Entry>(&entry, 1));
}

bool WriteInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
              int value) {
    return WriteString(file, section, key, c_number::FormatInt(value));
}

bool WriteDouble(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 double value) {
    return WriteString(file, section, key, c_number::FormatDouble(value));
}

void Batch::Set(std::string_view section, std::string_view key, std::string_view value) {
    // Entries are not checked when they are added.
    m_entries.push_back({std::string(section), std::string(key), std::string(value)});
}

void Batch::SetInt(std::string_view section, std::string_view key, int value) {
    Set(section, key, c_number::FormatInt(value));
}

void Batch::SetDouble(std::string_view section, std::string_view key, double value) {
    Set(section, key, c_number::FormatDouble(value));
}

}  // namespace platform::profile
