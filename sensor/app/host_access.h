#pragma once
// What host tuning asks of the machine: the processor count, the running processes and
// their affinity. The system's own host serves the program; tests put a table of their own
// in its place.
#include <optional>
#include <vector>

#include "platform/host.h"
#include "platform/processors.h"

class HostAccess {
  public:
    virtual ~HostAccess() = default;

    // n: processor k (0 <= k < n) is the k-th processor the process started with.
    virtual unsigned ProcessorCount() = 0;
    // Keeps the processors out of deep idle states where permitted; best effort.
    virtual void KeepProcessorsOutOfDeepIdle() = 0;
    // The running processes in ascending pid order; nothing when they cannot be listed.
    virtual std::optional<std::vector<platform::host::ProcessEntry>> ListProcesses() = 0;
    // Whether the process is there and ours to change (opening it, on other systems).
    virtual bool OpenProcess(int pid) = 0;
    virtual bool SetProcessAffinity(int pid, const platform::ProcessorMask& mask) = 0;
    virtual bool SetCurrentProcessAffinity(const platform::ProcessorMask& mask) = 0;
};

// The machine this program runs on.
HostAccess& SystemHost();
