// What a shot leaves behind, byte for byte: the shot folders of both cameras (names, files
// and contents), the club-path pictures and every message with its payload that the golf
// client received, for one drive's burst on each camera, compared with the manifest recorded
// from the sensor before its frame path and its shot output were reworked
// (fixtures/shot_output_before.txt), and recorded again when a slow shot came to take its
// speed from its line over the burst: this drive moves 30 rows a frame, and only its speeds, the
// log lines and the shot message that carry them changed. Folder names lose only their time; files
// and payloads are compared by size and FNV-1a fingerprint. No flight table lies in the working
// directory, so the flight message carries no points.
//
// SORVANE_RECORD_SHOT_OUTPUT=<file> writes the manifest there instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/shot_analysis.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "client_memory.h"
#include "client_recorder.h"
#include "common/side_shot_block.h"
#include "fake_camera_library.h"
#include "synthetic_shot.h"

namespace {

using namespace camera_test;
using namespace synthetic;
namespace fs = std::filesystem;

std::string Fingerprint(const std::vector<unsigned char>& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
    char text[40];
    std::snprintf(text, sizeof text, "%zu %016llx", bytes.size(),
                  static_cast<unsigned long long>(hash));
    return text;
}

std::vector<unsigned char> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder name without the time it starts with ("2026-12-16-6-11-44(TopMain)...").
std::string Timeless(const std::string& name) {
    const auto role = name.find('(');
    return "<time>" + (role == std::string::npos ? std::string() : name.substr(role));
}

// The data folder's contents, one line per folder and file, in name order.
std::string FolderManifest(const fs::path& data) {
    std::vector<std::string> lines;
    for (const auto& folder : fs::directory_iterator(data)) {
        const std::string name = folder.path().filename() == "club_path"
                                     ? "club_path"
                                     : Timeless(folder.path().filename().string());
        for (const auto& file : fs::directory_iterator(folder.path()))
            lines.push_back("file " + name + "/" + file.path().filename().string() + " " +
                            Fingerprint(Bytes(file.path())));
    }
    std::sort(lines.begin(), lines.end());
    std::string manifest;
    for (const auto& line : lines) manifest += line + "\n";
    return manifest;
}

// A burst of a ball leaving its place at (x, 240) for the top of the region, vx pixels a frame
// sideways.
std::vector<Frame> Flight(int x, int vx) {
    std::vector<Frame> frames;
    for (int i = 0; i < 30; ++i) {
        Frame f;
        f.Ball(x + vx * i, 236 - 30 * i);
        frames.push_back(std::move(f));
    }
    return frames;
}

std::uint32_t FixedMilliseconds() {
    return 5;
}

class ShotOutputFixture : public CameraFixture {
  protected:
    ShotOutputFixture() : m_relauncher(Path("no-relauncher-here")) {
        for (CMainCamera* camera : {&m_main, static_cast<CMainCamera*>(&m_side)})
            camera->m_steps = &m_steps;
        EXPECT_TRUE(m_main.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
        EXPECT_TRUE(m_side.Open(WorkDir().c_str(), SENSOR_TOP_SIDE));
        m_main.Stop();
        m_side.Stop();
        PairCameras(m_main, m_side, std::make_shared<SideShotBlock>());
    }

    // The camera as the tracking leaves it at the trigger of a drive whose ball lay at (x, 240),
    // then its analysis of the burst.
    AnalysisResult Shoot(CMainCamera& camera, int x, int vx) {
        camera.SetMeter(42);
        // No frame rate measured, as when the manifest was recorded: the opens' capture loops
        // time 200 reads before their stop only where the machine is slow (the shot folder
        // keeps the rate, and a low one would end the shot).
        camera.m_fpsForFrame2Frame = 0.0f;
        camera.m_clubType = CLUB_DRIVER;
        camera.m_clubNumber = 0;
        camera.m_trackedAreas.foundBall.Set(x, 240, kBallSize, kBallSize);
        camera.m_trackedAreas.ballCheck.Set(40, 0, 240, 236);
        Frame rest;
        rest.Ball(x, 240);
        for (auto& previous : camera.m_prevFrames)
            std::memcpy(previous.get(), rest.pixels.data(), rest.pixels.size());
        std::vector<Frame> frames = Flight(x, vx);
        std::memcpy(camera.m_frame.get(), frames[0].pixels.data(), frames[0].pixels.size());
        frames.erase(frames.begin());
        RecordedBurst burst(std::move(frames));
        return AnalyzeShotFrom(camera, burst, &FixedMilliseconds);
    }

    // The client's messages, once everything sent has arrived (the recorder's marker last).
    std::string MessageManifest() {
        m_client.Sync();
        std::string manifest;
        const auto messages = m_client.Peer().Messages();
        for (std::size_t k = 0; k + 1 < messages.size(); ++k) {
            const auto& m = messages[k];
            manifest += "message " + std::to_string(m.code) + " " + std::to_string(m.lParam) +
                        (m.sent ? " sent " : " posted ") + Fingerprint(m.payload) + "\n";
        }
        return manifest;
    }

    ScopedRelauncherProgram m_relauncher;
    fake_camera::ScopedCameras m_cameras{{fake_camera::MainCamera(), fake_camera::SideCamera()}};
    ScopedClientMemory m_clientMemory;
    RecordingSteps m_steps;
    CMainCamera m_main;
    CSideCamera m_side;
    ClientRecorder m_client;
};

TEST_F(ShotOutputFixture, AShotLeavesTheFoldersAndMessagesItLeftBefore) {
    // The side camera first: its values wait in the shared block for the main camera.
    EXPECT_EQ(Shoot(m_side, 170, -1), SHOT_MEASURED);
    EXPECT_EQ(Shoot(m_main, 150, 2), SHOT_MEASURED);
    const std::string manifest = FolderManifest(Path("data")) + MessageManifest();

    if (const char* record = std::getenv("SORVANE_RECORD_SHOT_OUTPUT")) {
        std::ofstream(record, std::ios::binary) << manifest;
        GTEST_SKIP() << "recorded into " << record;
    }
    std::ifstream in(SHOT_OUTPUT_FIXTURE, std::ios::binary);
    ASSERT_TRUE(in) << SHOT_OUTPUT_FIXTURE;
    std::stringstream before;
    before << in.rdbuf();
    EXPECT_EQ(manifest, before.str());
}

}  // namespace
