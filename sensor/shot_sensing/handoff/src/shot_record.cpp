/*
 * Builds the record handed to the window and client from a shot's values, and adds a derived
 * speed.
 */
#include "handoff/shot_record.h"

// Scales the speed by 0.86, then 0.55, then 1.3, with float rounding at each step: 50 becomes 43,
// then 23.65, then 30.745.
float DerivedSpeed(float speed) {
    float d = static_cast<float>(static_cast<double>(speed) * 0.86);
    d = d - d * 45 / 100;
    d = d + d * 30 / 100;
    return d;
}

SensorShotRecord MakeShotRecord(int clubNumber, int clubType, int clubPath,
                                const ShotValues& values) {
    // Value-initialised, so fields this function does not set are zero.
    SensorShotRecord record{};
    record.m_clubNumber = clubNumber;
    record.m_clubType = clubType;
    record.m_clubPath = clubPath;
    record.m_HAngle = values.HAngle;
    record.m_VAngle = values.VAngle;
    record.m_speed = values.speed;
    record.m_derivedSpeed = DerivedSpeed(values.speed);
    record.m_backSpin = values.backSpin;
    record.m_sideSpin = values.sideSpin;
    return record;
}
