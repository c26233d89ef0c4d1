#pragma once
// How the sensor looks at the rig, as far as the rig's own checks need it: where it finds a
// resting ball, the region it moves onto that ball, the trigger window above it, and how many
// frames of a shot fall inside that region. All in sensor pixels.
#include "simulator/rig/geometry.h"
#include "simulator/rig/timeline.h"
#include "simulator/usb/sensor_scene.h"

namespace simulator::rig {

using simulator::usb::SensorWindow;

// The sensor's search unit and check-point size, in pixels.
inline constexpr int kPointSize = 22;

// v rounded down to a multiple of `step` (the camera starts its window at multiples of 4
// columns and 2 rows).
constexpr int FloorToStep(int v, int step) {
    return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
}

// The ball's rectangle as the sensor's search finds it: its top-left pixel and its size.
SensorWindow BallRectOf(Pixel centre, double diameter);

// The region the sensor reads once it follows a resting ball: the ball's left edge at the
// region's centre column and its top 80 rows above the region's bottom (30 for a bunker ball),
// started where the camera can start it (columns in steps of 4, rows in steps of 2).
SensorWindow FollowRegion(const SensorWindow& ball, ClubType club);

// The window above a resting ball in which something bright fires the shot trigger.
SensorWindow TriggerWindow(const SensorWindow& ball);

// The fewest frames after impact, over every phase of the camera's frames against the impact,
// in which the struck ball shows whole within the follow region and clear of its edges, counted
// until the first frame in which it does not (or 30 frames).
int FewestFramesInRegion(const Shot& shot, const PinholeCamera& camera);

}  // namespace simulator::rig
