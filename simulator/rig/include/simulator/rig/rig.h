#pragma once
// The golf rig: a shot script played in front of two simulated cameras.
//
// A rig lays the script out in time (Timeline), makes the two cameras' scenes (which renders
// their backgrounds, about a tenth of a second), and, when asked, puts the two cameras on the
// simulated bus through the camera factory that the camera model's simulated device registers
// (simulator/usb/rig_cameras.h). The script plays on the bus clock, in any mode: a frame shows
// the scene at its own time, so nothing runs between frames. Script time 0 is the first frame
// either camera shows (or both have shown, as the options say), unless StartAt says otherwise.
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/rig/geometry.h"
#include "simulator/rig/scene.h"
#include "simulator/rig/shot_script.h"
#include "simulator/rig/timeline.h"
#include "simulator/rig/truth_log.h"
#include "simulator/usb/sim_device.h"

namespace simulator::rig {

struct RigOptions {
    std::filesystem::path truthLog;  // empty: no truth log
    SceneOptions scene;
    Playback::Start start = Playback::Start::FirstFrame;
};

class Rig {
  public:
    struct Made;
    // Checks and lays out the script; the errors of the script or of its layout, or the rig.
    static Made Make(const ShotScript& script, const RigOptions& options = {});

    // Takes its cameras off the bus and writes out the truth log.
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    const RigGeometry& Geometry() const { return m_geometry; }
    const Timeline& timeline() const { return m_timeline; }
    CameraScene& Scene(CameraRole role) { return *m_scenes[Index(role)]; }
    Playback& playback() { return m_playback; }

    void StartAt(simulator::usb::Time origin) { m_playback.StartAt(origin); }

    // Makes both cameras ("-A" main, "-B" side) with the registered factory and plugs them in.
    // Why it could not, or empty.
    std::string AttachCameras();
    // The devices plugged in, main first.
    const std::vector<std::shared_ptr<simulator::usb::SimDevice>>& Cameras() const {
        return m_cameras;
    }

    // Writes out the shots the truth log has not written yet.
    void FlushTruth();

  private:
    Rig(const ShotScript& script, Timeline timeline, const RigOptions& options);
    static int Index(CameraRole role) { return role == CameraRole::Main ? 0 : 1; }

    RigGeometry m_geometry;
    Timeline m_timeline;
    std::unique_ptr<TruthLog> m_truth;
    Playback m_playback;
    std::array<std::unique_ptr<CameraScene>, 2> m_scenes;
    std::vector<std::shared_ptr<simulator::usb::SimDevice>> m_cameras;
};

struct Rig::Made {
    std::unique_ptr<Rig> rig;  // null when there are errors
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

}  // namespace simulator::rig
