#pragma once
// Host tuning at start-up: the processors are kept out of deep idle states, the sensor
// program runs on the three highest processors (its capture threads on n-1 and n-2, its
// background threads on n-3) and the golf client on the lowest ones, so that the client's
// load never preempts a capture thread.
//
// Processors are numbered as platform/processors.h numbers them: n is the size of the set
// the process started with and processor k its k-th member. With fewer than three
// processors there is no mask: the callers write their error line and change nothing.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/host_access.h"

// The golf client's executable file name (no path), empty until "process.txt" is read.
// The user-interface thread replaces it and the client-affinity thread copies it; both go
// through the one lock.
class CGolfClientExeName {
  public:
    std::string Get() const;
    void Set(std::string name);

  private:
    mutable std::mutex m_mutex;
    std::string m_name;
};

extern CGolfClientExeName g_golfClientExeName;

inline constexpr const char* kProcessFile = "process.txt";
inline constexpr std::size_t kProcessFileMaxBytes = 255;

inline constexpr const char* kProcessAffinityError = "-> SetProcessAffinityMask - error <-\n";
inline constexpr const char* kThreadAffinityError =
    "-> SetThreadAffinityMask CSorvaneDlgT - error <-\n";

// Processors n-3, n-2 and n-1.
std::optional<platform::ProcessorMask> SensorProcessMask(unsigned n);
// Processor n-3, for the cleanup and client-affinity threads.
std::optional<platform::ProcessorMask> BackgroundThreadMask(unsigned n);
// The golf client's processors: 0-1 on four, 0 .. n-3 on five to eight, and 0-1 again on
// more than eight processors; nothing below four.
std::optional<platform::ProcessorMask> GolfClientMask(unsigned n);

// Keeps the processors out of deep idle states; skipped silently where not permitted.
void DisableProcessorIdle(HostAccess& host = SystemHost());

// Pins this process to SensorProcessMask; on failure the error line goes to the debug
// output and the affinity stays as it was.
void PinSensorProcess(HostAccess& host = SystemHost());

// Pins the first running process (in ascending pid order) whose executable file name is
// exactly `name` and that can be opened; later processes of that name are left alone. A
// process matches by the file name of its executable or, failing that, of its argv[0]: a
// Windows golf client run through a loader has the loader as its executable and its own
// name only in argv[0]. True when such a process was opened, whether or not its affinity
// could be set.
bool SetProcessAffinityByName(const std::string& name, HostAccess& host = SystemHost());

// The name "process.txt" holds: at most its first 255 bytes, up to a zero byte; empty when
// the file cannot be read.
std::string ReadGolfClientExeName(const std::filesystem::path& file = kProcessFile);

// The start-up step: g_golfClientExeName from "process.txt", then the golf client pinned
// once.
void LoadGolfClientExeName(HostAccess& host = SystemHost());

// The operator's choice of the golf client: g_golfClientExeName = `name` (a file name without
// folder), the client pinned, and the name's bytes (no terminator) written as the whole of
// "process.txt". False when the file could not be written; the name is used all the same
// until the program ends.
bool ChooseGolfClientExeName(const std::string& name, HostAccess& host = SystemHost(),
                             const std::filesystem::path& file = kProcessFile);
