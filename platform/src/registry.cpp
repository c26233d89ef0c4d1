/*
 * Keeps registry-style keys of named, typed binary values as text files, one file per key in a
 * per-user store directory. A key name becomes a file name by folding ASCII case, encoding it as
 * UTF-8 and percent-escaping it. Each file holds a header line and the key's name, then one line
 * per value giving the type word, hex data and escaped name. Key::Open or Create loads the file
 * into memory; Set changes that copy and marks the value pending, and Query reads the copy. Close
 * re-reads the file, merges the pending values over it and replaces it, all under one process-wide
 * mutex.
 */
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/file_replace.h"

namespace platform::registry {

namespace {

constexpr std::string_view kHeader = "ocellan-registry 1";
// These limit one value's data, a key file read, a value name in wide characters, and a file name
// including its suffix.
constexpr std::size_t kMaxValueBytes = 1024 * 1024;
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxValueNameChars = 1024;
constexpr std::size_t kMaxFileNameBytes = 200;
constexpr std::string_view kKeyFileSuffix = ".key";

std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

// Only A-Z fold, so names that differ in the case of non-ASCII letters stay distinct.
wchar_t FoldAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return FoldAscii(x) == FoldAscii(y); });
}

// UTF-8 of a wide name; nothing for a NUL or a character that is not a Unicode scalar value.
std::optional<std::string> ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Strict UTF-8 (no overlong forms, no surrogates) back to a wide name.
std::optional<std::wstring> FromUtf8(std::string_view text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c;
        std::size_t extra;
        if (b < 0x80) {
            c = b, extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, extra = 3;
        } else {
            return std::nullopt;
        }
        // Every continuation byte must lie inside the text, that is, i + extra must still be a
        // valid index.
        if (i + extra >= text.size()) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // kMinimum rejects overlong forms: C0 80 decodes to 0 with one extra byte, which is below
        // 0x80, so it is refused; NUL and out-of-range values are refused as well.
        if (c < kMinimum[extra] || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void AppendHexByte(std::string& out, unsigned char b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
}

// Percent-escapes every byte that `keep` does not accept, '%' always.
template <typename Keep>
std::string Escape(std::string_view bytes, Keep keep) {
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        // Escaping '%' itself lets Unescape invert every output: "a b%" with PrintableInFile
        // becomes "a%20b%25".
        if (b != '%' && keep(b)) {
            out += ch;
        } else {
            out += '%';
            AppendHexByte(out, b);
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two hex digits after it, so a trailing "%4" fails; digits of either case are
        // accepted, though Escape writes upper case.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

bool PrintableInFile(unsigned char b) {
    // Spaces and control bytes get escaped, so a value line has exactly the two spaces that
    // ParseValueLine splits on.
    return b > 0x20 && b < 0x7F;
}

// The file name keeps only what cannot mislead a path: lower-case letters (after folding),
// digits, '_' and '-'. Everything else, '.' and the key separator included, is escaped.
bool SafeInFileName(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b == '-';
}

std::string_view TypeWord(ValueType type) {
    switch (type) {
        case ValueType::String:
            return "string";
        case ValueType::Binary:
            return "binary";
        case ValueType::Dword:
            return "dword";
    }
    // A value outside the three enumerators is written as binary.
    return "binary";
}

std::optional<ValueType> TypeFromWord(std::string_view word) {
    for (ValueType t : {ValueType::String, ValueType::Binary, ValueType::Dword}) {
        if (word == TypeWord(t)) return t;
    }
    return std::nullopt;
}

bool ValidType(ValueType type) {
    return type == ValueType::String || type == ValueType::Binary || type == ValueType::Dword;
}

template <typename Values>
auto Find(Values& values, std::wstring_view name) -> decltype(&values.front()) {
    for (auto& v : values) {
        if (SameName(v.name, name)) return &v;
    }
    return nullptr;
}

void Put(std::vector<StoredValue>& values, const StoredValue& value) {
    // A match is replaced whole, its name spelling included, so the most recent spelling is the
    // one stored.
    if (StoredValue* existing = Find(values, value.name)) {
        *existing = value;
    } else {
        values.push_back(value);
    }
}

std::string Serialize(std::wstring_view keyName, const std::vector<StoredValue>& values) {
    std::string text(kHeader);
    text += "\nkey ";
    text += Escape(ToUtf8(keyName).value_or(""), PrintableInFile);
    text += '\n';
    for (const StoredValue& v : values) {
        text += TypeWord(v.type);
        text += ' ';
        // Empty data is written as '-' so the hex field is never empty; a dword named Count with
        // bytes 01 00 00 00 becomes "dword 01000000 Count".
        if (v.data.empty()) text += '-';
        for (std::byte b : v.data) AppendHexByte(text, static_cast<unsigned char>(b));
        text += ' ';
        text += Escape(ToUtf8(v.name).value_or(""), PrintableInFile);
        text += '\n';
    }
    return text;
}

bool ValidValueName(std::wstring_view name) {
    return !name.empty() && name.size() <= kMaxValueNameChars && ToUtf8(name).has_value();
}

std::optional<StoredValue> ParseValueLine(std::string_view line) {
    std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    std::size_t second = line.find(' ', first + 1);
    // A line must have exactly two spaces, separating the type, the hex data and the escaped name.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<ValueType> type = TypeFromWord(line.substr(0, first));
    std::string_view hex = line.substr(first + 1, second - first - 1);
    std::optional<std::string> nameBytes = Unescape(line.substr(second + 1));
    if (!type || !nameBytes || nameBytes->empty()) return std::nullopt;
    std::optional<std::wstring> name = FromUtf8(*nameBytes);
    // A name that Query and Set refuse is no value of ours: it could never be read or replaced.
    if (!name || !ValidValueName(*name)) return std::nullopt;

    StoredValue value{std::move(*name), *type, {}};
    if (hex != "-") {
        // The hex text must encode whole bytes, at most kMaxValueBytes of them.
        if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxValueBytes) {
            return std::nullopt;
        }
        value.data.reserve(hex.size() / 2);
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            value.data.push_back(static_cast<std::byte>(hi * 16 + lo));
        }
    }
    return value;
}

// Any fault anywhere makes the whole file read as an empty key.
std::vector<StoredValue> Parse(std::string_view text) {
    std::vector<StoredValue> values;
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    // Only the "key " prefix of the second line is checked; the stored name is never compared with
    // the name used to open the key.
    if (lines.size() < 2 || lines[0] != kHeader || lines[1].substr(0, 4) != "key ") return {};
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::optional<StoredValue> value = ParseValueLine(lines[i]);
        if (!value) return {};
        // A name that appears again later in the file replaces the earlier value.
        Put(values, *value);
    }
    return values;
}

// Reads a key file: NotFound when it is missing, Failed when it exists but cannot be read.
Status ReadKeyFile(const std::filesystem::path& file, std::vector<StoredValue>& values) {
    std::string text;
    std::error_code error;
    if (!ReadWholeFile(file, text, error, kMaxFileBytes)) {
        if (error == std::errc::no_such_file_or_directory) return Status::NotFound;
        values.clear();
        // An oversized file is as good as corrupt: an empty key, not a failure.
        return error == std::errc::file_too_large ? Status::Ok : Status::Failed;
    }
    values = Parse(text);
    return Status::Ok;
}

std::optional<std::filesystem::path> HomeDirectory() {
    // HOME wins; otherwise the home directory comes from the effective user's password entry,
    // looked up with a fixed 4096-byte buffer.
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result &&
        result->pw_dir && *result->pw_dir) {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> StoreDirectory(std::error_code& error) {
    error.clear();
    // A non-empty override directory is used as given, whether relative or not.
    if (const char* dir = std::getenv("OCELLAN_REGISTRY_DIR"); dir && *dir) {
        return std::filesystem::path(dir);
    }
    std::filesystem::path config;
    // The XDG base-directory rules ignore a relative XDG_CONFIG_HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else if (std::optional<std::filesystem::path> home = HomeDirectory()) {
        config = *home / ".config";
    } else {
        // When neither variable is usable and no home directory is found, the error is
        // no_such_file_or_directory.
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    return config / "ocellan" / "registry";
}

std::optional<std::string> KeyFileName(std::wstring_view keyName) {
    // A backslash separates the parts of a key path, so an empty name, a leading or trailing
    // backslash, or an empty part between two backslashes is refused.
    if (keyName.empty() || keyName.front() == L'\\' || keyName.back() == L'\\' ||
        keyName.find(L"\\\\") != std::wstring_view::npos) {
        return std::nullopt;
    }
    std::wstring folded(keyName);
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
    std::optional<std::string> utf8 = ToUtf8(folded);
    if (!utf8) return std::nullopt;
    // Example: Software\App folds to software\app and the backslash is escaped, giving
    // software%5Capp.key; escaping can triple a byte's length, which the 200-byte limit below
    // counts.
    std::string name = Escape(*utf8, SafeInFileName);
    name += kKeyFileSuffix;
    if (name.size() > kMaxFileNameBytes) return std::nullopt;
    return name;
}

Key::~Key() {
    Close();
}

Key::Key(Key&& other) noexcept
    : m_open(other.m_open),
      m_name(std::move(other.m_name)),
      m_file(std::move(other.m_file)),
      m_values(std::move(other.m_values)),
      m_pending(std::move(other.m_pending)) {
    // The moved-from key is closed and has nothing pending, so its destructor writes nothing.
    other.m_open = false;
    other.m_pending.clear();
}

Key& Key::operator=(Key&& other) noexcept {
    if (this != &other) {
        // Closing first flushes this key's own pending values before they are overwritten; the
        // status of that Close is not reported.
        Close();
        m_open = other.m_open;
        m_name = std::move(other.m_name);
        m_file = std::move(other.m_file);
        m_values = std::move(other.m_values);
        m_pending = std::move(other.m_pending);
        other.m_open = false;
        other.m_pending.clear();
    }
    return *this;
}

Status Key::Open(std::wstring_view keyName, Key& key) {
    return OpenImpl(keyName, key, false);
}

Status Key::Create(std::wstring_view keyName, Key& key) {
    return OpenImpl(keyName, key, true);
}

Status Key::OpenImpl(std::wstring_view keyName, Key& key, bool create) {
    // Close takes StoreLock, so it has to run before the lock below, or the non-recursive
    // std::mutex would deadlock.
    key.Close();
    std::optional<std::string> fileName = KeyFileName(keyName);
    if (!fileName) return Status::InvalidArgument;
    std::error_code error;
    std::optional<std::filesystem::path> dir = StoreDirectory(error);
    if (!dir) return Status::Failed;
    std::filesystem::path file = *dir / *fileName;

    std::vector<StoredValue> values;
    // The lock covers both reading and creating, so a Close on another thread cannot rewrite the
    // file in between.
    std::lock_guard lock(StoreLock());
    Status status = ReadKeyFile(file, values);
    // Create writes an empty key, holding only the header and name, when the file is missing; a
    // file that exists but parses badly opens as an empty key and is not rewritten.
    if (status == Status::NotFound && create) {
        std::filesystem::create_directories(*dir, error);
        if (error || !ReplaceFile(file, Serialize(keyName, {}), error)) return Status::Failed;
        status = Status::Ok;
    }
    // Every failure returns here and leaves the key closed.
    if (status != Status::Ok) return status;

    key.m_open = true;
    key.m_name.assign(keyName);
    key.m_file = std::move(file);
    key.m_values = std::move(values);
    key.m_pending.clear();
    return Status::Ok;
}

QueryResult Key::Query(std::wstring_view valueName, std::span<std::byte> buffer) const {
    // Reads come from the copy loaded at Open plus this key's own Set calls, never from the disk.
    if (!m_open || !ValidValueName(valueName)) return {Status::InvalidArgument};
    const StoredValue* value = Find(m_values, valueName);
    if (!value) return {Status::NotFound};
    auto size = static_cast<std::uint32_t>(value->data.size());
    // A buffer that is too small gets MoreData with the type and the needed size, and nothing is
    // copied; the size fits in 32 bits because data is capped at kMaxValueBytes.
    if (value->data.size() > buffer.size()) return {Status::MoreData, value->type, size};
    std::copy(value->data.begin(), value->data.end(), buffer.begin());
    return {Status::Ok, value->type, size};
}

Status Key::Set(std::wstring_view valueName, ValueType type, std::span<const std::byte> data) {
    if (!m_open || !ValidValueName(valueName) || data.size() > kMaxValueBytes || !ValidType(type)) {
        return Status::InvalidArgument;
    }
    StoredValue value{std::wstring(valueName), type, {data.begin(), data.end()}};
    // m_values makes the value visible to Query at once, while m_pending keeps it for the write at
    // Close.
    Put(m_values, value);
    Put(m_pending, value);
    return Status::Ok;
}

Status Key::Close() {
    if (!m_open) return Status::Ok;
    // m_open is cleared first, so a repeated Close or the destructor does nothing, and the key
    // ends closed whatever the result.
    m_open = false;
    std::vector<StoredValue> pending = std::move(m_pending);
    m_pending.clear();
    m_values.clear();
    if (pending.empty()) return Status::Ok;

    std::lock_guard lock(StoreLock());
    std::vector<StoredValue> stored;
    // Re-reading picks up values that other keys wrote since Open, and only this key's pending
    // values overwrite them; a missing file, or one that parses as empty, is rewritten with the
    // pending values alone.
    if (ReadKeyFile(m_file, stored) == Status::Failed) return Status::Failed;
    for (const StoredValue& value : pending) Put(stored, value);
    std::error_code error;
    // The directory may be gone, for instance removed while the key was open, so it is created
    // again.
    std::filesystem::create_directories(m_file.parent_path(), error);
    if (error) return Status::Failed;
    // The key line records the name as spelled in this key's Open or Create call.
    return ReplaceFile(m_file, Serialize(m_name, stored), error) ? Status::Ok : Status::Failed;
}

}  // namespace platform::registry
