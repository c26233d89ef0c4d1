#pragma once
// The correction settings an installer sets for the rig's bay, fitted on the sensor's own
// measurement of seeded shots. Made by fit-rig-corrections (sensor/tests/analysis); do not edit,
// make it again with
//   build/default/bin/fit-rig-corrections --seed 29 --shots 60 --with-scripts --output simulator/rig/src/bay_corrections.h
// 300 seeded shots and the shipped scripts' hits; 328 hits recorded, 326 of them reported.
#include <array>

namespace simulator::rig::bay {

// Added to the horizontal angle of every shot but putts (HAngleAdj angleAdj).
inline constexpr double kHAngleAdj = 0.3;
// The vertical angle's percentage and what is added to it: drivers; irons, rough and
// bunker (VAngleAdj).
inline constexpr double kVAngleDriverMulti = -7;
inline constexpr double kVAngleDriverPlus = 1.2;
inline constexpr double kVAngleIronMulti = -26;
inline constexpr double kVAngleIronPlus = 5.6;
// The speed's percentage per club, before its other corrections (SpeedAdj speedDriver,
// speedIron, speedRough, speedBunker), and that of the slow shots below 10 and 20 m/s as the
// sensor reads them (speedBelow10, speedBelow20).
inline constexpr double kSpeedDriver = 0;
inline constexpr double kSpeedIron = 1;
inline constexpr double kSpeedRough = 0;
inline constexpr double kSpeedBunker = -1;
inline constexpr double kSpeedBelow10 = 2;
inline constexpr double kSpeedBelow20 = 0;
// The launch from which a shot slower than 9.5 m/s counts twice or three times over
// (SpeedAdj steepSlowVAngle): a band's edge, so that no band holds both kinds.
inline constexpr double kSteepSlowVAngle = 60;
// The speed correction in whole percent per band of the vertical angle, "1~" to "86~"
// ("vangle_adj.ini"); the shots fitted in each band: 0 20 30 53 24 24 27 30 26 6 8 5 6 0 0 0 0 0.
inline constexpr std::array<int, 18> kSpeedByVAngle = {
    -1, -1, 0, 2, 7, 11, 17, 25, 34,
    44, 53, 72, -9, -9, -9, -9, -9, -9};

}  // namespace simulator::rig::bay
