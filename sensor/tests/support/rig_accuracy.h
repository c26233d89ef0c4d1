#pragma once
// Recorded rig shots through the rest of the shot road: both camera objects analyse the burst
// and apply their corrections as their capture threads do, the side camera first (its
// corrections publish its result), then the main camera, which takes it while it waits. The
// jitter the corrections add reads a seeded sequence in place of the millisecond clock, so a
// run repeats exactly. What the reporting camera ends with is compared with the rig's truth.
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/shot_measure.h"
#include "camera/camera_steps.h"
#include "camera/main_camera.h"
#include "handoff/shot_record.h"
#include "rig_bursts.h"
#include "simulator/rig/geometry.h"
#include "simulator/tools/shot_accuracy.h"

namespace rig_bursts {

// Writes the rig's settings into `dir` and opens both camera objects there on an empty bus:
// the opens find no camera and leave the buffers, the parameters and the settings as a
// camera's would be; then pairs them. Why it could not, or empty.
std::string OpenWithRigSettings(const std::filesystem::path& dir,
                                const simulator::rig::RigGeometry& geometry, CMainCamera& main,
                                CSideCamera& side, CameraSteps& steps);

// Starts the sequence the jitter reads in place of the clock.
void SeedJitterClock(std::uint32_t seed);

struct RoadShot {
    std::optional<AnalysisResult> mainEnd;  // nothing when measured
    std::optional<AnalysisResult> sideEnd;
    bool reported = false;  // a camera reported the shot: the main one, or the side one for
                            // a right-handed putt
    bool sideReported = false;
    ShotValues values{};     // what it reported
    float rawMainSpeed = 0;  // the measurement before the corrections
    float rawMainH = 0;
    float rawSideSpeed = 0;
    float rawSideH = 0;
    float sideSpeed = 0;      // the side camera's corrected speed, which the main camera takes
    ClubPathPoints mainPath;  // where the main camera found the club head before and after impact
    int mainClubPath = CLUB_PATH_NONE;
};

// One recorded shot through both cameras' analyses and corrections. The cameras are opened
// with the rig's settings and paired.
RoadShot RunRecordedShot(CMainCamera& main, CMainCamera& side, const RigShot& rig);

// The shot beside its truth, for the accuracy table.
simulator::tools::AccuracyShot AccuracyOf(const RigShot& rig, const RoadShot& road);

// Every hit of a recording (empty swings left out) through RunRecordedShot; one the rig could
// not record counts as not reported.
std::vector<simulator::tools::AccuracyShot> RunRecording(CMainCamera& main, CMainCamera& side,
                                                         const Recording& recording,
                                                         std::vector<RoadShot>* roads = nullptr);

}  // namespace rig_bursts
