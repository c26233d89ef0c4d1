/*
 * Swing_GetTrajectory2 adjusts the vertical angle and lookup speed, takes a curve from the global
 * table and turns each of its (height, distance) pairs by the horizontal angle into
 * m_straightPoints. ApplySideSpinCurve then rebuilds m_curvedPoints step by step, with
 * SideSpinStep turning each step by an angle that grows with the side spin; that spin state lives
 * in the object and carries from step to step. Reset, also run by the constructor, zeroes the
 * offsets, drift and scale, so they are set after it and before the call.
 */
#include "flight/flight_computation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "flight/flight_table.h"
#include "platform/debug_log.h"

namespace dl = platform::debug_log;
using platform::math::Matrix4;

namespace {

constexpr float kMaxSideSpin = 4500;
constexpr float kMaxSpinTurnDeg = 90;

// v turned by m: the last row of translation(v) x m.
TrajectoryPoint Turned(const TrajectoryPoint& v, const Matrix4& m) {
    Matrix4 t = platform::math::Multiply(platform::math::Translation(v.x, v.y, v.z), m);
    return {t.m[3][0], t.m[3][1], t.m[3][2]};
}

}  // namespace

void MakeYawMatrix(Matrix4& out, float degrees) {
    float r = degrees * 0.017453292f;
    float c = std::cos(r), s = std::sin(r);
    // Turning by 90 degrees sends (1, 0, 0) to (0, 0, -1).
    out = Matrix4{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

void cTS_Base::Reset() {
    m_pointCount = 0;
    m_drift = {};
    m_angleOffsetV = 0;
    m_angleOffsetH = 0;
    m_sidespin2 = 0;
    m_spinAngle = 0;
    m_spinRate = 0;
    m_sideSpinScale = 1.0f;
    m_curvedPoints.fill({});
    m_input.fill(0);
}

bool cTS_Base::Swing_GetTrajectory2() {
    dl::Output("cTS_Base::Swing_GetTrajectory2");
    m_spinAngle = 0;
    m_spinRate = 0;
    m_pointCount = 0;

    // The side spin would be weakened for wide shots, but the spin is taken from the input
    // again below, so the factor only shows in the log.
    float fAA =
        std::abs(m_input[kHAngle]) < 30 ? std::max((40 - m_input[kHAngle]) / 40, 0.3f) : 0.3f;
    dl::Printf("사이드스핀 조정 ::  fAA: %f,  m_sidespin2 : %f  ", fAA, m_sidespin2);
    m_sidespin2 = m_sidespin2 * fAA;
    dl::Printf("사이드스핀 조정 후 ::  fAA: %f,  m_sidespin2 : %f  ", fAA, m_sidespin2);

    float yaw = m_angleOffsetH + m_input[kHAngle];
    Matrix4 yawMatrix;
    MakeYawMatrix(yawMatrix, yaw);
    dl::Printf(" fYangle 좌우각 넣기 : %f", yaw);

    // A low, fast shot is looked up slower: x 120 / 140 at 0 degrees, x 1 at 10.
    float lookupSpeed = m_input[kSpeed];
    // Only above 25 m/s: at 30 m/s and 5 degrees the factor is 130 / 140, so the curve is looked
    // up at about 27.9 m/s; a negative angle is raised to 0 only in this branch.
    if (m_input[kSpeed] > 25 && m_input[kVAngle] <= 10) {
        m_input[kVAngle] = std::max(m_input[kVAngle], 0.0f);
        float factor = (2 * m_input[kVAngle] + 120) / 140;
        lookupSpeed = lookupSpeed * factor;
    }
    m_input[kVAngle] += m_angleOffsetV;
    dl::Printf("g_cTrajectory.GetOne : 속도, 각도 : %f, %f ", m_input[kSpeed], m_input[kVAngle]);
    dl::Printf(" : vel ori: %f,  vel 2 : %f ", m_input[kSpeed], lookupSpeed);

    const CTrajRecord* pTjsub2 = g_cTrajectory.GetOne(lookupSpeed, m_input[kVAngle]);
    if (pTjsub2 == nullptr) {
        dl::Output("예외 에러 if ( 0 == pTjsub2 )  ");
        return false;
    }

    int n = std::min(pTjsub2->m_count, static_cast<std::int32_t>(kMaxPoints));
    for (int i = 0; i < n; ++i) {
        const CTrajRecord::Point& p = pTjsub2->m_points[static_cast<std::size_t>(i)];
        TrajectoryPoint& s = m_straightPoints[static_cast<std::size_t>(i)];
        // The table's point becomes (0, height, distance); at a yaw of 90 degrees its distance
        // moves wholly into x.
        s = Turned({0, p.height, p.distance}, yawMatrix);
        if (i % 20 == 0) dl::Printf("\n :x: %f,  y : %f,  z : %f  ", s.x, s.y, s.z);
    }
    m_pointCount = pTjsub2->m_count > 0 ? n : 0;
    // Replaces the fAA-weighted value, so the spin used is the input's times m_sideSpinScale.
    m_sidespin2 = m_input[kSideSpin] * m_sideSpinScale;

    ApplySideSpinCurve(*this);
    dl::Output("wgt2 155");
    return true;
}

void ApplySideSpinCurve(cTS_Base& ts) {
    // Each later curved point is the previous curved one plus the turned straight step and
    // m_drift, so one turn shifts every point after it as well.
    ts.m_curvedPoints[0] = ts.m_straightPoints[0];
    for (std::size_t i = 1; i < static_cast<std::size_t>(ts.m_pointCount); ++i) {
        const TrajectoryPoint& a = ts.m_straightPoints[i - 1];
        const TrajectoryPoint& b = ts.m_straightPoints[i];
        TrajectoryPoint step{b.x - a.x, b.y - a.y, b.z - a.z};
        SideSpinStep(ts, step);
        step = {step.x + ts.m_drift.x, step.y + ts.m_drift.y, step.z + ts.m_drift.z};
        const TrajectoryPoint& last = ts.m_curvedPoints[i - 1];
        ts.m_curvedPoints[i] = {last.x + step.x, last.y + step.y, last.z + step.z};
        if (i % 20 == 0) {
            const TrajectoryPoint& c = ts.m_curvedPoints[i];
            dl::Printf("\n--- vec3 :x: %f,  y : %f,  z : %f  ", step.x, step.y, step.z);
            dl::Printf("\n ori :x: %f,  y : %f,  z : %f  ", b.x, b.y, b.z);
            dl::Printf("\n spin :x: %f,  y : %f,  z : %f  ", c.x, c.y, c.z);
        }
    }
}

void SideSpinStep(cTS_Base& ts, TrajectoryPoint& step) {
    if (ts.m_sidespin2 == 0) return;
    ts.m_sidespin2 = std::clamp(ts.m_sidespin2, -kMaxSideSpin, kMaxSideSpin);

    // The turn uses the angle from before this step's update, so the first step is not turned; an
    // m_spinAngle of 1000 turns by 5 degrees.
    float turn = std::clamp(ts.m_spinAngle * 0.005f, -kMaxSpinTurnDeg, kMaxSpinTurnDeg);
    Matrix4 yaw;
    MakeYawMatrix(yaw, turn);
    step = Turned(step, yaw);

    // The rate climbs by one per point towards spin / 40 while the spin decays.
    float target = ts.m_sidespin2 / 40;
    // At a spin of 2000 the target starts at 50 and shrinks 3% a step; the rate climbs to 25 and
    // then stays there while the target is still positive, so the turn keeps growing by 0.125
    // degree a point.
    if (target > 0 && ts.m_spinRate < target)
        ts.m_spinRate += 1;
    else if (target <= 0 && ts.m_spinRate > target)
        ts.m_spinRate -= 1;
    ts.m_spinAngle += ts.m_spinRate;
    ts.m_sidespin2 = ts.m_sidespin2 * 0.97f;
}
