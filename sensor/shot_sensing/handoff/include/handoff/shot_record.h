#pragma once
// The record of a measured shot, as the result callbacks and the golf client get it.
#include "sorvane/client_link.h"

// The measured values of a shot, which the corrections work on and the record carries.
struct ShotValues {
    float speed;   // m/s
    float HAngle;  // degrees
    float VAngle;  // degrees
    float sideSpin;
    float backSpin;
};

// The derived speed the client shows beside the ball speed: 0.86, then 55 %, then 130 % of
// it, each step kept as a float.
float DerivedSpeed(float speed);

// The record in its field order, with the derived speed made from the speed.
SensorShotRecord MakeShotRecord(int clubNumber, int clubType, int clubPath,
                                const ShotValues& values);
