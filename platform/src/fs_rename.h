#pragma once
// Internal: the rename used where the file system refuses RENAME_NOREPLACE, open to tests.
#include <filesystem>
#include <system_error>

namespace platform::fs::detail {

bool RenameWithoutAtomicNoReplace(const std::filesystem::path& from,
                                  const std::filesystem::path& to, std::error_code& error);

}  // namespace platform::fs::detail
