#pragma once
// The correction settings an installer sets for the rig's bay, fitted on the sensor's own
// measurement of seeded shots. Made by fit-rig-corrections (sensor/tests); do not edit,
// make it again with
//   build/default/bin/fit-rig-corrections --seed 29 --shots 16 --with-scripts --output simulator/rig/src/bay_corrections.h
// 80 seeded shots and the shipped scripts' hits; 108 hits recorded, 108 of them reported.
#include <array>

namespace simulator::rig::bay {

// Added to the horizontal angle of every shot but putts (HAngleAdj angleAdj).
inline constexpr double kHAngleAdj = 0.2;
// The vertical angle's percentage and what is added to it: drivers; irons, rough and
// bunker (VAngleAdj).
inline constexpr double kVAngleDriverMulti = -12;
inline constexpr double kVAngleDriverPlus = 1.9;
inline constexpr double kVAngleIronMulti = -21;
inline constexpr double kVAngleIronPlus = 4.3;
// The speed correction in whole percent per band of the vertical angle, "1~" to "86~"
// ("vangle_adj.ini"); the shots fitted in each band: 0 0 24 8 20 12 14 7 0 0 0 0 0 0 0 0 0 0.
inline constexpr std::array<int, 18> kSpeedByVAngle = {
    -9, -9, -9, 5, 9, 13, 14, 21, 21,
    21, 21, 21, 21, 21, 21, 21, 21, 21};

}  // namespace simulator::rig::bay
