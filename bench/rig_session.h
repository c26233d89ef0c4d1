#pragma once
// The rig's session script (one shot of each club) recorded once for the benchmarks on recorded
// bursts: the main camera opened with the rig's settings on an empty bus, so that it keeps its
// buffers and settings without a camera; the side camera opened only for the recording, its
// tracking moving the side camera's region.
#include <string>
#include <system_error>

#include "camera/main_camera.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "rig_bursts.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "simulator/usb/bus.h"
#include "sorvane/client_link.h"

class RigSession {
  public:
    // The camera's default steps leave it alone: the benchmark drives the analysis itself.
    explicit RigSession(const char* dirName) : m_dir(dirName) {
        const auto script = rig_bursts::ScriptDirectory() / "session.json";
        const auto load = simulator::rig::LoadShotScript(script);
        if (!load.script) return;
        simulator::rig::WriteSettings(m_dir.Path(), load.script->Geometry());
        simulator::usb::Bus::Instance().Clear();
        m_camera.Open(m_dir.Path().c_str(), SENSOR_TOP_MAIN);
        m_side.Open(m_dir.Path().c_str(), SENSOR_TOP_SIDE);
        m_recording = rig_bursts::RecordScript(script, {&m_camera, &m_side}, 64);
    }
    ~RigSession() {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }
    RigSession(const RigSession&) = delete;
    RigSession& operator=(const RigSession&) = delete;

    // The recorded shot of the club, prepared on the main camera; null when there is none.
    const rig_bursts::RigShot* Shot(simulator::rig::ClubType club, rig_bursts::Replay& replay) {
        for (const auto& shot : m_recording.shots)
            if (shot.shot.club == club && !shot.shot.emptySwing) {
                rig_bursts::PrepareCamera(m_camera, shot, shot.cameras[0], replay);
                return &shot;
            }
        return nullptr;
    }
    CMainCamera& camera() { return m_camera; }
    const std::string& error() const { return m_recording.error; }

  private:
    platform::testing::TempDir m_dir;
    platform::testing::ScopedEnv m_shm{"SORVANE_SHM_SUFFIX",
                                       platform::testing::UniqueShmSuffix().c_str()};
    CMainCamera m_camera;
    CSideCamera m_side;
    rig_bursts::Recording m_recording;
};
