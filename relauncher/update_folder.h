#pragma once
// Which update folders the relauncher copies from: only one plainly inside the working
// directory, so that no command line can have files brought in from anywhere else.
#include <optional>
#include <string>

// Nothing when `folder` may be copied from; otherwise why not. It must be a relative path
// with no ".." part, and no part of it, from the working directory down, may be a symbolic
// link or anything else that is not a folder. A folder that is not there passes: its listing
// fails, as it always has.
std::optional<std::string> UpdateFolderRefusal(const std::string& folder);
