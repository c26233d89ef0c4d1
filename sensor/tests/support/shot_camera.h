#pragma once
// A camera object that was never opened, with the frame buffers of a shot camera, working in a
// directory of the test's: enough for the steps of an analysis that follow the burst.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/main_camera.h"
#include "handoff/shot_handoff.h"

namespace camera_test {

// Buffers as the open makes them; frame k before the trigger is filled with 10 + k, burst
// frame i with 100 + i, so that the pictures made of them can be told apart. The working
// directory gets "data/club_path", as the shot folder's opening makes it.
inline void GiveShotBuffers(CMainCamera& camera, int sensorType,
                            const std::filesystem::path& workDir) {
    camera.m_sensorType = sensorType;
    camera.m_whiteNum.SetDefaults(sensorType);
    std::snprintf(camera.m_workDir, sizeof camera.m_workDir, "%s", workDir.c_str());
    const std::size_t bytes = static_cast<std::size_t>(camera.m_whiteNum.m_roiSize);
    for (int k = 0; k < CMainCamera::kHistoryFrames; ++k) {
        camera.m_prevFrames[k] = std::make_unique<unsigned char[]>(bytes);
        std::memset(camera.m_prevFrames[k].get(), 10 + k, bytes);
    }
    camera.m_burstFrames = std::make_unique<unsigned char[]>(CMainCamera::kBurstFrames * bytes);
    for (int i = 0; i < CMainCamera::kBurstFrames; ++i)
        std::memset(camera.m_burstFrames.get() + i * bytes, 100 + i, bytes);
    camera.m_trackedAreas.foundBall.Set(150, 200, 23, 22);
    std::error_code ignored;
    std::filesystem::create_directories(workDir / "data" / "club_path", ignored);
}

// What the end of a shot wrote: its lines, how often "shot.ini", the folder's suffixes.
class RecordedOutput final : public HandOffOutput {
  public:
    void Line(const char* line) override { log += line; }
    void ShotIni() override { ++shotIniWrites; }
    void Move(const char* suffix) override { moves.emplace_back(suffix); }

    std::string log;
    int shotIniWrites = 0;
    std::vector<std::string> moves;
};

}  // namespace camera_test
