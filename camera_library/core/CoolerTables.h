#pragma once
// The cooler's two curves, the same for every cooled model.
#include <cstddef>

// Power table: the drive value (DA) the cooler board takes, against the cooler current in A
// that it gives. DA falls as the current rises.
inline constexpr std::size_t kPowerRows = 11;
inline constexpr float kPowerDA[kPowerRows] = {255.0f, 220.0f, 200.0f, 180.0f, 160.0f, 140.0f,
                                               120.0f, 100.0f, 80.0f,  60.0f,  47.3f};
inline constexpr float kPowerCurrent[kPowerRows] = {0.0f,  0.1f,  0.19f, 0.31f, 0.45f, 0.62f,
                                                    0.81f, 1.03f, 1.29f, 1.55f, 1.73f};

// Thermistor table: the resistance in kilo-ohms of the cooler board's 10 kilo-ohm NTC, one
// row per whole degree Celsius from kThermistorLowestC to kThermistorHighestC.
//
// The thermistor's maker gives the rows at -20, -10, 0, 10, 20, 25, 30, 40, 50, 60, 80, 100
// and 113 degrees; they stand here exactly as given. The rows between are a natural cubic
// spline of ln R against 1 / T (T in kelvin, 0 degrees = 273.15 K) through those 13 rows,
// rounded to four decimals. ln R is nearly linear in 1 / T (that is what the Steinhart-Hart
// and B-value forms say), so the spline bends very little: the rows fall strictly, and a
// single Steinhart-Hart curve fitted to the given rows stays within 0.26 degrees of every row.
inline constexpr int kThermistorLowestC = -20;
inline constexpr int kThermistorHighestC = 113;
inline constexpr std::size_t kThermistorRows = kThermistorHighestC - kThermistorLowestC + 1;
inline constexpr float kThermistorKOhm[kThermistorRows] = {
    97.6037f, 92.0808f, 86.9093f, 82.0638f, 77.5211f, 73.2597f, 69.2599f, 65.5036f,  // from -20
    61.9740f, 58.6557f, 55.5345f, 52.5973f, 49.8323f, 47.2285f, 44.7758f, 42.4647f,  // from -12
    40.2863f, 38.2322f, 36.2949f, 34.4671f, 32.7421f, 31.1135f, 29.5755f, 28.1224f,  // from -4
    26.7492f, 25.4509f, 24.2231f, 23.0616f, 21.9624f, 20.9218f, 19.9364f, 19.0030f,  // from 4
    18.1185f, 17.2801f, 16.4853f, 15.7314f, 15.0162f, 14.3375f, 13.6933f, 13.0815f,  // from 12
    12.5005f, 11.9485f, 11.4239f, 10.9252f, 10.4510f, 10.0000f, 9.5709f,  9.1625f,   // from 20
    8.7738f,  8.4037f,  8.0512f,  7.7154f,  7.3954f,  7.0904f,  6.7996f,  6.5223f,   // from 28
    6.2577f,  6.0054f,  5.7645f,  5.5345f,  5.3150f,  5.1053f,  4.9050f,  4.7136f,   // from 36
    4.5307f,  4.3558f,  4.1886f,  4.0287f,  3.8757f,  3.7294f,  3.5893f,  3.4552f,   // from 44
    3.3268f,  3.2039f,  3.0861f,  2.9733f,  2.8651f,  2.7615f,  2.6621f,  2.5669f,   // from 52
    2.4755f,  2.3878f,  2.3037f,  2.2230f,  2.1455f,  2.0712f,  1.9997f,  1.9311f,   // from 60
    1.8652f,  1.8019f,  1.7411f,  1.6826f,  1.6264f,  1.5723f,  1.5203f,  1.4703f,   // from 68
    1.4222f,  1.3759f,  1.3313f,  1.2884f,  1.2471f,  1.2073f,  1.1690f,  1.1321f,   // from 76
    1.0966f,  1.0623f,  1.0293f,  0.9975f,  0.9668f,  0.9372f,  0.9086f,  0.8811f,   // from 84
    0.8545f,  0.8289f,  0.8042f,  0.7803f,  0.7573f,  0.7350f,  0.7135f,  0.6928f,   // from 92
    0.6727f,  0.6533f,  0.6346f,  0.6165f,  0.5990f,  0.5821f,  0.5658f,  0.5500f,   // from 100
    0.5347f,  0.5199f,  0.5056f,  0.4918f,  0.4784f,  0.4654f,                       // from 108
};
// Every row is written out: an array cut short would end in zeros.
static_assert(kThermistorKOhm[kThermistorRows - 1] == 0.4654f);
