#pragma once
// A copy into or out of a file mapping whose file another process may shrink. Touching a page
// past the file's new end raises SIGBUS; inside a guarded copy that fault ends the copy instead
// of the process.
#include <cstddef>

namespace platform {

// Copies `size` bytes as memcpy does. False when an access inside either range faulted with
// SIGBUS: the copy stopped there, and part of the bytes may have been copied. Any thread may
// call it, several at once. The first call installs the process's SIGBUS handler; a fault
// outside a guarded copy goes on to the handler that was there before (or to the default
// action, which ends the process as without this guard).
bool CopyGuardingBusErrors(void* to, const void* from, std::size_t size);

}  // namespace platform
