#pragma once
// The controls of the main dialog (template 102) by id, and the template itself. Each camera
// has a panel with the same set of controls; a table per panel names them, so that the
// dialog's code for a panel is written once.
#include <vector>

#include "platform/ui/dialog_template.h"

// The dialog's timers.
inline constexpr int SENSOR_REFRESH_TIMER = 1000;
inline constexpr int SENSOR_LIGHT_CHECK1_TIMER = 1001;
inline constexpr int SENSOR_LIGHT_CHECK2_TIMER = 1004;
inline constexpr int SENSOR_CAMERA1_CHECK_TIMER = 1005;
inline constexpr int SENSOR_CAMERA2_CHECK_TIMER = 1006;
inline constexpr int SENSOR_GAIN_DISPLAY_TIMER = 1008;
inline constexpr int SENSOR_CAMERA_REOPEN_TIMER = 1011;
// A light-check step (1001, 1004) arms its timer once, for the next step this long after.
inline constexpr int kLightCheckPeriodMs = 1200;
// The retry of a camera start (1011) comes this often until both cameras open.
inline constexpr int kCameraReopenPeriodMs = 3000;

namespace dlg102 {

// The shared column: club, handedness, driver-ready speed, the shot's values, the version
// and the adjustments.
inline constexpr int kClub = 1017;
inline constexpr int kScanType = 1021;
inline constexpr int kDriverReady = 1029;
inline constexpr int kSpeed = 1014;
inline constexpr int kHAngle = 1015;
inline constexpr int kVAngle = 1016;
inline constexpr int kSideSpin = 1018;
inline constexpr int kBackSpin = 1040;
inline constexpr int kClubPath = 1076;  // the main camera's, beside panel 2
inline constexpr int kVersion = 1083;
inline constexpr int kApplyAdjustments = 1105;
inline constexpr int kProcess = 1107;
inline constexpr int kVAngleAdj = 1109;

// The ten adjustment fields.
inline constexpr int kHAngleAdjForPlus = 1037;
inline constexpr int kHAngleAdjForPlusForPutter = 1050;
inline constexpr int kVAngleDriverAdjForPlus = 1031;
inline constexpr int kVAngleIronAdjForPlus = 1032;
inline constexpr int kSpeedAdjForMulti = 1042;
inline constexpr int kSpeedPuttingAdjForMulti = 1046;
inline constexpr int kSideSpinAdjForMulti = 1044;
inline constexpr int kSideSpinAdjForMultiSlice = 1052;
inline constexpr int kSideSpinAdjForPlus = 1049;
inline constexpr int kBackSpinAdjForMulti = 1045;

// The controls of one camera's panel.
struct PanelControls {
    // Values the refresh shows.
    int fps, ballStatus, status;
    int sensorInfo;
    // Brightness: its label, the digits edit and its up-down; the automatic gain's label and
    // value.
    int brightnessLabel, brightness, brightnessSpin, autoBrightnessLabel, autoBrightness;
    // The four mode check boxes.
    int gameMode, checkLightMode, ballDirectionMode, clubAreaMode;
    // The buttons placed around the panel.
    int left, right, top, bottom, reset, save, apply, lightCheck, viewFront, viewPopup;
    // The "simulate" row, hidden.
    int simulate, simulateValue;
    // The panel's timers: the light-check step and the check after a camera fault.
    int lightCheckTimer, cameraCheckTimer;
};

inline constexpr PanelControls kPanel1{
    .fps = 1004,
    .ballStatus = 1005,
    .status = 1027,
    .sensorInfo = 1086,
    .brightnessLabel = 1058,
    .brightness = 1009,
    .brightnessSpin = 1043,
    .autoBrightnessLabel = 1060,
    .autoBrightness = 1010,
    .gameMode = 1084,
    .checkLightMode = 1019,
    .ballDirectionMode = 1053,
    .clubAreaMode = 1072,
    .left = 1024,
    .right = 1025,
    .top = 1020,
    .bottom = 1033,
    .reset = 1047,
    .save = 1070,
    .apply = 1013,
    .lightCheck = 1039,
    .viewFront = 1081,
    .viewPopup = 1082,
    .simulate = 1038,
    .simulateValue = 1057,
    .lightCheckTimer = SENSOR_LIGHT_CHECK1_TIMER,
    .cameraCheckTimer = SENSOR_CAMERA1_CHECK_TIMER,
};

inline constexpr PanelControls kPanel2{
    .fps = 1006,
    .ballStatus = 1063,
    .status = 1028,
    .sensorInfo = 1087,
    .brightnessLabel = 1059,
    .brightness = 1022,
    .brightnessSpin = 1051,
    .autoBrightnessLabel = 1061,
    .autoBrightness = 1023,
    .gameMode = 1085,
    .checkLightMode = 1062,
    .ballDirectionMode = 1064,
    .clubAreaMode = 1075,
    .left = 1035,
    .right = 1036,
    .top = 1034,
    .bottom = 1041,
    .reset = 1048,
    .save = 1071,
    .apply = 1026,
    .lightCheck = 1068,
    .viewFront = 1088,
    .viewPopup = 1089,
    .simulate = 1078,
    .simulateValue = 1079,
    .lightCheckTimer = SENSOR_LIGHT_CHECK2_TIMER,
    .cameraCheckTimer = SENSOR_CAMERA2_CHECK_TIMER,
};

// The labels of the groups that the start-up moves with their fields.
inline constexpr int kSensorInfo1Label = 1067;
inline constexpr int kSensorInfo2Label = 1069;
inline constexpr int kStatus2Label = 1074;
inline constexpr int kFps2Label = 1077;
inline constexpr int kBallStatus2Label = 1080;
inline constexpr int kClubPathLabel = 1100;

// The groups that the start-up moves up from where the template holds them, and by how
// much: camera 1's sensor-info row (40), camera 2's column beside its panel (70) and camera
// 2's sensor-info row (100).
struct StartupLift {
    int amount;
    std::vector<int> ids;
};
const std::vector<StartupLift>& StartupLifts();

// The window's height once the start-up has placed it, frame included.
inline constexpr int kWindowHeight = 768;
// The client area's height in that window under a window manager whose frame takes 21 rows
// (a title bar and borders): every control must end above it to be clicked.
inline constexpr int kFramedClientHeight = kWindowHeight - 21;

// Where a button around a panel stands.
struct ButtonPlace {
    int id;
    platform::ui::Rect rect;
};
// The buttons around a panel at `origin` with the camera's region size: arrows beside and
// above it, a row below it, the light-check group under that row. A panel too low for them
// in the framed window (camera 2's) keeps its row below it at the check rows' height and has
// its light-check group in its column, below its sensor info.
std::vector<ButtonPlace> PanelButtonPlaces(const PanelControls& p, platform::ui::Point origin,
                                           platform::ui::Size region);

}  // namespace dlg102

// Template 102: every control with its caption, camera 1's controls in the upper half beside
// panel 1, camera 2's in the lower half beside panel 2, the shared values in a framed column
// at the top right.
platform::ui::DialogTemplate SorvaneDlgTemplate();
