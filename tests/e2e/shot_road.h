#pragma once
// The shot road end to end on the simulated rig, without the main window but through the
// operations it works its cameras with (shot_sensing/camera_pair.h): both camera objects
// started as the window starts them, the golfer's club requests taken as the window takes the
// golf client's, the golf-client peer recording, the rig playing one shot script in front of
// the two simulated cameras. What the client received, what the result
// callbacks got, the rig's truth and the shot folders left under "data" make one run.
//
// A rig plays once per process (it starts at the camera library's first look at the simulated
// bus), so one run is one process: the program "shot-road" runs a script and writes the run as
// JSON; the end-to-end test and the demo start it once per script.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sorvane/client_link.h"

namespace shot_road {

struct TruthShot {
    int number = 0;
    double time = 0;   // script seconds of impact
    std::string club;  // "Driver" ...
    std::string hand;  // "right", "left"
    bool emptySwing = false;
    double speed = 0, hAngle = 0, vAngle = 0, backSpin = 0, sideSpin = 0;
    std::string path;
};

// A SENSOR_SHOT_RESULT the client received, with the flight that followed it.
struct ClientShot {
    double time = 0;  // script seconds, as near as the run can tell
    SensorShotRecord record{};
    std::optional<int> flightPoints;  // the SENSOR_TRAJECTORY after it, if any
    bool flightAllZeroBeyondCount = true;
};

// A shot record a result callback got; which slot of which camera object.
struct CallbackShot {
    std::string slot;  // "main" (the main camera's first slot), "side" (the side camera's second)
    double time = 0;
    SensorShotRecord record{};
};

struct FolderInfo {
    std::string name;
    std::string camera;          // "TopMain", "TopSide"
    double time = 0;             // script seconds of its time name
    bool resultLogged = false;   // its log holds the hand-off's result line
    bool rightHandPutt = false;  // its log says the side camera reports this putt
    std::string outcome;         // "measured", "fps", "none", "open" (never renamed)
};

struct Run {
    std::string script;
    double duration = 0;
    std::vector<TruthShot> truth;
    std::vector<ClientShot> client;
    std::vector<CallbackShot> callbacks;
    int clubReports = 0;
    std::vector<std::uint64_t> codes;  // every code the client received, in order
    std::vector<FolderInfo> folders;
    std::vector<std::string> problems;  // set-up failures
};

struct Options {
    std::filesystem::path script;
    std::filesystem::path workDir;      // made when missing; the cameras' working directory
    std::filesystem::path flightTable;  // "data.bi"
    double settleSeconds = 1.5;         // after the script's last event
};

// The club number the golfer asks the sensor for, as the golf client sends it, before playing
// a club type of the rig ("Driver", "Iron", "Rough", "Bunker", "Putter"): a driver, a 7-iron,
// an 8-iron, a sand wedge, the putter. -1 for another name.
int GolferClubNumber(const std::string& club);

// Sets up, plays the script and collects the run. The environment must already select the
// simulated bus and the rig (RunInThisProcess does both before the cameras open).
Run RunInThisProcess(const Options& options);

std::string ToJson(const Run& run);
std::optional<Run> FromJson(const std::string& text);

// The run for people: per shot the truth beside what the client received, then the folders.
std::string Describe(const Run& run);
// Per club type over several runs: the mean truth and the mean of what the client received,
// with the mean absolute difference, for every hit the client received once.
std::string Summary(const std::vector<Run>& runs);

// The truth shot each client shot belongs to (index into run.truth), or -1: the hit whose
// impact it follows most closely, within `window` seconds.
std::vector<int> MatchClientShots(const Run& run, double window = 2.5);
// The same for folders.
std::vector<int> MatchFolders(const Run& run, double window = 2.5);

}  // namespace shot_road
