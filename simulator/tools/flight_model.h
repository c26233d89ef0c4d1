#pragma once
// A standard golf-ball flight model, used to precompute the sensor's flight table.
//
// The ball is a point mass flying in the vertical plane of its launch, in still air,
// under gravity, drag against its velocity and lift across it from its back spin. The
// back spin is not an input: it is assumed from the launch speed, as the table is indexed
// by speed and elevation only. All figures are SI units unless their name says otherwise.
#include <vector>

namespace simulator::flight {

inline constexpr double kGravity = 9.80665;        // m/s^2
inline constexpr double kBallMass = 0.04593;       // kg (the rules' maximum)
inline constexpr double kBallDiameter = 0.04267;   // m (the rules' minimum)
inline constexpr double kAirDensity = 1.204;       // kg/m^3, sea level at 20 C
inline constexpr double kSpinDecayTime = 25.0;     // s, spin falls as exp(-t / this)
inline constexpr double kMaxSpinParameter = 0.4;   // the coefficient fits hold up to this
inline constexpr double kIntegrationStep = 0.001;  // s
inline constexpr double kSamplePeriod = 0.01;      // s between stored curve points
inline constexpr double kMetresPerSecondPerMph = 0.44704;

// Drag and lift coefficients for the spin parameter S = r w / v (capped at
// kMaxSpinParameter): Cd = 0.171 + 0.62 S, Cl = 0.083 + 0.885 S.
double DragCoefficient(double spinParameter);
double LiftCoefficient(double spinParameter);

// One point of the assumed back spin: typical launch speed and spin of a good player.
struct SpinAtSpeed {
    double speedMph;
    double spinRpm;
};
// Piecewise linear through these points; below the first, proportional to the speed;
// above the last, the last.
extern const SpinAtSpeed kAssumedBackSpin[13];
double AssumedBackSpinRpm(double speedMph);

struct CurvePoint {
    float height;    // m above the tee
    float distance;  // m along the ground from the tee
};

struct Flight {
    float speedMph = 0;
    float elevationDeg = 0;
    float carry = 0;                 // m, where the ball comes back to tee height
    float flightTime = 0;            // s
    float apex = 0;                  // m
    float descentAngle = 0;          // degrees below the horizontal at landing
    std::vector<CurvePoint> points;  // every kSamplePeriod from the tee; the landing point ends it
};

// The flight of a ball launched at speedMph and elevationDeg with the assumed back spin.
Flight Fly(double speedMph, double elevationDeg);

}  // namespace simulator::flight
