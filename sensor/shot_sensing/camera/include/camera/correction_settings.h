#pragma once
// The operator's correction values of one camera. The camera keeps one set (main_camera.h),
// the settings file keeps them, and a copy is all that is ever taken of them or given back: a
// shot's corrections take one when the analysis starts, the main window's adjustment fields
// show and change one. Both go through the camera's lock of them
// (CMainCamera::GetCorrectionSettings, EditCorrectionSettings), so a shot takes all values of
// one change or none of them.

// Where a camera that no settings file raised starts the iron's launch: 3 degrees up.
inline constexpr float kDefaultVAngleIronAdjForPlus = 3.0f;
// The speed percentages of the original hardware, where no settings file says otherwise: a
// driver's ball left 7 % faster than its frames showed, and slow shots read fast, by 12 % below
// 10 m/s and 5 % below 20.
inline constexpr float kDefaultSpeedDriverAdjForMulti = 7.0f;
inline constexpr float kDefaultSpeedBelow10AdjForMulti = -12.0f;
inline constexpr float kDefaultSpeedBelow20AdjForMulti = -5.0f;
// From this launch on, a slow shot's speed is counted two or three times over: the original
// hardware's view from above of a chip or pitch.
inline constexpr float kDefaultSteepSlowShotVAngle = 59.0f;

// "Multi" values are percentages, "Plus" values are added.
struct CorrectionSettings {
    float shotAngleAdj = 0;
    float HAngleAdjForPlus = 0;
    float HAngleAdjForPlusForPutter = 0;
    float VAngleDriverAdjForMulti = 0;
    float VAngleDriverAdjForPlus = 0;
    float VAngleIronAdjForMulti = 0;
    float VAngleIronAdjForPlus = kDefaultVAngleIronAdjForPlus;
    float speedAdjForMulti = 0;
    float speedPuttingAdjForMulti = 0;
    float sideSpinAdjForMulti = 0;
    float sideSpinAdjForMulti_Slice = 0;
    float sideSpinAdjForPlus = 0;
    float backSpinAdjForMulti = 0;
    // Per club, before the speed's other corrections; then by the speed itself (not putts).
    float speedDriverAdjForMulti = kDefaultSpeedDriverAdjForMulti;
    float speedIronAdjForMulti = 0;
    float speedRoughAdjForMulti = 0;
    float speedBunkerAdjForMulti = 0;
    float speedBelow10AdjForMulti = kDefaultSpeedBelow10AdjForMulti;
    float speedBelow20AdjForMulti = kDefaultSpeedBelow20AdjForMulti;
    float steepSlowShotVAngle = kDefaultSteepSlowShotVAngle;
};
