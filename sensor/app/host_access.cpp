/*
 * Adapts HostAccess to the platform host calls: each override forwards to one platform function,
 * and SystemHost hands out one shared instance. The platform's error codes stop here, so callers
 * see only an empty optional or false.
 */
#include "app/host_access.h"

namespace host = platform::host;

namespace {

class SystemHostAccess final : public HostAccess {
  public:
    unsigned ProcessorCount() override { return platform::GetProcessorCount(); }

    void KeepProcessorsOutOfDeepIdle() override { host::KeepProcessorsOutOfDeepIdle(); }

    // A listing error gives nothing at all, never a partial list.
    std::optional<std::vector<host::ProcessEntry>> ListProcesses() override {
        std::error_code error;
        auto processes = host::ListProcesses(error);
        if (error) return std::nullopt;
        return processes;
    }

    // Only asks whether the process can be controlled; no handle is kept, so there is nothing to
    // close afterwards.
    bool OpenProcess(int pid) override {
        std::error_code error;
        return host::CanControlProcess(pid, error);
    }

    bool SetProcessAffinity(int pid, const platform::ProcessorMask& mask) override {
        std::error_code error;
        return host::SetProcessAffinity(pid, mask, error);
    }

    bool SetCurrentProcessAffinity(const platform::ProcessorMask& mask) override {
        std::error_code error;
        return host::SetCurrentProcessAffinity(mask, error);
    }
};

}  // namespace

HostAccess& SystemHost() {
    // Made on the first call; every later call returns the same object.
    static SystemHostAccess host;
    return host;
}
