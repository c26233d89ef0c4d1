#pragma once
// The texts the main window shows, indexed by panel (0: camera 1, 1: camera 2) where each
// camera has one of its own.
#include "common/sensor_types.h"

// A camera that did not open, or whose reopen after a fault failed.
inline constexpr const char* kCameraMissingText[2] = {"Check camera(1) line/usb(-1)",
                                                      "Check camera(2) line/usb(-1)"};
// A camera fault reported by a capture thread.
inline constexpr const char* kCameraFaultText[2] = {"Check camera(1) line/usb(-2)",
                                                    "Check camera(2) line/usb(-2)"};

// The light check's steps.
inline constexpr char kGainChangingText[] = "Changing the price of gain";
inline constexpr char kGainChangedText[] = "Changed the price of gain";
inline constexpr char kGainLimitText[] = "Can not change the price of gain";

// BALL_EMPTY .. BALL_SWING_NOT_SHOT by name; null for any other value.
inline const char* BallStateText(int state) {
    constexpr const char* kNames[] = {"BALL_EMPTY", "BALL_READY", "BALL_SHOT",
                                      "BALL_SWING_NOT_SHOT"};
    return state >= BALL_EMPTY && state <= BALL_SWING_NOT_SHOT ? kNames[state] : nullptr;
}
