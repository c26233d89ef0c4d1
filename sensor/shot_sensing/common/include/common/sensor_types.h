#pragma once
// The small enumerations and constants that the camera objects, the main window and the
// golf-client reports share.
#include <cstdint>

// The float that marks an empty result field. A record whose horizontal angle holds it is a
// club report (the club type travels in the vertical angle); one whose speed holds it
// reports a camera fault.
inline constexpr float SHOT_NO_VALUE = 1000.0f;

// The sensor of the camera model the program runs ("Grelva Omk136MC"), in pixels. The regions
// are centred on it, and a position that a settings file gives is held within its size.
inline constexpr int SENSOR_PIXEL_WIDTH = 1944;
inline constexpr int SENSOR_PIXEL_HEIGHT = 1224;

// The camera's role; it chooses the region size, the settings file and the model variant.
enum SensorType : std::int32_t {
    SENSOR_TOP_MAIN = 0,
    SENSOR_TOP_SIDE = 1,
    SENSOR_CHECK_VIEW = 2,  // a camera opened by the check-camera view, read at 480 x 480
};

// In the order of the main window's club list "Driver", "Iron", "Putter", "Rough", "Bunker".
enum ClubType : std::int32_t {
    CLUB_DRIVER = 0,
    CLUB_IRON = 1,
    CLUB_PUTTER = 2,
    CLUB_ROUGH = 3,
    CLUB_BUNKER = 4,
};

// Passed for a club type: the camera's current one.
inline constexpr int CLUB_CURRENT = 1000;

enum BallState : std::int32_t {
    BALL_EMPTY = 0,
    BALL_READY = 1,
    BALL_SHOT = 2,
    BALL_SWING_NOT_SHOT = 3,  // shown by the main window, never set
};

enum ClubPath : std::int32_t {
    CLUB_PATH_OUT_IN_HOOK = 0,   // "Out->In(Hook)"
    CLUB_PATH_OUT_IN_FADE = 1,   // "Out->In(Fade)"
    CLUB_PATH_IN_OUT_DRAW = 2,   // "In->Out(Draw)"
    CLUB_PATH_IN_OUT_SLICE = 3,  // "In->Out(Slice)"
    CLUB_PATH_HOOK = 4,          // "Hook"
    CLUB_PATH_SLICE = 5,         // "Slice"
    CLUB_PATH_NONE = 1000,
};

// CLUB_PATH_OUT_IN_HOOK .. CLUB_PATH_SLICE by name; null for any other value (none yet).
inline const char* ClubPathText(int path) {
    constexpr const char* kNames[] = {"Out->In(Hook)",  "Out->In(Fade)", "In->Out(Draw)",
                                      "In->Out(Slice)", "Hook",          "Slice"};
    return path >= CLUB_PATH_OUT_IN_HOOK && path <= CLUB_PATH_SLICE ? kNames[path] : nullptr;
}

// What the shot analysis made of a trigger.
enum AnalysisResult : std::int32_t {
    SHOT_MEASURED = 1,
    SHOT_EMPTY_SWING = 2,
    SHOT_NONE = 3,
    SHOT_LOW_FPS = -1000,
};

enum CameraErrorKind : std::int32_t {
    CAMERA_ERROR_GRAB = 0,  // a frame read failed
    CAMERA_ERROR_FPS = 1,   // the third analysed shot at too low a frame rate
};
