#pragma once
// The sensor program's two background threads, both on processor n-3: the one pass that
// removes shot data of earlier days, and the client-affinity thread that pins the golf
// client again every three seconds (a client started or restarted later is caught too).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/host_access.h"
#include "platform/clock.h"
#include "platform/thread.h"

inline constexpr const char* kDataFolder = "data";
inline constexpr std::chrono::milliseconds kClientAffinityPeriod{3000};

struct CalendarDay {
    int year;
    int month;  // 1 .. 12
    int day;    // 1 .. 31
    friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

// The calendar day before `day`. Counted on the calendar, not as 86,400 seconds back: after
// a 23-hour day that would still name today in its first hour and lose yesterday's shots.
CalendarDay PreviousDay(CalendarDay day);

// "%d-%d-%d" without leading zeros (2026-3-7), as shot folder names begin.
std::string DateText(CalendarDay day);

// One pass over "./data" on the local date of the process's clock: every file there and
// every folder whose path holds neither today's nor yesterday's date text is deleted, links
// unfollowed; "data" itself stays. Ends early, between entries, once `stop` is true.
int DataCleanupThread(const std::atomic<bool>* stop = nullptr);

class CHostThreads {
  public:
    explicit CHostThreads(HostAccess& host = SystemHost(),
                          std::chrono::milliseconds clientPeriod = kClientAffinityPeriod);
    ~CHostThreads();
    CHostThreads(const CHostThreads&) = delete;
    CHostThreads& operator=(const CHostThreads&) = delete;

    // The cleanup thread first, then the client-affinity thread, each pinned to n-3; a
    // thread that cannot be pinned runs unpinned after the error line.
    void Start();

    // Clears the run flag and joins both threads. The client-affinity thread wakes from its
    // wait at once and the cleanup ends before its next entry, so this returns promptly;
    // a pass under way still finishes.
    void Stop();

  private:
    void StartPinned(platform::Thread& thread, const char* name, void (CHostThreads::*body)());
    void CleanupBody();
    void ClientAffinityThread();

    HostAccess& m_host;
    const std::chrono::milliseconds m_clientPeriod;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    platform::Thread m_cleanup;
    platform::Thread m_clientAffinity;
};
