/*
 * Works out the processor masks from the processor count and applies them through HostAccess. The
 * sensor process gets its top three processors, and the golf client is found by name. That name
 * lives in a locked global: start-up loads it from a file, and the operator's choice replaces it.
 * A failure to pin is logged and the affinity left as it was.
 */
#include "app/host_tuning.h"

#include <array>
#include <cstdint>
#include <system_error>
#include <utility>

#include "common/sensor_helpers.h"
#include "platform/debug_log.h"
#include "platform/file_replace.h"

namespace dl = platform::debug_log;
using platform::ProcessorMask;

CGolfClientExeName g_golfClientExeName;

std::string CGolfClientExeName::Get() const {
    // Returns a copy, so the caller never holds a reference into a string that the other thread
    // may replace.
    std::lock_guard lock(m_mutex);
    return m_name;
}

void CGolfClientExeName::Set(std::string name) {
    std::lock_guard lock(m_mutex);
    m_name = std::move(name);
}

std::optional<ProcessorMask> SensorProcessMask(unsigned n) {
    if (n < 3) return std::nullopt;
    // With n = 8, top is 7 and the mask holds processors 5, 6 and 7.
    const int top = static_cast<int>(n) - 1;
    return ProcessorMask().Add(top - 2).Add(top - 1).Add(top);
}

std::optional<ProcessorMask> BackgroundThreadMask(unsigned n) {
    if (n < 3) return std::nullopt;
    // With n = 8 this gives processor 5, the lowest of the sensor mask.
    return ProcessorMask::Single(static_cast<int>(n) - 3);
}

std::optional<ProcessorMask> GolfClientMask(unsigned n) {
    // Index n - 4 for four to eight processors; beyond eight the client gets two again.
    static constexpr std::array<std::uint64_t, 5> kMasks = {0x3, 0x7, 0xF, 0x1F, 0x3F};
    // Example: n = 6 takes kMasks[2] = 0xF, processors 0 to 3; n = 12 takes 0x3.
    if (n < 4) return std::nullopt;
    if (n > 8) return ProcessorMask::FromBits(0x3);
    return ProcessorMask::FromBits(kMasks[n - 4]);
}

void DisableProcessorIdle(HostAccess& host) {
    host.KeepProcessorsOutOfDeepIdle();
}

void PinSensorProcess(HostAccess& host) {
    auto mask = SensorProcessMask(host.ProcessorCount());
    if (!mask || !host.SetCurrentProcessAffinity(*mask)) dl::Output(kProcessAffinityError);
}

bool SetProcessAffinityByName(const std::string& name, HostAccess& host) {
    if (name.empty()) return false;
    auto processes = host.ListProcesses();
    if (!processes) return false;
    for (const auto& process : *processes) {
        // A match on either the executable name or the command name counts.
        if (process.name != name && process.commandName != name) continue;
        // A process that cannot be opened is skipped, and the search goes on to later processes of
        // that name.
        if (!host.OpenProcess(process.pid)) {
            dl::Printf("=== OpenProcess fail : %s ===\n", name.c_str());
            continue;
        }
        auto mask = GolfClientMask(host.ProcessorCount());
        if (!mask || !host.SetProcessAffinity(process.pid, *mask))
            dl::Output(kProcessAffinityError);
        // Stops at the first opened match even when its affinity could not be set; that failure
        // only logs.
        return true;
    }
    return false;
}

std::string ReadGolfClientExeName(const std::filesystem::path& file) {
    // Read from the window's start-up: a FIFO or device under the name must not stall it.
    std::string contents;
    std::error_code error;
    if (!platform::ReadWholeFile(file, contents, error)) {
        ReportNotReadable(file.native(), error);
        return {};
    }
    // Cutting before the zero-byte search holds the name to 255 bytes even when no zero byte
    // comes; find's npos then keeps the whole cut.
    std::string_view read = std::string_view(contents).substr(0, kProcessFileMaxBytes);
    return std::string(read.substr(0, read.find('\0')));
}

void LoadGolfClientExeName(HostAccess& host) {
    // The name is published before the first pin, so the client-affinity thread uses it from its
    // next round.
    g_golfClientExeName.Set(ReadGolfClientExeName());
    SetProcessAffinityByName(g_golfClientExeName.Get(), host);
}

bool ChooseGolfClientExeName(const std::string& name, HostAccess& host,
                             const std::filesystem::path& file) {
    g_golfClientExeName.Set(name);
    // The name takes effect and the client is pinned before the write, so a failed write changes
    // neither until the program ends.
    SetProcessAffinityByName(name, host);
    std::error_code error;
    if (platform::ReplaceFile(file, name, error)) return true;
    ReportNotWritten(file.native(), error);
    return false;
}
