#pragma once
// Bursts recorded on the golf rig. A shot script plays in front of the rig's two simulated
// cameras on the bus's virtual clock; each camera is read through the camera library as the
// sensor reads it (its 320 x 320 region of luminance), one frame at a time, so no frame is
// lost and each frame's time is known. For every shot it keeps the frames around the trigger
// and, for each of them, where the rig drew the ball.
//
// The camera objects' own tracking runs on the frames, so a recorded shot starts as a live one
// does: the tracking finds the resting ball in the base region and moves the region onto it
// (the camera library starts the region where the camera can), holds the ball ready and
// follows it, and its trigger picks the trigger frame. The resting ball it leaves lies on its
// search grid of four pixels, up to about three pixels up and left of where the rig drew it.
#include <array>
#include <filesystem>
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
    int shiftX = 0;                       // the image shift the tracking recorded for its move
    int shiftY = 0;
    // The resting ball as the rig drew it, in the region; where it drew it in the last frame
    // in which the tracking followed it, when a slow start took the ball along before the
    // trigger fired (a putt, a bunker shot).
    CRectT rest;
    CRectT tracked;            // the resting ball as the tracking left it at the trigger frame
    CRectT checkArea;          // the area the tracking left for the analysis to search
    synthetic::Frame base;     // the ball alone in the base region, before the region moved
    synthetic::Frame resting;  // the ball alone in the region, a moment before the shot
    int trigger = -1;          // index into frames of the trigger frame
    std::vector<synthetic::Frame> frames;
    std::vector<double> since;                 // per frame: seconds from impact
    std::vector<std::optional<CRectT>> truth;  // per frame: the ball's rectangle in the region
};

struct RigShot {
    simulator::rig::Shot shot;
    std::array<CameraBurst, 2> cameras;  // main, side
    // Why the rig could not record it (the tracking never held its ball ready, or its trigger
    // never fired); then its bursts are incomplete. Only a recording that keeps going has one.
    std::string problem;
};

struct Recording {
    std::vector<RigShot> shots;
    std::string error;  // why the script could not be recorded, or empty
};

// The camera objects whose tracking runs on the frames: main and side, opened with the rig's
// settings (an open that finds no camera leaves them so). The recording drives them: their
// tracking state, current frame, region and trigger are the recording's while it runs.
using Trackers = std::array<CMainCamera*, 2>;

// Plays the script and records `after` frames after each trigger frame and 4 before it, per
// camera. Clears the simulated bus before and after. A shot the rig cannot record ends the
// recording with its error, unless it is to keep going: then that shot keeps its problem and
// the next one is recorded.
Recording RecordScript(const std::filesystem::path& script, const Trackers& trackers, int after,
                       bool keepGoing = false);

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
// trigger and the trigger frame in place, the resting ball and the area to search above it.
void PrepareCamera(CMainCamera& camera, const RigShot& rig, const CameraBurst& burst,
                   Replay& replay);

// The rig's directory of shot scripts.
std::filesystem::path ScriptDirectory();

}  // namespace rig_bursts
