#pragma once
// The host's processes and processors: finding a program among the running processes,
// pinning processes and threads, and keeping the processors out of deep idle states.
//
// Affinity masks use the numbering of processors.h, for other processes too: processor k is
// the k-th processor this process started with. An empty mask, or one naming a processor
// that does not exist, fails with EINVAL and changes nothing.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/processors.h"

namespace platform::host {

struct ProcessEntry {
    int pid;
    // The file name of the process's executable (/proc/<pid>/exe), or, where that cannot
    // be read (another user's process), of its argv[0], split at '/' and '\'.
    std::string name;
    // The file name of argv[0], split at '/' and '\', whatever the executable is. A program
    // run through a loader or an emulator (a Windows program under Wine, say) has the
    // loader as its executable and its own name only here.
    std::string commandName;
};

// The running processes in ascending pid order. Processes without any name (kernel
// threads) are left out. Fails only when /proc cannot be listed.
std::vector<ProcessEntry> ListProcesses(std::error_code& error);

// Whether this process may act on the process `pid`: it exists and is ours to change (or we
// are privileged to change it). The counterpart of opening a process handle: ESRCH when it is
// gone, EPERM when it belongs to someone else.
bool CanControlProcess(int pid, std::error_code& error);

// Sets the affinity of every thread of the process `pid` (/proc/<pid>/task). Threads that
// end during the walk are passed over. Fails with ESRCH when the process is gone, EPERM
// when it is not ours to change; a failure part way leaves the threads done so far pinned.
bool SetProcessAffinity(int pid, const ProcessorMask& mask, std::error_code& error);

// The same for this process; threads started afterwards get it too (thread.h).
bool SetCurrentProcessAffinity(const ProcessorMask& mask, std::error_code& error);

// The calling thread only.
bool SetCurrentThreadAffinity(const ProcessorMask& mask, std::error_code& error);

// The calling thread's affinity, in the numbering above (processors outside it are left
// out).
ProcessorMask CurrentThreadAffinity(std::error_code& error);

enum class IdleHold {
    kHeld,          // the processors are kept out of deep idle while the process lives
    kSwitchedOff,   // real-time is switched off (SORVANE_NO_REALTIME): nothing was done
    kNotPermitted,  // the device cannot be opened or written here: nothing was done
};

// Asks the kernel for a processor wake-up latency of 0 by holding /dev/cpu_dma_latency open
// with the value 0 written, for the rest of the process's life (the kernel drops the request
// when the process ends). Calling again while held changes nothing.
IdleHold KeepProcessorsOutOfDeepIdle();
// The same through another device file, for tests.
IdleHold KeepProcessorsOutOfDeepIdle(const std::filesystem::path& device);
// Gives the request up (tests; a process need not call it).
void ReleaseProcessorIdleHold();

}  // namespace platform::host
