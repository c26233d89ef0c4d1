#pragma once
// Work that runs once per process, when a host first looks at the simulated bus (its first
// listing, open or problem query through platform/usb), so that a process started with the
// simulated bus finds its devices already plugged in. Nothing heavy runs while the library is
// being loaded: the hooks run on the host's thread, outside every bus lock.
#include <string>

namespace simulator::usb {

// Returns why it could not do its work, or an empty text.
using StartupHook = std::string (*)();

// Registers a hook (from a static initializer of the library). Hooks added after the hooks
// have run are not run.
void AddStartupHook(StartupHook hook);

// Runs every hook once, in the order they were added; later calls return at once. The
// problems the hooks reported, one per line (empty: none).
const std::string& RunStartupHooks();

}  // namespace simulator::usb
