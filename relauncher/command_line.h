#pragma once
// The relauncher's command line: the program path and its arguments joined by single blanks,
// read as fields separated by "|".
#include <string>
#include <string_view>

inline constexpr const char* kResetMarker = "APP_RESET_FOR_CAMERA_ERROR";

struct KestrupCommand {
    // The marker occurs anywhere in the line: restart the sensor after a camera fault.
    bool resetForCameraError = false;
    // Otherwise the second field (the program path is the first): the update folder,
    // relative to the working directory; empty when there is none.
    std::string updateFolder;
};

// Fields are the runs between "|": a run of "|" separates once, and a "|" at the start or
// end makes no empty field.
KestrupCommand ParseCommandLine(std::string_view line);
