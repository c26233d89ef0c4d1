#pragma once
// A shot as one value on its way from the trigger to the golf client, and the client's record
// made from it.
//
// Who holds the ShotRecord at each step, all on the capture thread of the camera that
// analyses the shot (no other thread ever sees it):
// - the analysis (analysis/shot_analysis.h) makes it: the burst's ball records, the raw speed
//   and angles, the club path with the side spin, and the ball the horizontal angle was
//   measured on;
// - the corrections (handoff/shot_handoff.h, CorrectMeasuredShot) take it and give a corrected
//   copy, with what the side camera hands its partner;
// - the hand-off (HandOffShot) consumes the corrected one: the client's record, the result
//   line, the folder's name and the club-path pictures.
// The camera object keeps none of it: a shot's values live exactly as long as its analysis.
#include "common/sensor_records.h"
#include "common/sensor_types.h"
#include "sorvane/client_link.h"

// The measured values of a shot, which the corrections work on and the record carries.
struct ShotValues {
    float speed;   // m/s
    float HAngle;  // degrees
    float VAngle;  // degrees
    float sideSpin;
    float backSpin;
};

// A record starts as the analysis starts a shot: no speed or angle, no spin, no club path, the
// ball rectangles' edges 0.
struct ShotRecord {
    static constexpr int kBallRecords = 100;

    CBalls balls[kBallRecords];  // one per burst frame, frame 0 the trigger's
    float speed = SHOT_NO_VALUE;
    float HAngle = SHOT_NO_VALUE;
    float VAngle = SHOT_NO_VALUE;
    float sideSpin = 0.0f;
    float backSpin = 0.0f;
    int clubPath = CLUB_PATH_NONE;
    // The ball the horizontal angle was measured on; the side camera hands it to its partner.
    CRectT ballAreaForHAngle;

    ShotValues Values() const { return {speed, HAngle, VAngle, sideSpin, backSpin}; }
    void SetValues(const ShotValues& values) {
        speed = values.speed;
        HAngle = values.HAngle;
        VAngle = values.VAngle;
        sideSpin = values.sideSpin;
        backSpin = values.backSpin;
    }
};

// The derived speed the client shows beside the ball speed: 0.86, then 55 %, then 130 % of
// it, each step kept as a float.
float DerivedSpeed(float speed);

// The record in its field order, with the derived speed made from the speed.
SensorShotRecord MakeShotRecord(int clubNumber, int clubType, int clubPath,
                                const ShotValues& values);
