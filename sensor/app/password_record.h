#pragma once
// The window lock's password file "pass.txt": one line
// "pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>", the salted PBKDF2-HMAC-SHA-256 digest
// of the password, so that the file never holds the password itself. Older files held the
// password as raw bytes; they are still accepted, and replaced by a record once the right
// password has been typed. Deleting the file resets the password: the next one typed is
// stored.
//
// The typed text never reaches a log, and every copy made here is wiped after use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char PASSWORD_FILE[] = "pass.txt";

namespace password {

// Longer text is cut to this many bytes before it is hashed or compared.
inline constexpr std::size_t kMaxPasswordBytes = 1023;
// What new records are written with. A record names its own count, so a check costs what
// its record asks for.
inline constexpr std::uint32_t kIterations = 600000;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kDigestBytes = 32;
// A record asking for more is no record: a planted count must not hold the window, which
// waits for the check, for more than about a second (600,000 rounds cost about 0.3 s).
inline constexpr std::uint32_t kMaxIterations = 1000000;

struct Record {
    std::uint32_t iterations = 0;
    std::vector<std::uint8_t> salt;
    std::array<std::uint8_t, kDigestBytes> digest{};
};

// PBKDF2-HMAC-SHA-256 of `password` into `out` (any length). False when the library fails.
bool Pbkdf2Sha256(std::string_view password, std::span<const std::uint8_t> salt,
                  std::uint32_t iterations, std::span<std::uint8_t> out);

// The record of `password` with a fresh salt from the system's random source; nothing when
// no random bytes or digest could be had.
std::optional<Record> MakeRecord(std::string_view password, std::uint32_t iterations = kIterations);

// The file's text: the line and its line end.
std::string FormatRecord(const Record& record);
// A record only when `text` is exactly one: the prefix, a count of 1 to kMaxIterations without
// leading zeros, a salt of 16 to 64 bytes and a 32-byte digest in lower-case hex, with at most
// one line end after it. Anything else is an older plain password.
std::optional<Record> ParseRecord(std::string_view text);

// Whether `password` is the record's, compared in a time that does not depend on where the
// digests differ.
bool Matches(const Record& record, std::string_view password);

// `typed` cut to kMaxPasswordBytes.
std::string_view CutPassword(std::string_view typed);

enum class Outcome {
    kRight,      // the record's or the plain file's password (the plain file now a record)
    kWrong,      // a different password, or a file that cannot be read: the lock stays
    kStored,     // no file yet: the password is stored and counts as right
    kNotStored,  // no file yet, and none could be made: the lock stays
};

// Checks `typed` (non-empty) against `file`. Only a file that does not exist counts as first
// use; any other failure to open or read it is a wrong password.
Outcome CheckPassword(const std::filesystem::path& file, std::string_view typed);

inline bool Unlocks(Outcome outcome) {
    return outcome == Outcome::kRight || outcome == Outcome::kStored;
}

// Overwrites `text` with zeros (the compiler may not leave it out), then empties it.
void Wipe(std::string& text);

}  // namespace password
