#include "app/host_tuning.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/debug_log.h"
#include "platform/file_replace.h"

namespace dl = platform::debug_log;
using platform::ProcessorMask;

CGolfClientExeName g_golfClientExeName;

std::string CGolfClientExeName::Get() const {
    std::lock_guard lock(m_mutex);
    return m_name;
}

void CGolfClientExeName::Set(std::string name) {
    std::lock_guard lock(m_mutex);
    m_name = std::move(name);
}

std::optional<ProcessorMask> SensorProcessMask(unsigned n) {
    if (n < 3) return std::nullopt;
    const int top = static_cast<int>(n) - 1;
    return ProcessorMask().Add(top - 2).Add(top - 1).Add(top);
}

std::optional<ProcessorMask> BackgroundThreadMask(unsigned n) {
    if (n < 3) return std::nullopt;
    return ProcessorMask::Single(static_cast<int>(n) - 3);
}

std::optional<ProcessorMask> GolfClientMask(unsigned n) {
    // Index n - 4 for four to eight processors; beyond eight the client gets two again.
    static constexpr std::array<std::uint64_t, 5> kMasks = {0x3, 0x7, 0xF, 0x1F, 0x3F};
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
        if (process.name != name && process.commandName != name) continue;
        if (!host.OpenProcess(process.pid)) {
            dl::Printf("=== OpenProcess fail : %s ===\n", name.c_str());
            continue;
        }
        auto mask = GolfClientMask(host.ProcessorCount());
        if (!mask || !host.SetProcessAffinity(process.pid, *mask))
            dl::Output(kProcessAffinityError);
        return true;
    }
    return false;
}

std::string ReadGolfClientExeName(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::array<char, kProcessFileMaxBytes> buffer{};
    in.read(buffer.data(), buffer.size());
    std::string_view read(buffer.data(), static_cast<std::size_t>(in.gcount()));
    return std::string(read.substr(0, read.find('\0')));
}

void LoadGolfClientExeName(HostAccess& host) {
    g_golfClientExeName.Set(ReadGolfClientExeName());
    SetProcessAffinityByName(g_golfClientExeName.Get(), host);
}

bool ChooseGolfClientExeName(const std::string& name, HostAccess& host,
                             const std::filesystem::path& file) {
    g_golfClientExeName.Set(name);
    SetProcessAffinityByName(name, host);
    std::error_code error;
    if (platform::ReplaceFile(file, name, error)) return true;
    dl::Printf("-> %s - not written (%s) <-\n", file.string().c_str(), error.message().c_str());
    return false;
}
