#pragma once
// The end of a measured shot: the corrections, then the hand-off. The corrections take the
// analysis' shot record and give a corrected one; the side camera's result goes into the pair's
// channel for the main camera; the hand-off consumes the corrected record: the client's record
// goes to the result callbacks and, from the camera that reports the shot (the main camera, or
// the side camera for a right-handed putt), to the golf client with its flight; then the result
// line, the second "shot.ini", the club-path pictures and the folder's final name
// "(S speed)(H angle)(V angle)".
#include <cstdint>

#include "client/shot_timeline.h"
#include "common/sensor_helpers.h"
#include "common/sensor_types.h"
#include "handoff/shot_corrections.h"
#include "handoff/shot_record.h"

class CMainCamera;

// Where the end of a shot writes: the shot's log, its "shot.ini" and its folder's final name.
// The analysis' shot folder is one; tests keep what was written.
class HandOffOutput {
  public:
    virtual ~HandOffOutput() = default;
    // One log line, with its line feed.
    virtual void Line(const char* line) = 0;
    // "shot.ini" of the folder, from the camera's current members.
    virtual void ShotIni() = 0;
    // Renames the folder to its name plus the suffix.
    virtual void Move(const char* suffix) = 0;
};

// What the analysis measured beside the shot's record (handoff/shot_record.h).
struct MeasuredShot {
    int clubType = CLUB_DRIVER;  // as it was when the analysis started
    int burstLength = 0;         // burst frames read: 30, 42 for Bunker
    int hand = -1;               // 1 right-handed, 0 left-handed
    // The side camera's horizontal angle and speed, for the main camera; SHOT_NO_VALUE when
    // none came.
    float sideHAngle = SHOT_NO_VALUE;
    float sideSpeed = SHOT_NO_VALUE;
    // The shot's steps so far, stamped on through the hand-off and published with a reported
    // shot; none: not kept.
    ShotTimeline* timeline = nullptr;
};

// What the hand-off needs of a corrected shot beside its record.
struct CorrectedShot {
    int clubType = CLUB_DRIVER;
    int burstLength = 0;
    bool rightHandedPutt = false;  // the side camera reports this putt
    ShotTimeline* timeline = nullptr;
};

// Record, callbacks, client report, result line, shot.ini, club-path pictures, final name of
// the corrected `record`. SHOT_MEASURED.
AnalysisResult HandOffShot(CMainCamera& camera, const ShotRecord& record, const CorrectedShot& shot,
                           HandOffOutput& out);

// What the corrections made of a measured shot.
struct ShotCorrection {
    CorrectionResult result;
    ShotRecord record;  // the measured record with its values corrected, whatever the outcome
};

// The corrections of a measured shot as the capture thread runs them, set up from the camera
// and the shot: the camera's role, its own speed jitter (whose index moves on) and
// "vangle_adj.ini" of its working directory, and the record's values and the ball its
// horizontal angle was measured on. `settings` are the operator's values copied when the
// analysis started; `milliseconds` drives the speed jitter. Whatever measures the road without
// the hand-off (the accuracy runs) goes through here, so it measures what the sensor reports.
ShotCorrection CorrectMeasuredShot(CMainCamera& camera, const ShotRecord& record,
                                   const MeasuredShot& measured, const CorrectionSettings& settings,
                                   const ShotLogLine& log,
                                   std::uint32_t (*milliseconds)() = &GetMilliseconds);

// The side camera's result of the corrections into its pair's channel, for the main camera's
// analysis of the same shot; nothing when the corrections gave none or the camera is unpaired.
void PublishToPartner(const CMainCamera& camera, const CorrectionResult& corrected);

// CorrectMeasuredShot with its lines in the shot's log, the side camera's result to its
// partner, then the hand-off; a shot the corrections find unusable gets the folder name "---"
// and SHOT_NONE.
AnalysisResult CorrectAndHandOff(CMainCamera& camera, const ShotRecord& record,
                                 const MeasuredShot& measured, const CorrectionSettings& settings,
                                 HandOffOutput& out,
                                 std::uint32_t (*milliseconds)() = &GetMilliseconds);
