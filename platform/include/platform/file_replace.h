#pragma once
// Whole-file reads and atomic whole-file replacement, for the settings stores.
//
// ReplaceFile writes the new contents to a uniquely named temporary file in the target's
// directory, flushes it to disk and renames it over the target, so a reader (or a crash)
// sees either the old file or the new one, never a mix or a truncated file. An existing
// target keeps its permission bits; a new one gets 0666 less the umask, as a plain create.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Reads the whole file. A missing file is an error (no_such_file_or_directory), so callers
// can tell "absent" from "unreadable". Files above maxBytes are refused (file_too_large).
bool ReadWholeFile(const std::filesystem::path& file, std::string& contents, std::error_code& error,
                   std::size_t maxBytes = 64u * 1024 * 1024);

bool ReplaceFile(const std::filesystem::path& file, std::string_view contents,
                 std::error_code& error);

// For files that hold secrets or must be made once: `permissions` set exactly (neither the
// umask nor an existing file's bits count), and with `createOnly` an existing file is kept
// (file_exists) and a new one appears under its name whole, never half-written.
struct ReplaceOptions {
    unsigned permissions = 0600;
    bool createOnly = false;
};
bool ReplaceFile(const std::filesystem::path& file, std::string_view contents,
                 std::error_code& error, const ReplaceOptions& options);

}  // namespace platform
