#pragma once
// Bursts recorded on the golf rig. A shot script plays in front of the rig's two simulated
// cameras on the bus's virtual clock; each camera is read through the camera library as the
// sensor reads it (its 320 x 320 region of luminance, the region moved onto the resting ball
// as the tracking moves it), one frame at a time, so no frame is lost and each frame's time is
// known. For every shot it keeps the frames around the trigger and, for each of them, where
// the rig drew the ball.
//
// The trigger stands in for the tracking's: the first frame from impact on in which the given
// test says the ball has left its place (for an empty swing, the first frame from the swing on).
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simulator/rig/timeline.h"
#include "simulator/usb/sensor_scene.h"
#include "synthetic_shot.h"

class CMainCamera;

namespace rig_bursts {

struct CameraBurst {
    simulator::usb::SensorWindow region;  // where the camera read, on its sensor
    CRectT rest;                          // the resting ball as the rig drew it, in the region
    synthetic::Frame resting;             // the ball alone, a moment before the shot
    int trigger = -1;                     // index into frames of the trigger frame
    std::vector<synthetic::Frame> frames;
    std::vector<double> since;                 // per frame: seconds from impact
    std::vector<std::optional<CRectT>> truth;  // per frame: the ball's rectangle in the region
};

struct RigShot {
    simulator::rig::Shot shot;
    std::array<CameraBurst, 2> cameras;  // main, side
};

struct Recording {
    std::vector<RigShot> shots;
    std::string error;  // why the script could not be recorded, or empty
};

// Whether the ball has left `rest` in `frame` (the tracking's presence test).
using LeftRest = std::function<bool(const synthetic::Frame& frame, const CRectT& rest)>;

// Plays the script and records `after` frames after each trigger frame and 4 before it, per
// camera. Clears the simulated bus before and after.
Recording RecordScript(const std::filesystem::path& script, const LeftRest& leftRest, int after);

// The frames an analysis of camera `role` reads for a recorded shot: burst frame i (0 the
// trigger frame) is frames[trigger + step i], a putt keeping every second frame.
struct Replay {
    std::vector<synthetic::Frame> before;  // the four frames before the trigger, oldest first
    std::vector<synthetic::Frame> reads;   // the camera's reads after the trigger frame
    const synthetic::Frame* trigger = nullptr;
    int step = 1;
};
Replay ReplayOf(const CameraBurst& burst, bool putt);

// The camera object as the tracking leaves it at the trigger frame of a recorded shot: its
// region moved onto the ball (the shift and the moved club areas), the frames before the
// trigger and the trigger frame in place, the ball found where it rests, the area to search
// above it. False when the resting ball is not found.
bool PrepareCamera(CMainCamera& camera, const RigShot& rig, const CameraBurst& burst,
                   Replay& replay);

// The rig's directory of shot scripts.
std::filesystem::path ScriptDirectory();

}  // namespace rig_bursts
