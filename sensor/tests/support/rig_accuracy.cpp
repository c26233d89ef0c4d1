/*
 * Drives recorded rig bursts through the sensor's own analysis and correction code without capture
 * threads. OpenWithRigSettings prepares and pairs the two camera objects. RunRecordedShot replays
 * each camera's burst into ShotAnalysis and then CorrectMeasuredShot, and AccuracyOf turns the
 * outcome into a row beside the rig's truth. The file-wide g_clock replaces the clock for the
 * corrections' jitter, so SeedJitterClock must come before a run for that run to repeat.
 */
#include "rig_accuracy.h"

#include <memory>
#include <string>

#include "analysis/shot_analysis.h"
#include "common/side_shot_block.h"
#include "handoff/shot_handoff.h"
#include "simulator/rig/club.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/usb/bus.h"
#include "synthetic_shot.h"

namespace rig_bursts {

namespace {

// Shared by every run in the process. Each JitterClock call advances it, so a shot's jitter
// depends on every call since the last seed.
std::uint32_t g_clock = 0;

// A linear congruential step: milliseconds that wander over every residue the jitter uses.
std::uint32_t JitterClock() {
    // Wraps modulo 2^32 through unsigned arithmetic, and the low 8 bits are dropped. From seed 0
    // the first step gives 1013904223, and 1013904223 >> 8 = 3960563.
    g_clock = g_clock * 1664525u + 1013904223u;
    return g_clock >> 8;
}

// What one camera's pass leaves. If the analysis ends early, only end is set. If the correction
// finds no ball, end is set and the measured fields are kept.
struct CameraRun {
    std::optional<AnalysisResult> end;
    CorrectionResult corrected;
    ShotValues values{};
    float rawSpeed = 0;
    float rawH = 0;
    ClubPathPoints path;
    int clubPath = CLUB_PATH_NONE;
};

// The analysis of one camera, then its corrections with its values as the analysis started.
CameraRun RunCamera(CMainCamera& camera, const RigShot& rig, const CameraBurst& burst) {
    CameraRun run;
    const CorrectionSettings settings = camera.GetCorrectionSettings();
    Replay replay;
    PrepareCamera(camera, rig, burst, replay);
    synthetic::RecordedBurst source(replay.reads);
    synthetic::RecordedOutput out(&source);
    ShotAnalysis analysis(camera, source, out);
    // A value here means the shot ended without a measurement, and the run returns with its
    // defaults.
    run.end = analysis.Measure();
    if (run.end) return run;

    const ShotMeasurement& m = analysis.Measured();
    const ShotRecord& measured = analysis.Shot();
    run.path = m.clubPath;
    run.clubPath = measured.clubPath;
    run.rawSpeed = measured.speed;
    run.rawH = measured.HAngle;
    // Diagnostics are dropped, and JitterClock takes the clock's place, so the jitter follows the
    // seeded sequence.
    const ShotCorrection corrected = CorrectMeasuredShot(
        camera, measured, m.ForHandOff(), settings, [](const char*) {}, &JitterClock);
    // For the side camera, this publishes the result that the main camera's later correction
    // takes. That is why RunRecordedShot runs the side camera first.
    PublishToPartner(camera, corrected.result);
    run.corrected = corrected.result;
    run.values = corrected.record.Values();
    // A correction that finds no ball counts as SHOT_NONE, so RunRecordedShot treats the shot as
    // not measured by this camera.
    if (run.corrected.outcome == CorrectionOutcome::kNoBall) run.end = SHOT_NONE;
    return run;
}

}  // namespace

std::string OpenWithRigSettings(const std::filesystem::path& dir,
                                const simulator::rig::RigGeometry& geometry, CMainCamera& main,
                                CSideCamera& side, CameraSteps& steps) {
    // A non-empty text from WriteSettings returns here, before the bus or the cameras are touched.
    std::string problem = simulator::rig::WriteSettings(dir, geometry);
    if (!problem.empty()) return problem;
    // An empty bus makes both opens find no camera. An open that succeeds means a camera was
    // found, and that is reported as the problem.
    simulator::usb::Bus::Instance().Clear();
    // Both cameras keep a pointer to the caller's steps, so the steps must outlive their use.
    main.m_steps = &steps;
    side.m_steps = &steps;
    if (main.Open(dir.c_str(), SENSOR_TOP_MAIN) || side.Open(dir.c_str(), SENSOR_TOP_SIDE))
        return "a camera opened on an empty bus";
    PairCameras(main, side, std::make_shared<SideShotBlock>());
    return {};
}

void SeedJitterClock(std::uint32_t seed) {
    g_clock = seed;
}

RoadShot RunRecordedShot(CMainCamera& main, CMainCamera& side, const RigShot& rig) {
    RoadShot road;
    // Emptied before the shot, so nothing from an earlier shot is taken, and after it, so the next
    // shot starts empty. When there is no block, both steps are skipped.
    const std::shared_ptr<SideShotBlock> sideResults = main.SideResults();
    if (sideResults) sideResults->Empty();
    const CameraRun s = RunCamera(side, rig, rig.cameras[1]);
    const CameraRun m = RunCamera(main, rig, rig.cameras[0]);
    if (sideResults) sideResults->Empty();
    road.sideEnd = s.end;
    road.mainEnd = m.end;
    road.rawMainSpeed = m.rawSpeed;
    road.rawMainH = m.rawH;
    road.rawSideSpeed = s.rawSpeed;
    road.rawSideH = s.rawH;
    road.sideSpeed = s.values.speed;
    road.mainPath = m.path;
    road.mainClubPath = m.clubPath;
    // The side camera reports only a right-handed putt it measured. Any other shot is the main
    // camera's if it measured it. A shot neither camera reports stays unreported with zero values.
    if (!s.end && s.corrected.rightHandedPutt) {
        road.reported = true;
        road.sideReported = true;
        road.values = s.values;
    } else if (!m.end) {
        road.reported = true;
        road.values = m.values;
    }
    return road;
}

simulator::tools::AccuracyShot AccuracyOf(const RigShot& rig, const RoadShot& road) {
    simulator::tools::AccuracyShot a;
    a.club = std::string(simulator::rig::Name(rig.shot.club));
    a.truthSpeed = rig.shot.strike.speed;
    a.truthH = rig.shot.strike.hAngle;
    a.truthV = rig.shot.strike.vAngle;
    // In-to-out gives 1, out-to-in gives -1, and any other path gives 0.
    a.truthPath = rig.shot.strike.path == simulator::rig::ClubPath::InToOut   ? 1
                  : rig.shot.strike.path == simulator::rig::ClubPath::OutToIn ? -1
                                                                              : 0;
    a.leftHanded = rig.shot.hand == simulator::rig::Hand::Left;
    // The main camera names the path of the shots it reports.
    if (road.reported && !road.sideReported && road.mainPath.Complete() &&
        ClubPathText(road.mainClubPath))
        a.path = ClubPathText(road.mainClubPath);
    a.reported = road.reported;
    a.speed = road.values.speed;
    a.hAngle = road.values.HAngle;
    a.vAngle = road.values.VAngle;
    a.backSpin = road.values.backSpin;
    a.sideSpin = road.values.sideSpin;
    return a;
}

std::vector<simulator::tools::AccuracyShot> RunRecording(CMainCamera& main, CMainCamera& side,
                                                         const Recording& recording,
                                                         std::vector<RoadShot>* roads) {
    std::vector<simulator::tools::AccuracyShot> shots;
    for (const RigShot& rig : recording.shots) {
        if (rig.shot.emptySwing) continue;
        // A shot the rig could not record reaches no camera's analysis: it is not reported.
        const RoadShot road = rig.problem.empty() ? RunRecordedShot(main, side, rig) : RoadShot{};
        shots.push_back(AccuracyOf(rig, road));
        if (roads) roads->push_back(road);
    }
    return shots;
}

}  // namespace rig_bursts
