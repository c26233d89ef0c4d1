/*
 * Logging, a millisecond clock and local timestamps for the sensor code. WriteLog echoes each line
 * to the debug output and, given a file, appends it under one mutex, first removing the file once
 * it has outgrown the size limit. GetMilliseconds picks its time source on first use and keeps
 * that choice in an atomic shared by every thread until ResetMillisecondClock clears it.
 * FormatTimestamp prints the local time into a caller's buffer.
 */
#include "common/sensor_helpers.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/fs.h"

namespace {

std::atomic<MillisecondClock> g_millisecondClock{MillisecondClock::kUndecided};

// One line at a time: a delete for the size rule must not cut off another thread's append.
std::mutex g_logMutex;

}  // namespace

// A sizeLimit of 0 or less turns the removal off. The removal drops the whole file, not just its
// excess: with a limit of 1000 and a 1200-byte file, every earlier line goes before this one is
// appended.
void WriteLog(const char* file, const char* line, int sizeLimit) {
    if (!line) return;
    platform::debug_log::Output(line);
    if (!file) return;
    std::lock_guard lock(g_logMutex);
    std::error_code error;
    if (sizeLimit > 0) {
        const auto size = std::filesystem::file_size(file, error);
        if (!error && size > static_cast<std::uintmax_t>(sizeLimit))
            platform::fs::RemoveFile(file, error);
    }
    // Written on the camera-fault path: what is no regular file must not hold it up.
    const std::string_view parts[] = {line};
    if (!platform::fs::WriteRegularFile(file, parts, platform::fs::WriteMode::kAppend, error))
        ReportNotWritten(file, error);
}

// An empty error and a missing file stay silent, so a file that does not exist yet is not
// reported; every other error is printed with its message.
void ReportNotReadable(std::string_view file, const std::error_code& error) {
    if (!error || error == std::errc::no_such_file_or_directory) return;
    platform::debug_log::Printf("-> %.*s - not readable (%s) <-\n", static_cast<int>(file.size()),
                                file.data(), error.message().c_str());
}

void ReportNotWritten(std::string_view file, const std::error_code& error) {
    platform::debug_log::Printf("-> %.*s - not written (%s) <-\n", static_cast<int>(file.size()),
                                file.data(), error.message().c_str());
}

std::uint32_t GetMilliseconds() {
    MillisecondClock mode = g_millisecondClock.load(std::memory_order_acquire);
    if (mode == MillisecondClock::kUndecided) {
        // A counter slower than 1000 Hz gives 0 counts per millisecond, so the tick count is used
        // instead.
        const MillisecondClock decided = platform::clock::CounterFrequency() / 1000 > 0
                                             ? MillisecondClock::kHighResolutionCounter
                                             : MillisecondClock::kTickCount;
        // Every thread that races here arrives at the same mode; the first one stays.
        g_millisecondClock.compare_exchange_strong(mode, decided, std::memory_order_acq_rel);
        mode = g_millisecondClock.load(std::memory_order_acquire);
    }
    if (mode == MillisecondClock::kHighResolutionCounter) {
        const std::uint64_t perMillisecond = platform::clock::CounterFrequency() / 1000;
        // A time source that lost its counter since the decision reads as 0, not as a trap.
        if (perMillisecond == 0) return 0;
        // With a 10 MHz counter, 10000 counts make a millisecond and a count of 25,000,000 reads
        // 2500; the cast keeps the low 32 bits, so the value wraps.
        return static_cast<std::uint32_t>(platform::clock::Counter() / perMillisecond);
    }
    return platform::clock::TickCount();
}

MillisecondClock GetMillisecondClock() {
    return g_millisecondClock.load(std::memory_order_acquire);
}

void ResetMillisecondClock() {
    g_millisecondClock.store(MillisecondClock::kUndecided, std::memory_order_release);
}

std::size_t FormatTimestamp(char* out, std::size_t size, const char* suffix) {
    if (!out || size == 0) return 0;
    const platform::clock::LocalTime now = platform::clock::LocalNow();
    const int written = suffix
                            ? std::snprintf(out, size, "%d-%d-%d-%d-%d-%d(%s)", now.year, now.month,
                                            now.day, now.hour, now.minute, now.second, suffix)
                            : std::snprintf(out, size, "%d-%d-%d-%d-%d-%d", now.year, now.month,
                                            now.day, now.hour, now.minute, now.second);
    if (written < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf answers the full length even when cut short, so 19 characters into a 10-byte buffer
    // return 9, the characters actually in out without the terminator.
    return static_cast<std::size_t>(written) < size ? static_cast<std::size_t>(written) : size - 1;
}
