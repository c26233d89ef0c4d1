/*
 * Reads and writes the password file. CheckPassword reads it and tries ParseRecord. A record is
 * checked by recomputing its PBKDF2 digest in Matches. Any other text is compared as an older
 * plain password and, when it matches, rewritten by Store as a new record built by MakeRecord and
 * FormatRecord. A missing file instead stores the typed text as the first password, create-only.
 * Typed text is cut to kMaxPasswordBytes on every path, so hashing, comparing and storing all see
 * the same bytes.
 */
#include "app/password_record.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <system_error>

#include "platform/debug_log.h"
#include "platform/file_replace.h"
#include "platform/random.h"

namespace password {

namespace dl = platform::debug_log;

namespace {

constexpr std::string_view kPrefix = "pbkdf2-sha256$";
// Upper bound for a parsed salt; new records use kSaltBytes.
constexpr std::size_t kMaxSaltBytes = 64;
// An older plain file is read up to here; a record is far shorter.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

constexpr char kHexDigits[] = "0123456789abcdef";

// Lower-case hex, high nibble first: the byte 0x3A gives "3a".
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0x0F]);
    }
    return text;
}

// Only lower-case digits count, so a record in upper-case hex fails to parse as a whole and is
// then compared as a plain password.
int LowerHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool FromHex(std::string_view text, std::span<std::uint8_t> out) {
    // The text must be exactly twice out's size: a 32-byte digest needs 64 characters, so out's
    // size fixes the field's length.
    if (text.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = LowerHexDigit(text[2 * i]);
        const int low = LowerHexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// The next field up to '$' (the rest when `last`), taken off `text`.
std::optional<std::string_view> Field(std::string_view& text, bool last) {
    const std::size_t end = text.find('$');
    // A middle field must end at '$' and the last must have none. After the prefix,
    // "600000$aa$bb$cc" fails on the third field, since a further '$' is found.
    if (last != (end == std::string_view::npos)) return std::nullopt;
    const std::string_view field = text.substr(0, end);
    // The last field takes the rest; any other field also drops its '$'.
    text.remove_prefix(last ? text.size() : end + 1);
    return field;
}

std::optional<std::uint32_t> ParseIterations(std::string_view text) {
    // Empty counts and leading zeros are refused, so "0" and "0600000" both fail and each count
    // has a single spelling.
    if (text.empty() || text.front() == '0') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A count too large for 32 bits, or any character after the digits, fails here: "600000x"
    // stops before the end.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value > kMaxIterations) return std::nullopt;
    return value;
}

// The older file's password: its bytes up to the first zero byte, less one line break at
// their end (`echo` or an editor adds one, and the edit line can hold none), at most the limit.
std::string_view PlainPassword(std::string_view contents) {
    // When there is no zero byte, find's npos keeps the whole text.
    contents = contents.substr(0, contents.find('\0'));
    // Only one line end is removed: "abc\r\n" becomes "abc", but "abc\n\n" becomes "abc\n".
    if (contents.ends_with("\r\n"))
        contents.remove_suffix(2);
    else if (contents.ends_with('\n'))
        contents.remove_suffix(1);
    return CutPassword(contents);
}

bool SameBytes(std::string_view a, std::string_view b) {
    // The sizes are compared first. CRYPTO_memcmp then compares the bytes in a time that does not
    // depend on where they differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A new record of `typed` in the file; `createOnly` for first use, where a file that has
// appeared meanwhile is kept.
bool Store(const std::filesystem::path& file, std::string_view typed, bool createOnly) {
    const std::optional<Record> record = MakeRecord(typed);
    if (!record) {
        dl::Printf("-> %s - no password record could be made <-\n", PASSWORD_FILE);
        return false;
    }
    std::error_code error;
    // Written with owner-only permissions; with createOnly the write fails instead of replacing a
    // file that exists.
    if (!platform::ReplaceFile(file, FormatRecord(*record), error,
                               {.permissions = 0600, .createOnly = createOnly})) {
        dl::Printf("-> %s - not written (%s) <-\n", PASSWORD_FILE, error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

bool Pbkdf2Sha256(std::string_view password, std::span<const std::uint8_t> salt,
                  std::uint32_t iterations, std::span<std::uint8_t> out) {
    // The bounds are checked here as well as in ParseRecord, so MakeRecord with any count meets
    // the same limits. kMaxIterations also keeps the count within the int the library takes.
    if (iterations == 0 || iterations > kMaxIterations) return false;
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), static_cast<int>(iterations),
                             EVP_sha256(), static_cast<int>(out.size()), out.data()) == 1;
}

std::optional<Record> MakeRecord(std::string_view password, std::uint32_t iterations) {
    Record record;
    record.iterations = iterations;
    record.salt.resize(kSaltBytes);
    if (!platform::FillRandomBytes(record.salt)) return std::nullopt;
    // The password is cut here too, so a record made from long text matches the same text when it
    // is later typed in full.
    if (!Pbkdf2Sha256(CutPassword(password), record.salt, iterations, record.digest))
        return std::nullopt;
    return record;
}

std::string FormatRecord(const Record& record) {
    // For 600000 rounds this gives "pbkdf2-sha256$600000$", then 32 salt hex characters, '$', 64
    // digest hex characters and a newline.
    return std::string(kPrefix) + std::to_string(record.iterations) + "$" + Hex(record.salt) + "$" +
           Hex(record.digest) + "\n";
}

std::optional<Record> ParseRecord(std::string_view text) {
    if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    text.remove_prefix(kPrefix.size());
    // One trailing '\n' is dropped, as FormatRecord writes it. A "\r\n" end leaves '\r' in the
    // digest field, which then has 65 characters and fails FromHex.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const auto iterations = Field(text, false);
    const auto salt = Field(text, false);
    const auto digest = Field(text, true);
    if (!iterations || !salt || !digest) return std::nullopt;
    Record record;
    const auto count = ParseIterations(*iterations);
    if (!count) return std::nullopt;
    record.iterations = *count;
    // The salt must be whole bytes from kSaltBytes to kMaxSaltBytes: 32 to 128 hex characters.
    if (salt->size() % 2 != 0 || salt->size() < 2 * kSaltBytes || salt->size() > 2 * kMaxSaltBytes)
        return std::nullopt;
    record.salt.resize(salt->size() / 2);
    if (!FromHex(*salt, record.salt) || !FromHex(*digest, record.digest)) return std::nullopt;
    return record;
}

bool Matches(const Record& record, std::string_view password) {
    // Always kDigestBytes long, the same size as Record::digest.
    std::array<std::uint8_t, kDigestBytes> digest{};
    const bool computed =
        Pbkdf2Sha256(CutPassword(password), record.salt, record.iterations, digest);
    const bool equal =
        computed && CRYPTO_memcmp(digest.data(), record.digest.data(), digest.size()) == 0;
    // The computed digest is wiped whether or not it matched.
    OPENSSL_cleanse(digest.data(), digest.size());
    return equal;
}

std::string_view CutPassword(std::string_view typed) {
    return typed.substr(0, kMaxPasswordBytes);
}

Outcome CheckPassword(const std::filesystem::path& file, std::string_view typed) {
    // Cut once here so that the plain comparison, the stored record and the match all use the same
    // bytes.
    typed = CutPassword(typed);
    std::string contents;
    std::error_code error;
    if (!platform::ReadWholeFile(file, contents, error, kMaxFileBytes)) {
        // Only a missing file goes on to storing. Store is create-only, so a file written
        // meanwhile is kept, and this attempt gives kNotStored.
        if (error != std::errc::no_such_file_or_directory) {
            // A file that is there but cannot be read is never taken for a first use.
            dl::Printf("-> %s - not readable (%s) <-\n", PASSWORD_FILE, error.message().c_str());
            return Outcome::kWrong;
        }
        return Store(file, typed, true) ? Outcome::kStored : Outcome::kNotStored;
    }
    Outcome outcome = Outcome::kWrong;
    // Text that is not exactly one record falls through to the plain comparison.
    if (const std::optional<Record> record = ParseRecord(contents)) {
        if (Matches(*record, typed)) outcome = Outcome::kRight;
    } else if (SameBytes(PlainPassword(contents), typed)) {
        // The right password either way; a failed upgrade leaves the older file as it was.
        Store(file, typed, false);
        outcome = Outcome::kRight;
    }
    // After a successful read, the file's text, which may hold a plain password, is wiped whatever
    // the outcome.
    Wipe(contents);
    return outcome;
}

void Wipe(std::string& text) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler keeps; clear then sets the size
    // to zero.
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace password
