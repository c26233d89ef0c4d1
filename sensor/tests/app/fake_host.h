/*
 * Stands in for HostAccess, answering from settings the test chose beforehand through
 * SetProcesses, RefuseOpen and FailAffinity. Each override that records anything does so under one
 * mutex. The readers such as Calls and Opened hand back copies taken under that same mutex, so a
 * test can poll them while other threads keep appending. ProcessorCount alone reads the fixed
 * count without locking, since it never changes after construction.
 */
#pragma once
// A host for the host-tuning tests: a process table of the test's making, a chosen
// processor count, and a log of every affinity call. Safe to use from the background
// threads while the test reads it.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/host_access.h"

class FakeHost final : public HostAccess {
  public:
    // One recorded affinity request; the defaulted equality lets tests compare whole vectors of
    // calls in a single EXPECT_EQ.
    struct AffinityCall {
        int pid;  // 0: this process
        platform::ProcessorMask mask;
        friend bool operator==(const AffinityCall&, const AffinityCall&) = default;
    };

    explicit FakeHost(unsigned processors = 8) : m_processors(processors) {}

    // Passing std::nullopt makes ListProcesses report that no snapshot could be taken, unlike an
    // empty list.
    void SetProcesses(std::optional<std::vector<platform::host::ProcessEntry>> processes) {
        std::lock_guard lock(m_mutex);
        m_processes = std::move(processes);
    }
    void RefuseOpen(int pid) {
        std::lock_guard lock(m_mutex);
        m_refuseOpen.insert(pid);
    }
    void FailAffinity(bool fail) {
        std::lock_guard lock(m_mutex);
        m_failAffinity = fail;
    }

    // Returns a copy taken under the lock, so the test reads a consistent list while other threads
    // may still be adding calls.
    std::vector<AffinityCall> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<int> Opened() const {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }
    int Snapshots() const {
        std::lock_guard lock(m_mutex);
        return m_snapshots;
    }
    // The affinity of the thread that asked for each snapshot.
    std::vector<platform::ProcessorMask> SnapshotThreadAffinities() const {
        std::lock_guard lock(m_mutex);
        return m_snapshotAffinities;
    }
    int IdleRequests() const {
        std::lock_guard lock(m_mutex);
        return m_idleRequests;
    }

    unsigned ProcessorCount() override { return m_processors; }
    // Only counts the request, so a test can check that the idle tuning reached the host.
    void KeepProcessorsOutOfDeepIdle() override {
        std::lock_guard lock(m_mutex);
        ++m_idleRequests;
    }
    std::optional<std::vector<platform::host::ProcessEntry>> ListProcesses() override {
        std::lock_guard lock(m_mutex);
        ++m_snapshots;
        std::error_code error;
        // Records the affinity of the thread asking for the snapshot; the error code is left
        // unchecked.
        m_snapshotAffinities.push_back(platform::host::CurrentThreadAffinity(error));
        return m_processes;
    }
    // Every attempt is logged, including refused ones, so tests can see which processes were tried
    // and in what order.
    bool OpenProcess(int pid) override {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(pid);
        return m_refuseOpen.count(pid) == 0;
    }
    bool SetProcessAffinity(int pid, const platform::ProcessorMask& mask) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({pid, mask});
        return !m_failAffinity;
    }
    bool SetCurrentProcessAffinity(const platform::ProcessorMask& mask) override {
        // Recorded as pid 0 through the same path, so it shows up in Calls alongside per-process
        // requests.
        return SetProcessAffinity(0, mask);
    }

  private:
    const unsigned m_processors;
    mutable std::mutex m_mutex;
    // Defaults to an empty list: a snapshot succeeds but finds no process, until SetProcesses
    // replaces it.
    std::optional<std::vector<platform::host::ProcessEntry>> m_processes =
        std::vector<platform::host::ProcessEntry>{};
    std::set<int> m_refuseOpen;
    bool m_failAffinity = false;
    std::vector<AffinityCall> m_calls;
    std::vector<int> m_opened;
    int m_snapshots = 0;
    std::vector<platform::ProcessorMask> m_snapshotAffinities;
    int m_idleRequests = 0;
};

// Builds a mask holding exactly the listed processor indices; for example, {0, 1} gives the
// expected client mask on four processors.
inline platform::ProcessorMask Processors(std::initializer_list<int> members) {
    platform::ProcessorMask mask;
    for (int k : members) mask.Add(k);
    return mask;
}
