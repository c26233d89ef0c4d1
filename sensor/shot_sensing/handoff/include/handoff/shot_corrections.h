#pragma once
// The corrections between a shot's measurement and its hand-off: fixed rules of the sensor and
// the operator's correction values (the camera's settings and "vangle_adj.ini"), applied in a
// fixed order, each step to the values the earlier steps left. Halfway through they set aside
// the side camera's result for the main camera and return it beside the corrected values: they
// publish nothing themselves, the hand-off hands it on (PublishToPartner).
//
// The operator's values are copied from the camera once when the analysis starts
// (CMainCamera::GetCorrectionSettings), so an edit in the main window applies from the next
// shot on and never to half a shot. The clock that drives the speed jitter and the jitter
// index are seams, so the jitter can be replayed.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "camera/correction_settings.h"
#include "client/shot_client_report.h"
#include "common/sensor_records.h"
#include "common/side_shot_block.h"
#include "handoff/shot_record.h"

// What the corrections need to know of the shot beside its values.
struct CorrectionShot {
    int sensorType = 0;
    int clubType = 0;
    int hand = -1;  // 1 right-handed, 0 left-handed
    // The side camera's horizontal angle and speed, for the main camera; SHOT_NO_VALUE when
    // none came.
    float sideHAngle = 1000.0f;
    float sideSpeed = 1000.0f;
    // The ball the horizontal angle was measured on, which the side camera publishes.
    CRectT ballAreaForHAngle;
};

// The jitter that the last speed step adds: one camera's table of 16 and its index, which
// moves on by one for every shot of 2.5 m/s or more and wraps after 16.
struct SpeedJitter {
    const float* table;
    int& index;
};

struct CorrectionSeams {
    SpeedJitter jitter;
    // "vangle_adj.ini" of the working directory, read at every shot that uses it.
    std::filesystem::path vangleFile;
    std::uint32_t (*milliseconds)();
};

enum class CorrectionOutcome {
    kCorrected,  // on to the hand-off
    kNoBall,     // no usable shot: the folder gets "---", the analysis answers SHOT_NONE
};

struct CorrectionResult {
    CorrectionOutcome outcome = CorrectionOutcome::kCorrected;
    // A right-handed putt seen by the side camera: the side camera reports it.
    bool rightHandedPutt = false;
    // The side camera's: what its partner is to take for the same shot (an empty result for a
    // left-handed putt), as the values stood before the putt's rules and the fixed offset of
    // the horizontal angle. None for the main camera, or when no usable shot got that far.
    std::optional<SideShotValues> forPartner;
};

// The whole sequence on `values`, in place. A shot left with a value that is no finite number
// (absurd correction values from a settings file) is logged with its values and ends as
// kNoBall: nothing infinite or undefined reaches the golf client.
CorrectionResult ApplyShotCorrections(const CorrectionShot& shot,
                                      const CorrectionSettings& settings,
                                      const CorrectionSeams& seams, ShotValues& values,
                                      const ShotLogLine& log);

// --- Single rules, for the tests ---

struct VerticalAngleResult {
    float angle;
    bool reduced;  // above 50, where 5 % come off
    float beforeReduction;
};
// The vertical angle from the two cameras' horizontal angles (the parallax between them).
VerticalAngleResult VerticalAngleFromViews(float HAngle, float sideHAngle);
// The back spin from the speed and the vertical angle.
float BackSpinFrom(float speed, float VAngle);
// The main camera's speed with the side camera's: their mean when they differ by at most half
// the smaller, else the smaller.
float MergeWithSideSpeed(float speed, float sideSpeed);
// The steeper the launch, the more of the speed measured from above is height, not distance:
// 0.32 % per degree come off between 0 and 90 degrees.
float SpeedForVAngle(float speed, float VAngle);
// Slow shots (not putts) by their percentage: `below10` below 10 m/s, `below20` below 20 (12 %
// and 5 % off unless the settings say otherwise), never below 0.1. False, the speed unchanged,
// from 20 m/s on.
bool AdjustLowSpeed(float& speed, float below10 = kDefaultSpeedBelow10AdjForMulti,
                    float below20 = kDefaultSpeedBelow20AdjForMulti);
// The jitter added to a speed at the clock's millisecond: below 2.5 m/s up to 0.29 from the
// clock alone, else the table's next value plus up to 0.03 (the index moves on).
float NextSpeedJitter(float speed, std::uint32_t milliseconds, SpeedJitter jitter);
// The main camera's vertical angle: 28 % more, then 10 to 20 % more by its size.
float BandVAngle(float VAngle);
// The operator's side-spin percentages: a slice by its own, a hook (or no spin) by the other;
// neither may turn the spin's sign, which then becomes 152.8 to its side.
float AdjustSideSpinByPercent(float sideSpin, float multi, float multiSlice);
// The horizontal angle with its fixed offset; a putt to the left is widened by 44 %.
float OffsetHAngle(float HAngle, float shotAngleAdj, bool widenLeftPutt);
