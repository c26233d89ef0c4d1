#pragma once
// A twelve-processor machine on which every affinity change is allowed and no other program
// runs: the main window's host tuning changes nothing of the test process.
#include <optional>
#include <vector>

#include "app/host_access.h"

class QuietHost final : public HostAccess {
  public:
    unsigned ProcessorCount() override { return 12; }
    void KeepProcessorsOutOfDeepIdle() override {}
    std::optional<std::vector<platform::host::ProcessEntry>> ListProcesses() override {
        return std::vector<platform::host::ProcessEntry>{};
    }
    bool OpenProcess(int) override { return true; }
    bool SetProcessAffinity(int, const platform::ProcessorMask&) override { return true; }
    bool SetCurrentProcessAffinity(const platform::ProcessorMask&) override { return true; }
};
