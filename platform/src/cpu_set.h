#pragma once
// Internal: the system's cpu_set_t behind ProcessorMask, sized at run time so that no
// processor count is too large.
#include <sched.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/processors.h"

namespace platform::detail {

class CpuSet {
  public:
    // Room for system processor numbers 0 .. cpuCount-1, all clear.
    explicit CpuSet(int cpuCount);

    cpu_set_t* Get() const { return m_set.get(); }
    std::size_t Size() const { return m_size; }
    int Capacity() const { return m_capacity; }
    void Add(int cpu);
    bool Contains(int cpu) const;

  private:
    struct Free {
        void operator()(cpu_set_t* set) const { CPU_FREE(set); }
    };
    std::unique_ptr<cpu_set_t, Free> m_set;
    std::size_t m_size = 0;
    int m_capacity = 0;
};

// The system numbers of the processors the process started with, ascending.
const std::vector<int>& StartProcessors();

// The whole starting set.
CpuSet StartCpuSet();

// The system set for a mask; EINVAL for an empty mask or one naming a processor we do not
// have.
std::optional<CpuSet> ToCpuSet(const ProcessorMask& mask, std::error_code& error);

// Reads the affinity of a thread (0 = the calling one) in system numbering.
std::optional<CpuSet> ReadAffinity(int tid, std::error_code& error);

// Sets the affinity of one thread (0 = the calling one).
bool SetThreadAffinity(int tid, const CpuSet& set, std::error_code& error);

// The process's affinity as this program last set it (the whole starting set at first).
// New threads get it, as they would on a system with process-wide affinity.
ProcessorMask ProcessAffinity();
void RememberProcessAffinity(const ProcessorMask& mask);

}  // namespace platform::detail
