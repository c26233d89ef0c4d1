#pragma once
// The ball search that the tracking and the club-area detection share: positions every 4
// pixels over an area, row by row from the top and from the left in each row; the first
// position whose ball window is bright, with clear surroundings, is the ball, its left and
// right edges refined by probes.
//
// What the two searches differ in are the settings below. Nothing here allocates; the
// search reads the image and the parameters and writes only the ball it returns.
#include "common/sensor_records.h"

struct BallScan {
    const CWhiteNum* parameters = nullptr;
    const unsigned char* image = nullptr;
    int width = 0;  // W x H, the image's size
    int height = 0;

    // Skip positions inside the driver area widened by a point to the left and the top: a
    // ball in the driver area belongs to it, unless the area scanned is the driver's.
    bool excludeDriverArea = false;
    CRectT driverArea;
    // Bunker rules, by the camera's club type: sand around the ball is bright, so neither
    // the surroundings test nor the edge refinement applies.
    bool bunkerRules = false;
    // The club-area scan: an area brighter than this many pixels above the white level holds
    // no ball (-1: no such test).
    int areaBrightLimit = -1;
    // The club-area scan: the first position found counts only when its trigger window is
    // dark at the trigger level of this club type (-1: no such test).
    int triggerClub = -1;
    // Each ball window counted on its own, as the row counts must count it: for the check
    // that the two agree.
    bool countWindowsAlone = false;
};

// The scan of an area that belongs to `areaClub`, on a camera whose own club type is
// `cameraClub`, with the camera's driver area; no area or trigger test.
BallScan MakeBallScan(const CWhiteNum& parameters, const unsigned char* image, int areaClub,
                      int cameraClub, const CRectT& driverArea);

// The ball in the area (clamped first; an area narrower than half a point or lower than half
// a point holds none), or false.
bool ScanForBall(const BallScan& scan, CRectT area, CRectT& ball);

// The window above a ball in which the club shows before it hits: 60 x 40, clamped.
CRectT TriggerWindowAbove(const CRectT& ball, int width, int height);
// Where the scan of a club area looks: the scan's positions are the ball window's top-left
// corner, so the area is grown by half a ball to the left and the top, and a ball whose middle
// lies in the area, at its top or left edge too, is found.
CRectT BallPositionsIn(const CRectT& area, const CWhiteNum& parameters);

// The trigger test's level and percent for a club type (Bunker has its own level).
struct TriggerLevel {
    int level;
    int percent;
};
TriggerLevel TriggerLevelFor(const CWhiteNum& parameters, int clubType);

// The club-area scan's limit of bright pixels in a whole area: three ball windows' worth.
int AreaBrightLimit(const CWhiteNum& parameters);
