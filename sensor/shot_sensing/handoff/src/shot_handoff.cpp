#include "handoff/shot_handoff.h"

#include <cstdio>

#include "camera/main_camera.h"
#include "client/shot_client_report.h"
#include "handoff/club_path_images.h"
#include "handoff/shot_record.h"
#include "handoff/vangle_adj.h"
#include "platform/fs.h"

namespace {

ShotValues ResultsOf(const CMainCamera& camera) {
    return {camera.m_speed, camera.m_HAngle, camera.m_VAngle, camera.m_sideSpin, camera.m_backSpin};
}

void StoreResults(CMainCamera& camera, const ShotValues& values) {
    camera.m_speed = values.speed;
    camera.m_HAngle = values.HAngle;
    camera.m_VAngle = values.VAngle;
    camera.m_sideSpin = values.sideSpin;
    camera.m_backSpin = values.backSpin;
}

}  // namespace

AnalysisResult HandOffShot(CMainCamera& camera, const CorrectedShot& shot, HandOffOutput& out) {
    const ShotValues values = ResultsOf(camera);
    const SensorShotRecord record =
        MakeShotRecord(camera.m_clubNumber, shot.clubType, camera.m_clubPath, values);

    // The main window's callbacks run here, on the capture thread.
    camera.m_resultCallback.Call(record);
    camera.m_resultCallback2.Call(record);
    CMainCamera* partner = camera.m_partnerCamera;
    if (shot.rightHandedPutt && partner) partner->m_resultCallback.Call(record);

    // One camera reports each shot, so the two never write the shared memory for one shot.
    const bool reports = camera.m_sensorType == SENSOR_TOP_MAIN || shot.rightHandedPutt;
    if (reports)
        ReportShotToClient(
            record, shot.clubType == CLUB_PUTTER, [&out](const char* line) { out.Line(line); },
            shot.timeline);

    char line[512];
    std::snprintf(line, sizeof line,
                  "-> result - m_speed : %f, m_HAngle : %f, m_VAngle : %f, m_sideSpin : %f, "
                  "m_backSpin : %f <-\n",
                  values.speed, values.HAngle, values.VAngle, values.sideSpin, values.backSpin);
    out.Line(line);
    out.ShotIni();
    if (reports) RefreshClubPathImages(camera, shot.burstLength);

    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "(S %.2f)(H %.2f)(V %.2f)", values.speed, values.HAngle,
                  values.VAngle);
    out.Move(suffix);
    if (reports && shot.timeline) {
        shot.timeline->sensorType = camera.m_sensorType;
        shot.timeline->clubType = shot.clubType;
        PublishShotTimeline(*shot.timeline);
    }
    return SHOT_MEASURED;
}

CorrectionResult CorrectMeasuredShot(CMainCamera& camera, const MeasuredShot& measured,
                                     const CorrectionSettings& settings, const ShotLogLine& log,
                                     std::uint32_t (*milliseconds)()) {
    CorrectionShot shot;
    shot.sensorType = camera.m_sensorType;
    shot.clubType = measured.clubType;
    shot.hand = measured.hand;
    shot.sideHAngle = measured.sideHAngle;
    shot.sideSpeed = measured.sideSpeed;
    camera.m_ballAreaForHAngle.CopyTo(shot.ballAreaForHAngle);

    const CorrectionSeams seams{{camera.m_speedJitter, camera.m_speedJitterIndex},
                                platform::fs::JoinPath({camera.m_workDir, VANGLE_ADJ_FILE}),
                                milliseconds};
    ShotValues values = ResultsOf(camera);
    const CorrectionResult corrected = ApplyShotCorrections(shot, settings, seams, values, log);
    StoreResults(camera, values);
    if (measured.timeline) measured.timeline->Stamp(ShotTimeline::kCorrected);
    return corrected;
}

AnalysisResult CorrectAndHandOff(CMainCamera& camera, const MeasuredShot& measured,
                                 const CorrectionSettings& settings, HandOffOutput& out,
                                 std::uint32_t (*milliseconds)()) {
    const CorrectionResult corrected = CorrectMeasuredShot(
        camera, measured, settings, [&out](const char* line) { out.Line(line); }, milliseconds);
    if (corrected.outcome == CorrectionOutcome::kNoBall) {
        out.Move("---");
        return SHOT_NONE;
    }
    return HandOffShot(
        camera,
        {measured.clubType, measured.burstLength, corrected.rightHandedPutt, measured.timeline},
        out);
}
