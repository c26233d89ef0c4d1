#pragma once
// How the sensor looks at the rig, as far as the rig's own checks need it: the pixels a ball
// shows on, the region the sensor moves onto a resting ball, the trigger window above it, and
// how many frames of a shot fall inside that region. All in sensor pixels.
#include <string>
#include <vector>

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

// The pixels the rig draws the ball on: the top-left pixel of its disc and its size. The
// sensor's shot search finds a moving ball there within a pixel or two. Its search for a
// resting ball steps by 4 pixels from the corner of the area it searches and takes the first
// window that is bright enough, so it lands up to about 3 pixels left of and above this, by
// where the ball falls on that grid.
SensorWindow BallRectOf(Pixel centre, double diameter);

// The region the sensor reads once it follows a resting ball found at `ball`: the ball's left
// edge at the region's centre column and its top 80 rows above the region's bottom (30 for a
// bunker ball), started where the camera can start it (columns in steps of 4, rows in steps
// of 2). Given the drawn ball rather than the one the sensor found, it may lie a step right of
// or below the sensor's own.
SensorWindow FollowRegion(const SensorWindow& ball, ClubType club);

// The window above a resting ball in which something bright fires the shot trigger.
SensorWindow TriggerWindow(const SensorWindow& ball);

// The fewest frames after impact, over every phase of the camera's frames against the impact,
// in which the struck ball shows whole within the follow region and clear of its edges, counted
// until the first frame in which it does not (or 30 frames).
int FewestFramesInRegion(const Shot& shot, const PinholeCamera& camera);

// One warning per hit (putts left out) and camera whose ball shows in fewer than the two
// frames the sensor needs.
std::vector<std::string> ViewWarnings(const Timeline& timeline, const RigGeometry& geometry);

}  // namespace simulator::rig
