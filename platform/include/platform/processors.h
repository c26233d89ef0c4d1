#pragma once
// Logical processor numbering shared by thread, process and host affinity.
//
// The processors this process may run on are read once, when the process starts (during
// static initialisation). n = GetProcessorCount() is the size of that set, and processor k
// (0 <= k < n) is its k-th member in ascending order of the system's own numbering. Later
// affinity changes never move this numbering: after the process has pinned itself to
// processors n-3 .. n-1, GetProcessorCount() is still n and "n-1" still names the same
// processor. A started child process gets the whole starting set back (see process.h), so
// the programs that restart each other all number the processors alike.
//
// There is no limit of 64 processors: masks hold any number of members.
#include <cstdint>
#include <vector>

namespace platform {

// The number of logical processors the process was allowed to use when it started (>= 1).
unsigned GetProcessorCount();

// The system's number of processor k, or -1 when k does not name one of ours.
int SystemProcessorId(int k);

// A set of processors in the numbering above. A member outside 0 .. n-1 (a negative index
// from "n-3" on a two-processor machine, say) names a processor that does not exist: every
// affinity call given such a mask fails and changes nothing, as does an empty mask.
class ProcessorMask {
  public:
    ProcessorMask() = default;

    static ProcessorMask Single(int k) { return ProcessorMask().Add(k); }
    // Bit k of `bits` is processor k, for the fixed mask tables of the callers.
    static ProcessorMask FromBits(std::uint64_t bits);

    ProcessorMask& Add(int k);
    bool Contains(int k) const;
    bool Empty() const { return m_members.empty(); }
    // Ascending, without repeats.
    const std::vector<int>& Members() const { return m_members; }
    // Every member is one of the process's processors (and there is at least one).
    bool Valid() const;

    friend bool operator==(const ProcessorMask&, const ProcessorMask&) = default;

  private:
    std::vector<int> m_members;
};

}  // namespace platform
