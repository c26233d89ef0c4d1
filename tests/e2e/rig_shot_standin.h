#pragma once
// Stands in for the ball tracking and the shot analysis in the shot road until they are built:
// the camera objects read the rig's frames as the sensor reads them, and at each shot of the
// rig's timeline the stand-in hands that shot's script values, as its measurement, to the
// corrections and the hand-off, in a shot folder of its own. What the road then shows is the
// corrections and the hand-off on real capture threads: the result callbacks, the golf client,
// the side camera's publication for the main camera, the right-handed putts of the side
// camera, and one folder per camera and shot.
//
// It goes once the tracking and the analysis are there; the road then runs on TrackingSteps().
#include <atomic>
#include <chrono>
#include <cstddef>

#include "shot_sensing/camera_steps.h"
#include "simulator/rig/timeline.h"

namespace shot_road {

class RigShotStandIn final : public CameraSteps {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RigShotStandIn(const simulator::rig::Timeline& timeline);
    // Script time 0; no shot comes before it is set.
    void Start(Clock::time_point origin);

    int ProcessFrame(CMainCamera& camera) override;
    void CountFrames(CMainCamera&) override {}
    void NotifyNotReady(CMainCamera&) override {}
    void ResetCheckLights(CMainCamera&) override {}

  private:
    void Analyse(CMainCamera& camera, const simulator::rig::Shot& shot);

    const simulator::rig::Timeline& m_timeline;
    std::atomic<Clock::rep> m_origin{0};
    std::atomic<bool> m_started{false};
    // The next shot of each camera (main, side); each capture thread touches its own.
    std::size_t m_next[2] = {0, 0};
};

}  // namespace shot_road
