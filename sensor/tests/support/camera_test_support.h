#pragma once
// Fixtures for tests of the camera objects: a private working directory and steps that record
// what the capture loop hands them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_steps.h"
#include "camera/main_camera.h"
#include "client_memory.h"
#include "platform/debug_log.h"
#include "platform/shared_memory.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"
#include "sorvane/client_link.h"

namespace camera_test {

// Waiting for what a capture thread brings about.
using platform::testing::Eventually;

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

// How often `text` stands in the debug output `log`.
inline std::size_t Occurrences(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// The lengths of the capture-loop waits that ran out, in order, as the stops' debug lines
// give them: what a stop held its thread for without the loop ending.
inline std::vector<int> WaitsRunOut(const std::string& log) {
    const std::string mark = "the capture loop did not end within ";
    std::vector<int> waits;
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        waits.push_back(std::stoi(log.substr(at + mark.size())));
    return waits;
}

// Each test in a working directory of its own, with the client shared memory under a name of
// this test process, the window endpoints in a private directory and the debug output caught.
class CameraFixture : public testing::Test {
  protected:
    CameraFixture()
        : m_shmSuffix("SORVANE_SHM_SUFFIX", platform::testing::UniqueShmSuffix().c_str()),
          m_windows("SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()),
          m_cwd(m_dir.Path()) {}

    // The cameras of the test have gone by now: the block they made goes with them.
    ~CameraFixture() override { ScopedClientMemory::End(); }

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
