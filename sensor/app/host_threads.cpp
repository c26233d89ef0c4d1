/*
 * Provides the date helpers that name the kept shot folders, and runs the two background threads.
 * Start launches the cleanup thread and then the client-affinity thread, each through StartPinned.
 * Stop raises m_stop under the mutex, wakes the waiting thread and joins both. m_stop is shared by
 * both threads: the cleanup pass reads it through a pointer, and the affinity loop tests it as its
 * wait predicate.
 */
#include "app/host_threads.h"

#include "app/host_tuning.h"
#include "common/delete_folder_except.h"
#include "platform/debug_log.h"
#include "platform/fs.h"

namespace dl = platform::debug_log;

CalendarDay PreviousDay(CalendarDay day) {
    using namespace std::chrono;
    // Goes through std::chrono's civil calendar so that months and years roll over: 2026-3-1 gives
    // 2026-2-28, and 2026-1-1 gives 2025-12-31.
    year_month_day date{year{day.year}, month{static_cast<unsigned>(day.month)},
                        std::chrono::day{static_cast<unsigned>(day.day)}};
    year_month_day before{sys_days{date} - days{1}};
    return {static_cast<int>(before.year()),
            static_cast<int>(static_cast<unsigned>(before.month())),
            static_cast<int>(static_cast<unsigned>(before.day()))};
}

std::string DateText(CalendarDay day) {
    return std::to_string(day.year) + "-" + std::to_string(day.month) + "-" +
           std::to_string(day.day);
}

int DataCleanupThread(const std::atomic<bool>* stop) {
    platform::clock::LocalTime now = platform::clock::LocalNow();
    // Today is taken from the local clock, so the kept folders follow the local date.
    CalendarDay today{now.year, now.month, now.day};
    std::string todayText = DateText(today);
    std::string yesterdayText = DateText(PreviousDay(today));
    std::string folder = platform::fs::JoinPath({".", kDataFolder});
    DeleteFolderExcept(folder.c_str(), todayText.c_str(), yesterdayText.c_str(), false, stop);
    return 0;
}

CHostThreads::CHostThreads(HostAccess& host, std::chrono::milliseconds clientPeriod)
    : m_host(host), m_clientPeriod(clientPeriod) {}

CHostThreads::~CHostThreads() {
    Stop();
}

void CHostThreads::Start() {
    StartPinned(m_cleanup, "DataCleanup", &CHostThreads::CleanupBody);
    StartPinned(m_clientAffinity, "ClientAffinity", &CHostThreads::ClientAffinityThread);
}

void CHostThreads::StartPinned(platform::Thread& thread, const char* name,
                               void (CHostThreads::*body)()) {
    auto mask = BackgroundThreadMask(m_host.ProcessorCount());
    // The body runs as a member call on this object, so both threads must be joined before it is
    // destroyed; the destructor's Stop does that.
    platform::ThreadStart start = thread.Start({name, platform::ThreadPriority::kNormal, mask},
                                               [this, body] { (this->*body)(); });
    if (!start.started) {
        dl::Printf("-> %s thread - start error (%s) <-\n", name, start.error.message().c_str());
        return;
    }
    // With no mask (fewer than three processors) or an unapplied one, only the error line is
    // written; the thread keeps running.
    if (!mask || !start.affinityApplied) dl::Output(kThreadAffinityError);
}

void CHostThreads::Stop() {
    {
        // The flag is set under the mutex so that the affinity thread cannot test it and begin
        // waiting between the store and the notify, which would lose the wake-up.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_cleanup.Join();
    m_clientAffinity.Join();
}

void CHostThreads::CleanupBody() {
    DataCleanupThread(&m_stop);
}

void CHostThreads::ClientAffinityThread() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // wait_for returns the predicate's value. True means a stop was asked, before or
            // during the wait; on a plain timeout the client is pinned again.
            if (m_wake.wait_for(lock, m_clientPeriod, [this] { return m_stop.load(); })) return;
        }
        // The name is copied afresh each round, so a name chosen later is used from the next
        // period on; an empty name pins nothing.
        SetProcessAffinityByName(g_golfClientExeName.Get(), m_host);
    }
}
