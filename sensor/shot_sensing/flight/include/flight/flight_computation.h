#pragma once
// The ball flight of one shot: the table's curve for the shot's speed and elevation,
// turned about the vertical axis by the horizontal angle, then bent point by point by
// the side spin. Lives on the capture thread's stack for one shot.
//
// Coordinates: x across, y up, z forward; a point is a row vector multiplied by a
// row-major matrix.
#include <array>
#include <cstdint>

#include "flight/flight_table.h"
#include "platform/math.h"

struct TrajectoryPoint {
    float x, y, z;
};
static_assert(sizeof(TrajectoryPoint) == 12);

class cTS_Base {
  public:
    static constexpr int kMaxPoints = cTrajectory::kMaxUsedPoints;

    // Places of the input record; the others are not read.
    enum Input { kHAngle = 0, kVAngle = 1, kSpeed = 2, kSideSpin = 4, kInputSize = 9 };

    cTS_Base() { Reset(); }

    void Reset();

    // Fills both point arrays and m_pointCount from the shot in m_input (degrees, m/s).
    // False when the table has no curve for the shot; the curved points are then as
    // Reset left them. Writes the clamped and offset vertical angle back to m_input.
    bool Swing_GetTrajectory2();

    std::array<float, kInputSize> m_input{};
    float m_sidespin2 = 0;  // drives the bend, decays along the curve
    float m_spinAngle = 0;  // accumulated turn, in units of 0.005 degree
    float m_spinRate = 0;   // change of m_spinAngle per point
    std::array<TrajectoryPoint, kMaxPoints> m_straightPoints{};
    std::array<TrajectoryPoint, kMaxPoints> m_curvedPoints{};  // what the golf client gets
    std::int32_t m_pointCount = 0;
    TrajectoryPoint m_drift{};  // added to every curved step
    float m_angleOffsetV = 0;   // added to the vertical angle before the lookup
    float m_angleOffsetH = 0;   // added to the horizontal angle for the turn
    float m_sideSpinScale = 1.0f;
};
static_assert(sizeof(cTS_Base::m_curvedPoints) == 18000);

// m_curvedPoints from m_straightPoints.
void ApplySideSpinCurve(cTS_Base& ts);
// Turns one step of the curve by the accumulated spin angle and advances the spin.
void SideSpinStep(cTS_Base& ts, TrajectoryPoint& step);
// Rotation about the vertical axis by `degrees`: (x, y, z) -> (x c + z s, y, -x s + z c).
void MakeYawMatrix(platform::math::Matrix4& out, float degrees);
