#pragma once
// Fixtures for tests of the camera objects: a private working directory, steps that record
// what the capture loop hands them, and waiting for a condition that another thread brings
// about.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_steps.h"
#include "camera/main_camera.h"
#include "platform/debug_log.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "sorvane/client_link.h"

namespace camera_test {

using namespace std::chrono_literals;

// Waits until the condition holds; false when the (generous) time ran out first.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Steps that count what the loop and the open call; a test may answer ProcessFrame itself.
class RecordingSteps final : public CameraSteps {
  public:
    int ProcessFrame(CMainCamera& camera) override {
        ++processed;
        if (onFrame) return onFrame(camera);
        return 1;
    }
    void CountFrames(CMainCamera&) override { ++counted; }
    void NotifyNotReady(CMainCamera&) override { ++notReady; }
    void ResetCheckLights(CMainCamera&) override { ++checkLightResets; }
    AnalysisResult AnalyzeShot(CMainCamera&) override {
        ++analysed;
        return SHOT_NONE;
    }

    std::atomic<int> processed{0};
    std::atomic<int> counted{0};
    std::atomic<int> notReady{0};
    std::atomic<int> checkLightResets{0};
    std::atomic<int> analysed{0};
    // Runs on the capture thread; set it before the open.
    std::function<int(CMainCamera&)> onFrame;
};

// Each test in a working directory of its own, with the client shared memory under a name of
// this test process, the window endpoints in a private directory and the debug output caught.
class CameraFixture : public testing::Test {
  protected:
    CameraFixture()
        : m_shmSuffix("SORVANE_SHM_SUFFIX", platform::testing::UniqueShmSuffix().c_str()),
          m_windows("SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()),
          m_cwd(m_dir.Path()) {}

    ~CameraFixture() override {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }

    std::string WorkDir() const { return m_dir.Path().string(); }
    std::filesystem::path Path(const std::string& name) const { return m_dir / name; }
    std::string ReadText(const std::string& name) const {
        return platform::testing::ReadFile(m_dir / name);
    }
    void WriteText(const std::string& name, const std::string& text) const {
        platform::testing::WriteFile(m_dir / name, text);
    }

    platform::testing::TempDir m_dir;
    platform::testing::ScopedEnv m_shmSuffix;
    platform::testing::ScopedEnv m_windows;
    platform::testing::ScopedWorkingDirectory m_cwd;  // the camera keeps its files at "./"
    platform::debug_log::Capture m_log;
};

}  // namespace camera_test
