#pragma once
// Copying an update folder into the working directory.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

inline constexpr int kCopyAttempts = 10;
inline constexpr int kCopyRetryWaitMs = 300;

using FileCopier = std::function<bool(const std::filesystem::path& from,
                                      const std::filesystem::path& to, std::error_code& error)>;

// Replaces `to` with a copy of the regular file `from`, keeping its permission bits; the
// copy goes through a temporary file and a rename, so a running program is replaced whole
// and no half-written file is ever left under the target's name.
bool CopyReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::error_code& error);

// Copies every regular file directly in `folder` into the working directory under its own
// name, replacing what is there; sub-folders, links and other entries are passed over. A
// failed copy is tried again, ten attempts in all with a 300 ms wait after each failure; a
// file that still fails is logged and left. 1 when the folder was listed, 0 when it could
// not be.
int CopyFolderFiles(const std::string& folder, const FileCopier& copy = CopyReplacing);
