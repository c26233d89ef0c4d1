/*
 * Numbers the processors this process could run on at start-up with dense logical indices 0..n-1
 * and maps between those indices and kernel CPU ids. The start set is read once from the calling
 * thread's affinity and cached. GetProcessorCount, SystemProcessorId, ProcessorMask::Valid and
 * ToCpuSet all index that one ascending list. CpuSet wraps a dynamically sized kernel CPU set that
 * ReadAffinity grows until the kernel accepts it. A process-wide ProcessorMask can be remembered
 * under a mutex and read back by ProcessAffinity.
 */
#include "platform/processors.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cpu_set.h"

namespace platform {

namespace detail {

// CPU_ALLOC_SIZE gives the byte size the _S macros need, and m_capacity is how many CPU ids the
// set holds, so Add ignores ids outside 0..m_capacity-1 and Contains reports them absent.
CpuSet::CpuSet(int cpuCount)
    : m_set(CPU_ALLOC(cpuCount)), m_size(CPU_ALLOC_SIZE(cpuCount)), m_capacity(cpuCount) {
    if (!m_set) throw std::bad_alloc();
    CPU_ZERO_S(m_size, m_set.get());
}

void CpuSet::Add(int cpu) {
    if (cpu >= 0 && cpu < m_capacity) CPU_SET_S(static_cast<std::size_t>(cpu), m_size, Get());
}

bool CpuSet::Contains(int cpu) const {
    return cpu >= 0 && cpu < m_capacity &&
           CPU_ISSET_S(static_cast<std::size_t>(cpu), m_size, Get());
}

namespace {

// Enough room for every processor the kernel may report: start from the configured count
// and grow while the kernel says the set is too small.
int InitialCapacity() {
    long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    return static_cast<int>(std::max(configured, 1024L));
}

std::vector<int> ReadStartProcessors() {
    std::error_code error;
    std::vector<int> members;
    if (auto set = ReadAffinity(0, error)) {
        for (int cpu = 0; cpu < set->Capacity(); ++cpu)
            if (set->Contains(cpu)) members.push_back(cpu);
    }
    // A process always runs somewhere; should the query fail, number the one we are on.
    if (members.empty()) members.push_back(std::max(::sched_getcpu(), 0));
    return members;
}

}  // namespace

std::optional<CpuSet> ReadAffinity(int tid, std::error_code& error) {
    // Capacity doubles on each EINVAL: from 1024 the sizes tried are 2048, 4096 and so on up to
    // 2^21, and after that one fails the loop gives up with errno.
    for (int capacity = InitialCapacity();; capacity *= 2) {
        CpuSet set(capacity);
        if (::sched_getaffinity(tid, set.Size(), set.Get()) == 0) {
            error.clear();
            return set;
        }
        if (errno != EINVAL || capacity > (1 << 20)) {
            error.assign(errno, std::generic_category());
            return std::nullopt;
        }
    }
}

bool SetThreadAffinity(int tid, const CpuSet& set, std::error_code& error) {
    if (::sched_setaffinity(tid, set.Size(), set.Get()) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    error.clear();
    return true;
}

namespace {

std::mutex g_processAffinityMutex;
std::optional<ProcessorMask> g_processAffinity;  // none: the whole starting set

}  // namespace

ProcessorMask ProcessAffinity() {
    std::lock_guard lock(g_processAffinityMutex);
    if (g_processAffinity) return *g_processAffinity;
    // With nothing remembered, every logical index of the start set is included.
    ProcessorMask all;
    for (int k = 0; k < static_cast<int>(GetProcessorCount()); ++k) all.Add(k);
    return all;
}

void RememberProcessAffinity(const ProcessorMask& mask) {
    std::lock_guard lock(g_processAffinityMutex);
    g_processAffinity = mask;
}

const std::vector<int>& StartProcessors() {
    static const std::vector<int> members = ReadStartProcessors();
    return members;
}

// members is ascending, so back()+1 is the smallest capacity that holds every id: for members {2,
// 5, 7} the set holds 8.
CpuSet StartCpuSet() {
    const auto& members = StartProcessors();
    CpuSet set(members.back() + 1);
    for (int cpu : members) set.Add(cpu);
    return set;
}

std::optional<CpuSet> ToCpuSet(const ProcessorMask& mask, std::error_code& error) {
    if (!mask.Valid()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    const auto& members = StartProcessors();
    CpuSet set(members.back() + 1);
    // Logical index k picks the k-th start processor, and Valid has already bounded every k: with
    // members {2, 5, 7}, the mask {0, 2} yields CPUs 2 and 7.
    for (int k : mask.Members()) set.Add(members[static_cast<std::size_t>(k)]);
    error.clear();
    return set;
}

// Read while the process is still single-threaded, before main, so that no pinning done
// by the program itself can shrink the numbering.
[[maybe_unused]] const bool g_startProcessorsRead = !StartProcessors().empty();

}  // namespace detail

unsigned GetProcessorCount() {
    return static_cast<unsigned>(detail::StartProcessors().size());
}

int SystemProcessorId(int k) {
    const auto& members = detail::StartProcessors();
    if (k < 0 || static_cast<std::size_t>(k) >= members.size()) return -1;
    return members[static_cast<std::size_t>(k)];
}

ProcessorMask ProcessorMask::FromBits(std::uint64_t bits) {
    ProcessorMask mask;
    for (int k = 0; k < 64; ++k)
        if (bits & (std::uint64_t{1} << k)) mask.Add(k);
    return mask;
}

// lower_bound keeps m_members sorted and free of duplicates, which Contains, Valid and ToCpuSet
// rely on.
ProcessorMask& ProcessorMask::Add(int k) {
    auto at = std::lower_bound(m_members.begin(), m_members.end(), k);
    if (at == m_members.end() || *at != k) m_members.insert(at, k);
    return *this;
}

bool ProcessorMask::Contains(int k) const {
    return std::binary_search(m_members.begin(), m_members.end(), k);
}

// Because m_members is sorted, checking its first and last members bounds every member to
// 0..GetProcessorCount()-1.
bool ProcessorMask::Valid() const {
    return !m_members.empty() && m_members.front() >= 0 &&
           static_cast<unsigned>(m_members.back()) < GetProcessorCount();
}

}  // namespace platform
