#pragma once
// The operator's correction values of one camera. The camera keeps one set (main_camera.h),
// the settings file keeps them, and a copy is all that is ever taken of them or given back: a
// shot's corrections take one when the analysis starts, the main window's adjustment fields
// show and change one. Both go through the camera's lock of them
// (CMainCamera::GetCorrectionSettings, EditCorrectionSettings), so a shot takes all values of
// one change or none of them.

// Where a camera that no settings file raised starts the iron's launch: 3 degrees up.
inline constexpr float kDefaultVAngleIronAdjForPlus = 3.0f;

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
};
