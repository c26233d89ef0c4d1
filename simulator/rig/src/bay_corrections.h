#pragma once
// The correction settings an installer sets for the rig's bay, fitted on the sensor's own
// measurement of seeded shots. Made by fit-rig-corrections (sensor/tests/analysis); do not edit,
// make it again with
//   build/default/bin/fit-rig-corrections --seed 29 --shots 40 --with-scripts --output simulator/rig/src/bay_corrections.h
// 200 seeded shots and the shipped scripts' hits; 228 hits recorded, 227 of them reported.
#include <array>

namespace simulator::rig::bay {

// Added to the horizontal angle of every shot but putts (HAngleAdj angleAdj).
inline constexpr double kHAngleAdj = 0.2;
// The vertical angle's percentage and what is added to it: drivers; irons, rough and
// bunker (VAngleAdj).
inline constexpr double kVAngleDriverMulti = -9;
inline constexpr double kVAngleDriverPlus = 1.4;
inline constexpr double kVAngleIronMulti = -23;
inline constexpr double kVAngleIronPlus = 4.9;
// The speed correction in whole percent per band of the vertical angle, "1~" to "86~"
// ("vangle_adj.ini"); the shots fitted in each band: 0 0 47 29 35 27 24 19 0 0 0 0 0 0 0 0 0 0.
inline constexpr std::array<int, 18> kSpeedByVAngle = {
    -9, -9, -9, 4, 8, 13, 15, 19, 19,
    19, 19, 19, 19, 19, 19, 19, 19, 19};

}  // namespace simulator::rig::bay
