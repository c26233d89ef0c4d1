#pragma once
// Colours of the rig's scene at the nominal exposure, and how the camera turns them into the
// luminance the sensor program reads.
//
// The camera library demosaics the colour mosaic and weighs its blue, green and red with 0.257,
// 0.504 and 0.098, so a grey g reads about 0.86 g and pure white 219. The levels are chosen
// for the sensor's detection: the ball well above its presence level of 160, the club head and
// shaft above its trigger level of 150, the mat, rough and sand well below the clear level of
// 100, the check lights just above the lit level of 110.
#include <cstdint>

namespace simulator::rig {

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

// The luminance the camera library makes of a colour (of a flat patch of it).
constexpr double CameraLuma(Rgb c) {
    return 0.257 * c.b + 0.504 * c.g + 0.098 * c.r;
}

namespace palette {
inline constexpr Rgb kFloor{22, 24, 26};          // luminance 21
inline constexpr Rgb kMat{28, 60, 40};            // 43, green
inline constexpr Rgb kRough{24, 50, 30};          // 35
inline constexpr Rgb kSand{105, 92, 70};          // 75
inline constexpr Rgb kCheckLight{145, 145, 145};  // 124: lit from a gain 8 steps below nominal
inline constexpr Rgb kBall{246, 246, 246};        // 211 at its centre, 173 at its rim
inline constexpr double kBallRim = 0.82;          // share of the centre's brightness at the rim
inline constexpr Rgb kClubHead{226, 226, 226};    // 194
inline constexpr Rgb kShaft{205, 205, 205};       // 176
// Peak-to-peak height of the mat's static texture, in grey levels.
inline constexpr double kMatTexture = 12;
inline constexpr double kRoughTexture = 18;
inline constexpr double kSandTexture = 12;
}  // namespace palette

// The exposure the levels above hold at: the exposure and gain the rig writes into the
// sensor's settings. The scene's brightness follows exposure x 10^(gain / 200) (the gain
// register counts 0.1 dB).
inline constexpr std::int64_t kNominalExposureUs = 1000;
inline constexpr int kNominalGain = 250;

}  // namespace simulator::rig
