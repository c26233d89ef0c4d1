#pragma once
// One camera's view of the rig: the scene a simulated camera device renders its frames from.
//
// The background (floor, mat, rough, sand, check lights, with a static texture) is worked out
// once for the whole sensor, as the colour mosaic, when the scene is made. A frame copies its
// window out of it, scaled to the frame's exposure, adds a little frame-to-frame noise (a
// couple of grey levels, far below the difference levels the sensor looks for), and draws the
// ball and the club over it where the script has them at the frame's time.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "simulator/rig/geometry.h"
#include "simulator/rig/timeline.h"
#include "simulator/usb/sensor_scene.h"

namespace simulator::rig {

class TruthLog;

// Where the ball shows on one camera's sensor.
struct BallImage {
    Pixel centre;
    double diameter = 0;  // pixels
};

// What the two scenes of a rig share: the timeline, where script time 0 lies on the bus clock,
// and the truth log.
class Playback {
  public:
    // When script time 0 is, unless StartAt says: at the first frame either camera shows, or
    // at the first frame at which both have shown one (a host opens its cameras one after the
    // other, and the script must not play to one of them only). Until then frames show the
    // script's start.
    enum class Start { FirstFrame, BothCameras };

    Playback(const Timeline& timeline, TruthLog* truth, Start start = Start::FirstFrame)
        : m_timeline(timeline), m_truth(truth), m_start(start) {}

    // Script time 0 is `origin`.
    void StartAt(simulator::usb::Time origin);
    std::optional<simulator::usb::Time> Origin() const;
    // The script time of a frame of `role` at a bus time (setting the origin when it is due);
    // never below 0.
    double ScriptTime(CameraRole role, simulator::usb::Time time);
    // What a frame's noise is drawn from: its device's sequence number, or, for a script that
    // starts once both cameras show, the frame's time in the script, so that two runs whose
    // cameras started at other times draw the same noise.
    std::uint64_t NoiseSeed(CameraRole role, std::uint64_t sequence,
                            simulator::usb::Time time) const;

    const Timeline& timeline() const { return m_timeline; }
    TruthLog* truth() const { return m_truth; }

  private:
    static constexpr std::int64_t kUnset = INT64_MIN;
    const Timeline& m_timeline;
    TruthLog* m_truth;
    const Start m_start;
    std::atomic<std::int64_t> m_originNs{kUnset};
    std::atomic<bool> m_shown[2] = {false, false};  // main, side
};

struct SceneOptions {
    int noiseAmplitude = 2;  // frame-to-frame noise, at most this many grey levels either way
    std::uint32_t seed = 1;  // of the static texture and the noise
};

class CameraScene final : public simulator::usb::SensorScene {
  public:
    CameraScene(CameraRole role, const RigGeometry& geometry, Playback& playback,
                const SceneOptions& options = {});

    int SensorWidth() const override { return kSensorWidth; }
    int SensorHeight() const override { return kSensorHeight; }
    void RenderWindow(std::span<std::uint8_t> out, const simulator::usb::SensorWindow& window,
                      const simulator::usb::SensorExposure& exposure, std::uint64_t sequence,
                      simulator::usb::Time time) override;

    // Where the ball shows at a script time; nullopt when there is none in front of the camera.
    std::optional<BallImage> BallImageAt(double scriptTime) const;

    CameraRole Role() const { return m_role; }
    const PinholeCamera& Camera() const { return m_camera; }

    // The brightness of a frame against the nominal exposure.
    static double LightFactor(const simulator::usb::SensorExposure& exposure);

  private:
    struct Canvas;
    void BuildBackground(const Layout& layout, std::uint32_t seed);
    void CopyBackground(Canvas& canvas, std::uint64_t noiseSeed) const;
    void DrawBall(Canvas& canvas, const BallImage& ball) const;
    void DrawClub(Canvas& canvas, const ClubPose& club) const;

    CameraRole m_role;
    PinholeCamera m_camera;
    Playback& m_playback;
    std::vector<std::uint8_t> m_background;  // the whole sensor at the nominal exposure
    // A tile of noise, read at a new place every frame: its positive and its negative part.
    std::vector<std::uint8_t> m_noiseUp;
    std::vector<std::uint8_t> m_noiseDown;
};

}  // namespace simulator::rig
