/*
 * Turns a measured shot into its hand-off to the window and the golf client. CorrectAndHandOff
 * runs CorrectMeasuredShot, publishes any result meant for the partner camera, and then either
 * ends a shot with no ball or calls HandOffShot. HandOffShot builds the SensorShotRecord, calls
 * the result callbacks and writes the log line. Only on the reporting camera does it also send the
 * shot to the client, refresh the club-path images and publish the timeline. Every step writes
 * through the same HandOffOutput, which is given the shot's values as a suffix by Move after the
 * ini has been taken.
 */
#include "handoff/shot_handoff.h"

#include <cstdio>

#include "camera/main_camera.h"
#include "client/shot_client_report.h"
#include "handoff/club_path_images.h"
#include "handoff/shot_record.h"
#include "handoff/vangle_adj.h"
#include "platform/fs.h"

AnalysisResult HandOffShot(CMainCamera& camera, const ShotRecord& shotRecord,
                           const CorrectedShot& shot, HandOffOutput& out) {
    // The values are read once, so the record, the log line and the suffix all show the same
    // numbers.
    const ShotValues values = shotRecord.Values();
    const SensorShotRecord record =
        MakeShotRecord(camera.m_clubNumber, shot.clubType, shotRecord.clubPath, values);

    // The main window's callbacks run here, on the capture thread.
    camera.m_resultCallback.Call(record);
    camera.m_resultCallback2.Call(record);
    CMainCamera* partner = camera.m_partnerCamera;
    // The partner's first callback gets the record only for a right-handed putt, and only when a
    // partner is linked.
    if (shot.rightHandedPutt && partner) partner->m_resultCallback.Call(record);

    // One camera reports each shot, so the two never write the shared memory for one shot.
    const bool reports = camera.m_sensorType == SENSOR_TOP_MAIN || shot.rightHandedPutt;
    if (reports)
        ReportShotToClient(
            record, shot.clubType == CLUB_PUTTER, [&out](const char* line) { out.Line(line); },
            shot.timeline);

    // snprintf cuts a longer line at 511 characters instead of running past the buffer.
    char line[512];
    std::snprintf(line, sizeof line,
                  "-> result - m_speed : %f, m_HAngle : %f, m_VAngle : %f, m_sideSpin : %f, "
                  "m_backSpin : %f <-\n",
                  values.speed, values.HAngle, values.VAngle, values.sideSpin, values.backSpin);
    out.Line(line);
    // The ini is taken before Move is given the suffix, and the club-path images are refreshed
    // before it as well.
    out.ShotIni();
    if (reports) RefreshClubPathImages(camera, shotRecord, shot.burstLength);

    char suffix[96];
    // For example, speed 45.123, HAngle -1.5 and VAngle 12 give "(S 45.12)(H -1.50)(V 12.00)".
    std::snprintf(suffix, sizeof suffix, "(S %.2f)(H %.2f)(V %.2f)", values.speed, values.HAngle,
                  values.VAngle);
    out.Move(suffix);
    // Only the reporting camera stamps and publishes the timeline, so a shot's timeline is
    // published once.
    if (reports && shot.timeline) {
        shot.timeline->sensorType = camera.m_sensorType;
        shot.timeline->clubType = shot.clubType;
        PublishShotTimeline(*shot.timeline);
    }
    return SHOT_MEASURED;
}

// Corrects a copy of the record's values and returns them in a copy of the record, so the caller's
// record stays as measured. The seams carry the camera's speed-jitter index, the vertical-angle
// adjustment file in the working directory, and the clock.
ShotCorrection CorrectMeasuredShot(CMainCamera& camera, const ShotRecord& record,
                                   const MeasuredShot& measured, const CorrectionSettings& settings,
                                   const ShotLogLine& log, std::uint32_t (*milliseconds)()) {
    CorrectionShot shot;
    shot.sensorType = camera.m_sensorType;
    shot.clubType = measured.clubType;
    shot.hand = measured.hand;
    shot.sideHAngle = measured.sideHAngle;
    shot.sideSpeed = measured.sideSpeed;
    record.ballAreaForHAngle.CopyTo(shot.ballAreaForHAngle);

    const CorrectionSeams seams{{CMainCamera::kSpeedJitter, camera.m_speedJitterIndex},
                                platform::fs::JoinPath({camera.m_workDir, VANGLE_ADJ_FILE}),
                                milliseconds};
    ShotCorrection corrected{{}, record};
    ShotValues values = record.Values();
    corrected.result = ApplyShotCorrections(shot, settings, seams, values, log);
    corrected.record.SetValues(values);
    if (measured.timeline) measured.timeline->Stamp(ShotTimeline::kCorrected);
    return corrected;
}

// Publishes nothing unless the correction produced a result for the partner and the camera has a
// side-results block.
void PublishToPartner(const CMainCamera& camera, const CorrectionResult& corrected) {
    if (!corrected.forPartner) return;
    if (const std::shared_ptr<SideShotBlock> results = camera.SideResults())
        results->Publish(*corrected.forPartner);
}

AnalysisResult CorrectAndHandOff(CMainCamera& camera, const ShotRecord& record,
                                 const MeasuredShot& measured, const CorrectionSettings& settings,
                                 HandOffOutput& out, std::uint32_t (*milliseconds)()) {
    const ShotCorrection corrected = CorrectMeasuredShot(
        camera, record, measured, settings, [&out](const char* line) { out.Line(line); },
        milliseconds);
    PublishToPartner(camera, corrected.result);
    // The partner's result has already been published at this point, so a shot with no ball still
    // reaches the partner camera.
    if (corrected.result.outcome == CorrectionOutcome::kNoBall) {
        out.Move("---");
        return SHOT_NONE;
    }
    return HandOffShot(camera, corrected.record,
                       {measured.clubType, measured.burstLength, corrected.result.rightHandedPutt,
                        measured.timeline},
                       out);
}
