#pragma once
// Deleting old shot data while keeping the folders that a date or a mark names.
#include <atomic>

// Deletes every file directly in `folder` and every sub-folder whose path below `folder`
// ("name", "name/inner") contains neither keep1 nor keep2 (a null keep string never matches;
// the path of `folder` itself is not looked at, wherever it lies), emptying such
// sub-folders by the same rule and then removing them. A symbolic link is deleted itself
// and never followed, wherever it points and whatever its name. With removeSelf the folder
// itself is removed at the end.
//
// Result 1 when everything it had to delete is gone (and, with removeSelf, the folder
// too), 0 when the folder cannot be listed or an entry cannot be deleted; the walk stops
// there and what it deleted stays deleted. When `stop` is given and becomes true, the walk
// ends before the next entry with result 0.
int DeleteFolderExcept(const char* folder, const char* keep1, const char* keep2, bool removeSelf,
                       const std::atomic<bool>* stop = nullptr);
