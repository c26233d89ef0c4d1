#pragma once
// The formulas of a shot's measurement: speed and horizontal angle of a ball between two
// frames, the one speed chosen from the frames and the side spin from the club path. The
// vertical angle and the back spin come later, with the corrections (handoff/shot_corrections.h).
//
// Every stored intermediate is a float, as the shot values always were: the results must
// match what earlier installations measured for the same pixels.
#include <span>

#include "common/sensor_records.h"

// --- Speed and angle of one frame ---

// Frames between a ball and the one it is measured against. Against the resting ball
// (previousFrame -1) only three quarters of the gap count: the ball left its place some time
// within the trigger frame.
float FrameGap(int frame, int previousFrame);
// Pixels the ball moved a frame. Only the row difference is divided by the gap: a ball that
// skipped frames keeps its whole sideways move.
float BallDistance(const CRectT& previous, const CRectT& ball, float gap);
// The frame time in whole milliseconds that the speed divides by: 1000 / T, at least 1 (2 for
// the tracking threshold of 404, whatever the camera's real frame rate).
int FrameTimeMs(int trackThreshold);
// The putt's speed boost: the slower the putt, the larger the share added.
float ScaleByBand(float v);
// v, or 1 when v is 0.
int NonZeroInt(int v);
// v, or 1e-7 when v is 0.0.
float NonZeroFloat(float v);

// The horizontal angle of a ball against the resting ball, with the two centres it was
// taken from (both logged). Positive for a ball that drifts to larger x.
struct HorizontalAngleResult {
    float restCentreX;
    float ballCentreX;
    float angle;
};
HorizontalAngleResult HorizontalAngle(const CRectT& rest, const CRectT& ball, float imageRatio,
                                      float ratioConstant, bool putter);

// --- The shot speed from the frames ---

// The most frequent speed among the sorted balls when five or more are equal, else 0. Ties
// go the way a ten-bucket string map visited in bucket order decides them.
float SpeedMode(std::span<const CBall> sorted);

struct SpeedChoice {
    float speed = 1000.0f;  // SHOT_NO_VALUE
    // Two distinct speeds too far apart to be one shot (the speed is still their mean).
    bool frameGap = false;
    float gapFirst = 0.0f;
    float gapSecond = 0.0f;
};
// The shot speed from the balls sorted by speed (ascending) and the number of frames that had
// a ball: from up to four distinct speeds of the 20 slowest frames, the outlier left out,
// replaced by the mode when five or more frames agree.
// A putt's frames step by whole rows of the scan's grid of two: two distinct speeds that lie
// no more than `puttGridStep` apart (the speed of one grid step a frame) are one roll, however
// slow, and no frame gap.
SpeedChoice ChooseShotSpeed(std::span<const CBall> sorted, int ballCount, bool putter,
                            float puttGridStep = 0.0f);

// How far a ball moves a burst frame, in pixels: the slope of a least-squares line through
// the positions (top row, centre column) of the balls accepted in the frames, at least three;
// 0 with fewer. A putt rolls a few pixels a frame, a chip a few tens, on a grid of two rows, so
// the step between two frames is off by up to a third of itself; the line over the whole burst
// is not. A ball found in the searched area's top row (`topRow` or above) is left out: it may
// be cut off there.
float RollPixelsPerFrame(std::span<const CBalls> frames, int topRow);

// --- Side spin from the club path ---

// Where the club path search found the club before and after impact; -1 where it did not.
struct ClubPathPoints {
    int startX = -1;
    int startY = -1;
    int endX = -1;
    int endY = -1;
    bool Complete() const { return startX != -1 && startY != -1 && endX != -1 && endY != -1; }
};

struct SideSpinResult {
    float spin = 0.0f;
    int clubPath = 1000;
    // The column where the club line crosses the ball's row, when both points were found.
    bool crossed = false;
    float crossX = 0.0f;
    const char* pathLine = nullptr;  // the log line of the path found from the two points
    bool adjusted = false;           // no path, or a spin out of range: taken from the angle
};
// The side spin from the two club positions, the ball's horizontal angle, the shot speed and
// the ball's rectangle (H is the image height). Before the "not a driver" share and the
// minimum: see FinishSideSpin.
SideSpinResult SideSpinFromPath(const ClubPathPoints& points, float HAngle, float speed,
                                const CRectT& ball, int imageHeight);
// The last two rules: 85 % of it but for a driver, and never exactly 0.
float FinishSideSpin(float spin, int clubPath, bool driver);
