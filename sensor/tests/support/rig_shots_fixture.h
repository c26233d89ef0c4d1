#pragma once
// The two camera objects of a test opened with the rig's settings and paired, for analyses of
// bursts recorded on the golf rig.
#include <memory>

#include "analysis/shot_analysis.h"
#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "common/side_shot_block.h"
#include "rig_accuracy.h"
#include "rig_bursts.h"
#include "simulator/rig/geometry.h"
#include "synthetic_shot.h"

namespace camera_test {

class RigShots : public CameraFixture {
  protected:
    RigShots() : m_relauncher(Path("no-relauncher-here")) {}
    ~RigShots() override {
        m_main.m_isCapturing = 0;
        m_side.m_isCapturing = 0;
    }

    // Opens the camera objects with the rig's settings on an empty bus: the opens find no
    // camera, and leave the buffers, the parameters and the settings as a camera's would be.
    // They are paired with a channel of their own for the side camera's result.
    void OpenCameras(const simulator::rig::RigGeometry& geometry) {
        ASSERT_EQ(rig_bursts::OpenWithRigSettings(m_dir.Path(), geometry, m_main, m_side, m_steps),
                  "");
    }

    rig_bursts::Trackers Trackers() { return {&m_main, &m_side}; }

    // The analysis up to the measured shot, on the camera object as the tracking leaves it.
    std::optional<AnalysisResult> Analyse(CMainCamera& camera, const rig_bursts::RigShot& rig,
                                          const rig_bursts::CameraBurst& burst) {
        rig_bursts::Replay replay;
        rig_bursts::PrepareCamera(camera, rig, burst, replay);
        m_source = std::make_unique<synthetic::RecordedBurst>(replay.reads);
        m_out = std::make_unique<synthetic::RecordedOutput>(m_source.get());
        m_analysis = std::make_unique<ShotAnalysis>(camera, *m_source, *m_out);
        return m_analysis->Measure();
    }

    ScopedRelauncherProgram m_relauncher;
    RecordingSteps m_steps;
    CMainCamera m_main;
    CSideCamera m_side;
    std::unique_ptr<synthetic::RecordedBurst> m_source;
    std::unique_ptr<synthetic::RecordedOutput> m_out;
    std::unique_ptr<ShotAnalysis> m_analysis;
};

}  // namespace camera_test
