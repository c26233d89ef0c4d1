#pragma once
// The sensor's settings files as a calibrated installation in front of the rig would have them:
// "setting_top.ini" for the main camera and "setting_top_side.ini" for the side camera, with
// every section and key the sensor reads, in the order it writes them.
//
// What the rig sets, and why:
// - exposure 1000, gain 250, gamma 50: the exposure the scene's levels are made for (the
//   sensor's light check, starting at gain 210, lands on 250);
// - the club areas and check points where the rig's areas and check lights show in each
//   camera's base region; the upper check points on the sensor's own grid;
// - meter 42 (2.07 mm per pixel, the rig's scale), the zero angle and the calibration widths
//   as the sensor's calibration would find them from two marks 0.2 m either side of the tee;
// - the speed adjustment that takes out the sensor's fixed 2 ms frame time against the camera's
//   2.526 ms, and the putting adjustment that centres the putter's fixed factors on the true
//   speed;
// - shotAngleAdj 1.5 to cancel the fixed 1.5 degrees the sensor takes off every horizontal
//   angle;
// - fitted on the sensor's own measurement of seeded shots (src/bay_corrections.h, made by
//   fit-rig-corrections): the horizontal angle adjustment, the vertical angle adjustments of
//   each club family (a percentage and degrees added, in place of the 3 degrees the sensor
//   adds to every iron's launch by default) and "vangle_adj.ini", the speed correction per 5
//   degrees of the vertical angle, which takes out what the fixed factors and the view from above
//   leave (a driver's speed raised by 7 % on each camera, the top view seeing the speed's
//   horizontal part and a rising ball nearer); they hold for the rig's own camera poses, which
//   every shipped script keeps;
// - driverReady 1 (the driver area lights after 202 frames rather than 808), isRightHand -1
//   (the sensor tells the hand from the frames), auto gain off.
#include <array>
#include <filesystem>
#include <string>

#include "platform/profile.h"
#include "simulator/rig/geometry.h"

namespace simulator::rig {

inline constexpr const char* kMainSettingsFile = "setting_top.ini";
inline constexpr const char* kSideSettingsFile = "setting_top_side.ini";
inline constexpr const char* kVAngleSpeedFile = "vangle_adj.ini";

// A rectangle of the sensor's base region (320 x 320 pixels).
struct RoiRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct CameraSettings {
    int exposure = 0;
    int gain = 0;
    int gamma = 0;
    std::array<RoiRect, 6> upperPoints;  // index 3 x column + row; top-left corners
    std::array<RoiRect, 4> lowerPoints;
    std::array<RoiRect, 5> areas;  // in the files' order: driver, iron, rough, bunker, putter
    int cameraX = 0;
    int cameraY = 0;
    int meter = 0;
    double zeroAngle = 0;
    double leftWidth = 0;
    double rightWidth = 0;
    double shotAngleAdj = 0;
    double angleAdj = 0;
    double angleAdjForPutter = 0;
    double vAngleDriverMulti = 0;
    double vAngleIronMulti = 0;
    double vAngleDriverPlus = 0;
    double vAngleIronPlus = 0;
    double speed = 0;
    double speedPutting = 0;
    double speedDriver = 0;
    double speedIron = 0;
    double speedRough = 0;
    double speedBunker = 0;
    double speedBelow10 = 0;
    double speedBelow20 = 0;
    double steepSlowVAngle = 59;
    double sideSpinMulti = 0;
    double sideSpinSliceMulti = 0;
    int secondImgIndexForSideSpin = 2;
    double sideSpinPlus = 0;
    double backSpinMulti = 0;
    int isRightHand = -1;
    int autoGain = 0;
    int driverReady = 1;
};

// The settings of one camera of the rig.
CameraSettings SettingsFor(const RigGeometry& geometry, CameraRole role);
// Every key of a settings file, in the sensor's order.
platform::profile::Batch SettingsBatch(const CameraSettings& settings);

// The speed correction in whole percent of each band of the vertical angle, in angle order
// ("1~" for 1 to 5 degrees up to "86~"), as fitted for the bay with the rig's camera poses.
using VAngleSpeedBands = std::array<int, 18>;
VAngleSpeedBands BaySpeedBands();
// "vangle_adj.ini": section "vangle", the keys in the order the angle-speed dialog writes them.
platform::profile::Batch SpeedBandsBatch(const VAngleSpeedBands& bands);

// Writes both settings files and "vangle_adj.ini" into `directory` (made when missing). Why
// it could not, or empty.
std::string WriteSettings(const std::filesystem::path& directory, const RigGeometry& geometry);

}  // namespace simulator::rig
